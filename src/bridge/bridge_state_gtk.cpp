/*
 * Holds the process's invoke key, reads widget labels and limits the wrong-key lines on standard
 * error. A reported drop is either written at once or counted in wrong_key_log, and a one-shot
 * timer later writes the count.
 */
#include "bridge/bridge_state_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/app_gtk.h"
#include "bridge/invoke_key.h"
#include "bridge/wrong_key_log.h"
#include "platform/fatal.h"
#include "platform/random.h"

namespace lumora::bridge {

namespace {

std::string label_of(GObject* object) {
  auto* label = static_cast<const char*>(g_object_get_data(object, kLabelKey));
  return label ? label : "";
}

void write_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Both transports report on the GUI thread, so these need no lock.
WrongKeyLog wrong_key_log;
// True while a timer is pending, so a burst of drops starts one timer, not one each.
bool flush_scheduled = false;

// Writes the count of later drops once it is due, without waiting for
// another drop to come.
void schedule_flush() {
  auto due = wrong_key_log.due();
  if (!due || flush_scheduled) return;
  // Rounded up so the timer does not fire before the line is due: 250.3 ms becomes 251. A due time
  // already past gives a negative wait, which is raised to 0 because the unsigned cast would make
  // it huge.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - WrongKeyLog::Clock::now());
  flush_scheduled = true;
  g_timeout_add(
      guint(std::max<int64_t>(wait.count(), 0)),
      [](gpointer) -> gboolean {
        // Cleared first, or the schedule_flush call below would return without starting the next
        // timer.
        flush_scheduled = false;
        if (auto line = wrong_key_log.flush(WrongKeyLog::Clock::now())) write_line(*line);
        schedule_flush();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

const std::string& invoke_key() {
  static const std::string key = [] {
    std::array<uint8_t, 16> bytes{};
    if (auto r = os_random(bytes); !r) fatal(Failure::Setup, r.error());
    return invoke_key_text(bytes);
  }();
  return key;
}

std::optional<Labels> labels_of(WebKitWebView* view) {
  if (!view) return std::nullopt;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // GTK returns the topmost ancestor even when it is no window, hence the check.
  return Labels{gtk_widget_is_toplevel(top) ? label_of(G_OBJECT(top)) : "", label_of(G_OBJECT(view))};
}

void report_wrong_key(std::string_view cmd) {
  if (auto line = wrong_key_log.dropped(cmd, WrongKeyLog::Clock::now())) write_line(*line);
  schedule_flush();
}

}  // namespace lumora::bridge
