/*
 * Carries the window state between the disk, GTK and WebKit. At start the file is read, parsed and
 * applied to the window, and the state that apply_window_state returns is what
 * remember_window_state starts from. After that, signal handlers update one shared Memory on the
 * GUI thread, and a change restarts a timer that turns it into text. StateFile writes that text,
 * its mutex ordering the background writers and the final write at exit.
 */
#include "window/window_state_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app_gtk.h"
#include "window/window_placement.h"

namespace lumora {

namespace {

constexpr unsigned kSaveDelayMs = 500;

Rect rect_of(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }

// Writes hold the newest text: a late writer never puts an older one back.
class StateFile {
 public:
  explicit StateFile(std::string path) : path_(std::move(path)) {}

  void write_later(std::string text) {
    {
      std::lock_guard lock(mutex_);
      latest_ = std::move(text);
    }
    // The thread writes whatever latest_ holds once it gets the lock, not the text it was started
    // for. If two are waiting, the first writes the newer text and the second finds nothing left
    // to do.
    std::thread([this] { write_latest(); }).detach();
  }

  void write_now(std::string text) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(text);
    write_locked();
  }

 private:
  void write_latest() {
    std::lock_guard lock(mutex_);
    write_locked();
  }

  // The caller must hold mutex_. written_ changes only after a successful save, so a failed text
  // is tried again on the next call, while an identical one costs no disk access.
  // g_file_set_contents replaces the file by a rename, so a failed save leaves the previous one in
  // place.
  void write_locked() {
    if (latest_ == written_) return;
    g_autofree char* dir = g_path_get_dirname(path_.c_str());
    g_autoptr(GError) error = nullptr;
    if (g_mkdir_with_parents(dir, 0700) != 0)
      g_debug("cannot create %s: %s", dir, g_strerror(errno));
    else if (!g_file_set_contents(path_.c_str(), latest_.c_str(), gssize(latest_.size()), &error))
      g_debug("cannot save the window state: %s", error->message);
    else
      written_ = latest_;
  }

  const std::string path_;
  std::mutex mutex_;
  std::string latest_, written_;
};

// Shared by the signal handlers, the timer and the exit hook. Writer threads never touch it: they
// get finished text through file.
struct Memory {
  GtkWindow* window;
  WindowState state;
  bool fullscreen = false;
  // Id of the pending save timer, 0 when none is waiting.
  unsigned save_source = 0;
  StateFile* file;  // lives as long as the process: detached writers use it
};

// Read when saving rather than on each configure event: a drag sends many.
void capture_geometry(Memory* memory) {
  // A maximised or full-screen window keeps the size it returns to.
  if (memory->state.mode == WindowMode::Maximised || memory->fullscreen) return;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(memory->window, &width, &height);
  gtk_window_get_position(memory->window, &x, &y);
  memory->state.width = width, memory->state.height = height, memory->state.position = Point{x, y};
}

// Each call cancels the pending timer and starts a new one, so a drag leads to one save, 500 ms
// after its last event.
void schedule_save(Memory* memory) {
  if (memory->save_source) g_source_remove(memory->save_source);
  memory->save_source = g_timeout_add(
      kSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto* memory = static_cast<Memory*>(data);
        // Cleared because returning G_SOURCE_REMOVE ends this source; a stale id would make the
        // next schedule_save remove a source that is gone.
        memory->save_source = 0;
        capture_geometry(memory);
        memory->file->write_later(serialise_window_state(memory->state));
        return G_SOURCE_REMOVE;
      },
      memory);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  schedule_save(static_cast<Memory*>(data));
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* memory = static_cast<Memory*>(data);
  // Kept only to hold back capture_geometry. Full screen is not part of the saved state, so a
  // change of it alone schedules nothing here.
  memory->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  const auto mode = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED ? WindowMode::Maximised : WindowMode::Normal;
  if (mode != memory->state.mode) {
    memory->state.mode = mode;
    schedule_save(memory);
  }
  return FALSE;
}

void on_zoom(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* memory = static_cast<Memory*>(data);
  // Catches zoom changes from any origin, the shortcuts included. Comparing whole percents ignores
  // floating-point noise.
  const int zoom = int(std::lround(webkit_web_view_get_zoom_level(view) * 100));
  if (zoom == memory->state.zoom_percent) return;
  memory->state.zoom_percent = zoom;
  schedule_save(memory);
}

}  // namespace

std::string window_state_path(const std::string& app_id) {
  g_autofree char* path = g_build_filename(g_get_user_state_dir(), app_id.c_str(), "window-state", nullptr);
  return path;
}

Result<std::optional<std::string>> read_window_state_file(const std::string& path) {
  // Read with a bound, and only a regular file: a huge one, or a device or
  // a pipe at the path, must cost neither memory nor the start.
  g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
  g_autoptr(GError) error = nullptr;
  g_autoptr(GFileInfo) info =
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  if (!info) {
    // No file is the normal first run, so it is an empty result and not an error.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) return std::optional<std::string>();
    return Error{error->message};
  }
  if (g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) return Error{"not a regular file"};
  g_autoptr(GFileInputStream) in = g_file_read(file, nullptr, &error);
  if (!in) return Error{error->message};
  // The extra byte tells a full file from an oversized one: 65536 bytes pass the parser's limit,
  // while a larger file yields 65537 and is refused.
  std::string text(kMaxWindowStateBytes + 1, '\0');
  gsize got = 0;
  if (!g_input_stream_read_all(G_INPUT_STREAM(in), text.data(), text.size(), &got, nullptr, &error))
    return Error{error->message};
  // A short file is not an error for read_all, so the unused zero bytes are cut off here.
  text.resize(got);
  return std::optional<std::string>(std::move(text));
}

std::optional<WindowState> load_window_state(const std::string& path) {
  auto text = read_window_state_file(path);
  if (!text) {
    g_debug("window state in %s ignored: %s", path.c_str(), text.error().c_str());
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  auto state = parse_window_state(**text);
  if (!state) {
    g_debug("window state in %s ignored: %s", path.c_str(), state.error().c_str());
    return std::nullopt;
  }
  return *state;
}

WindowState apply_window_state(GtkWindow* window, WebKitWebView* view, const std::optional<WindowState>& saved) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  std::vector<Rect> monitors;
  // Whole monitor geometry decides whether the saved place is still visible; the work area, which
  // leaves out panels, is used below for fitting and centring.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    monitors.push_back(rect_of(geometry));
  }
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // There may be no primary monitor, as on Wayland, so the first one stands in. With no monitor at
  // all the area stays empty and the size is not shrunk.
  if (!primary) primary = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (primary) gdk_monitor_get_workarea(primary, &area);

  const WindowState state = saved.value_or(WindowState{});
  const Rect place = saved ? initial_placement(state, monitors, rect_of(area)) : first_placement(rect_of(area));
  // Size and position are set even when the window is maximised next, so it has a normal size to
  // return to.
  gtk_window_set_default_size(window, place.width, place.height);
  gtk_window_move(window, place.x, place.y);
  if (state.mode == WindowMode::Maximised) gtk_window_maximize(window);
  webkit_web_view_set_zoom_level(view, state.zoom_percent / 100.0);
  WindowState placed = state;
  // The fitted size must go back to the caller: a window that starts maximised is not measured by
  // capture_geometry, so this is the size that gets saved.
  placed.width = place.width, placed.height = place.height;
  return placed;
}

void remember_window_state(App& app, GtkWindow* window, WebKitWebView* view, const std::string& path,
                           const WindowState& initial) {
  auto* file = new StateFile(path);
  auto* memory = new Memory{window, initial, false, 0, file};
  // The window lives as long as the process, and so does what follows it.
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), memory);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), memory);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom), memory);
  app.add_component({.name = "window-state", .on_exit = [memory](App&) {
                       // The pending timer may not fire any more, so its work is done here:
                       // measure once more, then write before returning. A detached writer might
                       // not finish before the process ends. One that gets the lock after a
                       // successful write finds the text already saved.
                       if (memory->save_source) g_source_remove(memory->save_source);
                       capture_geometry(memory);
                       memory->file->write_now(serialise_window_state(memory->state));
                     }});
}

}  // namespace lumora
