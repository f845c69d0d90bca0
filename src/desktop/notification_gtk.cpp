/*
 * Sends notifications over D-Bus and routes the service's later signals back to whoever sent them.
 * notify_desktop packs its arguments into a heap Pending, on_bus turns that into a Notify call,
 * and on_notified learns the id and files the notice in revealable() or watched(), where on_signal
 * finds it. Ids exist only from that reply on, so signals cannot be matched earlier. The tables
 * are static and have no lock; they rely on running on the GUI thread.
 */
#include "desktop/notification_gtk.h"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "app/config.h"
#include "desktop/file_manager_gtk.h"
#include "desktop/notification_actions.h"
#include "page/downloads.h"

namespace lumora {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Pending {
  std::string app_name;
  std::string icon;
  DesktopNotice notice;
  // Empty when the notice reveals no file. Each notify_desktop overload fills either this or
  // events, and on_bus looks at this one first.
  std::string reveal_uri;
  std::optional<NoticeEvents> events;
};

// What the reply to Notify is awaited for.
struct Awaiting {
  std::string reveal_uri;
  std::optional<NoticeEvents> events;
};

// GUI thread only: the bus's signals and replies come on the thread that
// asked, the GUI thread.
RevealableNotices& revealable() {
  static RevealableNotices notices;
  return notices;
}

// The notifications on screen whose events are awaited. Bounded, for
// services that never say a notification closed. GUI thread only.
constexpr std::size_t kMaxWatched = 64;
std::deque<std::pair<guint32, NoticeEvents>>& watched() {
  static std::deque<std::pair<guint32, NoticeEvents>> notices;
  return notices;
}

// The pointer leads into the deque and holds only until an entry is added or removed, so it must
// not be kept across a callback.
NoticeEvents* watched_events(guint32 id) {
  auto& notices = watched();
  auto it = std::find_if(notices.begin(), notices.end(), [id](const auto& n) { return n.first == id; });
  return it == notices.end() ? nullptr : &it->second;
}

std::optional<NoticeEvents> forget_watched(guint32 id) {
  auto& notices = watched();
  auto it = std::find_if(notices.begin(), notices.end(), [id](const auto& n) { return n.first == id; });
  if (it == notices.end()) return std::nullopt;
  // Moved out before the erase, so the caller can run a handler after the entry is gone, even one
  // that changes watched() itself.
  NoticeEvents events = std::move(it->second);
  notices.erase(it);
  return events;
}

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant* parameters,
               gpointer) {
  guint32 id = 0;
  const char* text = nullptr;
  // The type is checked before unpacking, because g_variant_get requires a value that matches its
  // format string.
  if (g_str_equal(member, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // "&s" borrows text from parameters instead of copying it, so it is valid only during this
    // signal.
    g_variant_get(parameters, "(u&s)", &id, &text);
    // take finds nothing for a notice that was sent with events, and watched_events finds nothing
    // for one sent with a file, so a click serves one of the two.
    if (auto reveal = revealable().take(id, text)) show_in_file_manager(reveal->file_uri, reveal->activation_token);
    if (auto* events = watched_events(id); events && g_str_equal(text, kDefaultAction) && events->clicked) {
      // Called once: a handler may close the notification, which forgets it.
      auto clicked = std::exchange(events->clicked, nullptr);
      // The handler may have removed the entry, so events must not be used after this call.
      clicked();
    }
  } else if (g_str_equal(member, "ActivationToken") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    g_variant_get(parameters, "(u&s)", &id, &text);
    // Kept with the entry for the ActionInvoked that follows, since take hands out the URI and the
    // token together.
    revealable().set_token(id, text);
  } else if (g_str_equal(member, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    g_variant_get(parameters, "(uu)", &id, nullptr);
    revealable().closed(id);
    // The entry leaves the table before closed runs, so a repeated signal for the same id finds
    // nothing to call.
    if (auto events = forget_watched(id); events && events->closed) events->closed();
  }
}

// Once per process, before the first notification that has an action.
void listen_for_actions(GDBusConnection* bus) {
  static bool listening = false;
  // exchange returns the old value: false on the first call, which goes on to subscribe, and true
  // on later ones. The subscription is never removed.
  if (std::exchange(listening, true)) return;
  // The member is left null so that one subscription brings every signal of the interface;
  // on_signal sorts them by name.
  g_dbus_connection_signal_subscribe(bus, kService, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_signal, nullptr, nullptr);
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of what on_bus allocated, so it is freed on each way out.
  std::unique_ptr<Awaiting> awaiting(static_cast<Awaiting*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_debug("notification not shown: %s", error->message);
    if (awaiting->events && awaiting->events->failed) awaiting->events->failed();
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  // An empty URI is not recorded, so a click on such a notice reveals nothing.
  if (!awaiting->reveal_uri.empty()) revealable().add(id, std::move(awaiting->reveal_uri));
  if (!awaiting->events) return;
  // Taken out before the rest of the events moves into the table, because it is called last and
  // needs no entry there.
  auto shown = std::move(awaiting->events->shown);
  // The table grows by one at a time, so testing for equality is enough. The notice dropped here
  // gets no clicked or closed call afterwards.
  if (watched().size() == kMaxWatched) watched().pop_front();
  watched().emplace_back(id, std::move(*awaiting->events));
  // Runs once the entry is stored, so a handler that closes the notification at once finds it
  // there to forget.
  if (shown) shown(id);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_debug("notification not shown, no session bus: %s", error->message);
    if (pending->events && pending->events->failed) pending->events->failed();
    return;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  if (!pending->reveal_uri.empty()) {
    // Subscribed before Notify is sent, so that a quick click or close is not missed.
    listen_for_actions(bus);
    // The actions array is flat, alternating key and label: both keys get the same label, which
    // makes four strings.
    for (const char* key : {kDefaultAction, kRevealAction}) {
      g_variant_builder_add(&actions, "s", key);
      g_variant_builder_add(&actions, "s", "Mostrar na pasta");
    }
  } else if (pending->events) {
    // Needed even without a clicked handler, because closed also arrives as a signal.
    listen_for_actions(bus);
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", "Abrir");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(pending->icon.c_str()));
  // The 0u replaces no earlier notification, and the -1 inside the tuple leaves the expiry time to
  // the service. Naming "(u)" as the reply type makes any other answer an error, so on_notified
  // can unpack the id without a check. g_variant_new consumes both builders and copies the
  // strings, so pending may be freed on return.
  g_dbus_connection_call(
      bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", pending->app_name.c_str(), 0u, pending->icon.c_str(),
                    pending->notice.summary.c_str(), pending->notice.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
      new Awaiting{std::move(pending->reveal_uri), std::move(pending->events)});
}

void on_bus_to_close(GObject*, GAsyncResult* result, gpointer data) {
  // The id travels in the pointer value itself, so there is nothing to free.
  const guint32 id = GPOINTER_TO_UINT(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_debug("notification %u not closed, no session bus: %s", id, error->message);
    return;
  }
  // Without a callback the reply is ignored; an id that the service no longer knows has no effect
  // here.
  g_dbus_connection_call(bus, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

// notice and the config strings are copied, because the bus answers after this function has
// returned and the references may be gone by then.
void notify_desktop(const ShellConfig& config, const DesktopNotice& notice, std::string reveal_uri) {
  // The icon and the launcher entry are both named after the app id.
  auto* pending = new Pending{config.product_name, config.identifier, notice, std::move(reveal_uri), std::nullopt};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, pending);
}

void notify_desktop(const ShellConfig& config, const DesktopNotice& notice, NoticeEvents events) {
  auto* pending = new Pending{config.product_name, config.identifier, notice, {}, std::move(events)};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, pending);
}

void close_desktop_notice(std::uint32_t id) {
  // Forgotten first, so the NotificationClosed that follows finds no entry and closed is not
  // called for a close the program asked for.
  forget_watched(id);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_to_close, GUINT_TO_POINTER(id));
}

}  // namespace lumora
