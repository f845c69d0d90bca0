/*
 * Keeps the page's last reported media state and offers it on the session bus as an MPRIS player.
 * Reports arrive through report_media, and update compares each with the previous state, stores it
 * and signals only what differs. In the other direction, on_method turns a desktop call into an
 * action that act runs as script in the page, so the state here changes only when the page reports
 * again. A committed load or a lost web process goes through update too, with an empty record.
 * Everything shares one MediaPlayer, which start_media_player must give to App before it connects
 * signals or registers objects.
 */
#include "media/mpris_gtk.h"

#include <gio/gio.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <array>
#include <memory>

#include "app/embedded.h"
#include "app/lifecycle_gtk.h"
#include "desktop/session_bus_gtk.h"
#include "media/cover_cache_gtk.h"
#include "media/media_session.h"
#include "platform/fatal.h"
#include "platform/gobject_ptr_gtk.h"
#include "platform/origin.h"
#include "platform/random.h"
#include "platform/url.h"
#include "window/main_window_gtk.h"

namespace lumora {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// GDBus checks incoming calls against this XML before on_method or on_get runs, so a new method or
// property needs an entry here as well as a branch there. Position and CanControl are marked as
// sending no change signal, and update accordingly leaves both out of its list.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition">
      <arg direction="in" type="o" name="TrackId"/>
      <arg direction="in" type="x" name="Position"/>
    </method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
  </interface>
</node>)";

}  // namespace

// What the desktop's media controls see; App holds it for the program's life.
struct MediaPlayer {
  App* app = nullptr;
  // Null until both interfaces are registered; emit_changed and emit_seeked do nothing while it
  // is.
  GObjectPtr<GDBusConnection> bus;
  MediaSessionRecord state;
  gint64 reported_at = 0;  // g_get_monotonic_time() of the state's report
  // Goes up by one for each new track, so that track_id differs between tracks and an id from an
  // earlier one can be told apart.
  uint64_t track_serial = 0;
  std::string art_source;  // the artwork URL the cover below is for
  std::string art_file;    // file:// URL of the cached cover, or empty
  // Set before the page's signals are connected, because want_cover uses it without a check.
  std::unique_ptr<CoverCache> covers;

  // The monotonic clock counts microseconds and ignores changes to the wall clock: a report
  // 2,500,000 ticks old gives 2.5.
  double seconds_since_report() const { return double(g_get_monotonic_time() - reported_at) / 1e6; }
  std::string track_id() const { return state.metadata ? mpris_track_id(track_serial) : std::string(kMprisNoTrack); }
};

namespace {

using Player = MediaPlayer;

// The track id is always present, even with no metadata, when it is kMprisNoTrack. Length and
// cover are left out when unknown instead of being sent as zero or an empty string.
GVariant* metadata_variant(const Player& p) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(p.track_id().c_str()));
  if (const auto& m = p.state.metadata) {
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(m->title.c_str()));
    const char* artists[] = {m->artist.c_str(), nullptr};
    // The explicit length makes an empty artist an empty list, not a list that holds one empty
    // string.
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, m->artist.empty() ? 0 : 1));
    g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(m->album.c_str()));
    if (auto length = mpris_length_us(p.state))
      g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(*length));
    if (!p.art_file.empty())
      g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(p.art_file.c_str()));
  }
  return g_variant_builder_end(&b);
}

// Both on_get and emit_changed take values from here, so a property read and a change signal
// cannot disagree. A null result means the name is unknown; emit_changed does not check for it, so
// the names given to it must have a branch here.
GVariant* player_property(const Player& p, std::string_view name) {
  const auto& s = p.state;
  if (name == "PlaybackStatus") return g_variant_new_string(std::string(mpris_playback_status(s)).c_str());
  // Equal minimum and maximum tell clients that there is no other speed to choose.
  if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
  if (name == "Metadata") return metadata_variant(p);
  // Worked out at the moment of reading from the last report and its age, since the page does not
  // report continuously.
  if (name == "Position") return g_variant_new_int64(mpris_position_us(s, p.seconds_since_report()));
  if (name == "CanGoNext") return g_variant_new_boolean(s.has(MediaAction::NextTrack));
  if (name == "CanGoPrevious") return g_variant_new_boolean(s.has(MediaAction::PreviousTrack));
  if (name == "CanPlay") return g_variant_new_boolean(s.has(MediaAction::Play));
  if (name == "CanPause") return g_variant_new_boolean(s.has(MediaAction::Pause));
  if (name == "CanSeek") return g_variant_new_boolean(s.has(MediaAction::SeekTo));
  // True as soon as the page handles at least one action, whichever it is.
  if (name == "CanControl") return g_variant_new_boolean(s.actions != 0);
  return nullptr;
}

GVariant* root_property(const Player& p, std::string_view name) {
  if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
  if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
  if (name == "Identity") return g_variant_new_string(p.app->config().product_name.c_str());
  if (name == "DesktopEntry") return g_variant_new_string(p.app->config().identifier.c_str());
  if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// Reads the values from p.state at the time of the call, so the new state must be stored first.
// The names go out in one signal, and all of them must belong to the player interface, which is
// the one named in it.
void emit_changed(Player& p, const std::vector<const char*>& names) {
  if (!p.bus || names.empty()) return;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  for (const char* name : names) g_variant_builder_add(&changed, "{sv}", name, player_property(p, name));
  // The builder is consumed by g_variant_new, and the null after it stands for an empty list of
  // invalidated properties.
  g_dbus_connection_emit_signal(p.bus.get(), nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
                                nullptr);
}

void emit_seeked(Player& p) {
  if (!p.bus) return;
  // Zero elapsed seconds is right only because update has just stored the state and its time; a
  // later call would send an old position.
  g_dbus_connection_emit_signal(p.bus.get(), nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                g_variant_new("(x)", mpris_position_us(p.state, 0)), nullptr);
}

void want_cover(Player& p) {
  const std::string wanted = p.state.metadata ? p.state.metadata->artwork : std::string();
  // The same artwork keeps its cover, or its pending request, so repeated reports about one track
  // do not start it again.
  if (wanted == p.art_source) return;
  p.art_source = wanted;
  // Dropped at once, so that the new artwork's track is not shown with the previous cover while
  // the request runs.
  p.art_file.clear();
  p.covers->cancel();
  if (wanted.empty()) return;
  p.covers->request(wanted, [&p, wanted](const std::string& file_url) {
    // An answer may belong to artwork that is no longer wanted: if the page moves from A to B
    // before A's cover arrives, art_source is already B and A's file is ignored. An empty URL
    // means there is no cover to show.
    if (file_url.empty() || p.art_source != wanted || p.art_file == file_url) return;
    p.art_file = file_url;
    // The cover can arrive after update has sent its signal, so Metadata is announced again with
    // the artwork URL in it.
    emit_changed(p, {"Metadata"});
  });
}

// Takes the page's new state and says what changed.
void update(Player& p, MediaSessionRecord next) {
  // A copy, because p.state is replaced below while the comparisons still need the old values.
  const MediaSessionRecord prev = p.state;
  // This and the jump test measure the age of the previous report, so both must run before
  // reported_at is renewed.
  next = carry_position(prev, p.seconds_since_report(), std::move(next));
  const bool jumped = position_jumped(prev, p.seconds_since_report(), next);
  // Only title, artist and album make a new track. A page that swaps just the artwork gets a
  // Metadata signal but keeps its track id, so a client's SetPosition for that track still
  // matches.
  const bool new_track =
      next.metadata && (!prev.metadata || prev.metadata->title != next.metadata->title ||
                        prev.metadata->artist != next.metadata->artist || prev.metadata->album != next.metadata->album);
  p.state = std::move(next);
  p.reported_at = g_get_monotonic_time();
  if (new_track) ++p.track_serial;
  const std::string art_before = p.art_file;
  want_cover(p);

  std::vector<const char*> names;
  // Length is compared apart from the metadata because it comes from the whole record. The cover
  // is compared because want_cover may just have cleared it.
  if (prev.metadata != p.state.metadata || mpris_length_us(prev) != mpris_length_us(p.state) ||
      art_before != p.art_file)
    names.push_back("Metadata");
  if (mpris_playback_status(prev) != mpris_playback_status(p.state)) names.push_back("PlaybackStatus");
  for (auto [name, action] : {std::pair{"CanPlay", MediaAction::Play},
                              {"CanPause", MediaAction::Pause},
                              {"CanGoNext", MediaAction::NextTrack},
                              {"CanGoPrevious", MediaAction::PreviousTrack},
                              {"CanSeek", MediaAction::SeekTo}})
    if (prev.has(action) != p.state.has(action)) names.push_back(name);
  emit_changed(p, names);
  // Sent after the property changes, so a client that hears of a jump has already been told of the
  // new track or status.
  if (jumped) emit_seeked(p);
}

// A new document or a lost web process: nothing plays until the page says so.
void reset(Player& p) { update(p, MediaSessionRecord{}); }

// Does nothing when the page has no handler for the action or there is no web view. The script's
// result is not awaited; the effect shows up in the page's next report.
void act(Player& p, MediaAction action, std::optional<double> seconds = std::nullopt) {
  if (!p.state.has(action)) return;
  WebKitWebView* view = p.app->main_webview();
  if (!view) return;
  const std::string script = media_action_script(action, seconds);
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void on_method(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  Player& p = *static_cast<Player*>(data);
  const std::string_view name = method;
  if (std::string_view(interface) == kRootInterface) {
    // Answered before acting, since Quit may end the program before a later reply could leave.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Raise") show_main_window(*p.app);
    if (name == "Quit") quit_program(*p.app);
    return;
  }
  if (name == "OpenUri") {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                  "Lumora opens no URIs");
    return;
  }
  const bool playing = mpris_playback_status(p.state) == "Playing";
  if (name == "Play") act(p, MediaAction::Play);
  if (name == "Pause") act(p, MediaAction::Pause);
  if (name == "PlayPause") act(p, playing ? MediaAction::Pause : MediaAction::Play);
  // Pages often handle pause but not stop, so Stop falls back to Pause; if neither is handled, act
  // drops it.
  if (name == "Stop") act(p, p.state.has(MediaAction::Stop) ? MediaAction::Stop : MediaAction::Pause);
  if (name == "Next") act(p, MediaAction::NextTrack);
  if (name == "Previous") act(p, MediaAction::PreviousTrack);
  if (name == "Seek") {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    // Offsets are microseconds relative to the current position. With SeekTo the page gets an
    // absolute target; otherwise it gets a direction and a size, so -5,000,000 becomes
    // SeekBackward by 5.0 seconds.
    if (p.state.has(MediaAction::SeekTo))
      act(p, MediaAction::SeekTo, seek_target(p.state, p.seconds_since_report(), offset));
    else if (offset != 0)
      act(p, offset > 0 ? MediaAction::SeekForward : MediaAction::SeekBackward, std::abs(double(offset)) / 1e6);
  }
  if (name == "SetPosition") {
    const char* track = nullptr;
    gint64 position = 0;
    // The & borrows the track string from parameters, so it is not freed and must not be kept
    // after the call.
    g_variant_get(parameters, "(&ox)", &track, &position);
    // A stale track id is ignored, as the interface asks.
    if (p.track_id() == track)
      if (auto target = set_position_target(p.state, position)) act(p, MediaAction::SeekTo, target);
  }
  // Calls the page cannot carry out also get this empty success reply, because act reports nothing
  // back.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char* interface, const char* name, GError** error,
                 gpointer data) {
  const Player& p = *static_cast<const Player*>(data);
  // GDBus takes over the floating value; a null result must come with the error set, as below.
  GVariant* value = std::string_view(interface) == kRootInterface ? root_property(p, name) : player_property(p, name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

// There is no setter because the XML declares every property read-only.
const GDBusInterfaceVTable kVTable = {on_method, on_get, nullptr, {}};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Commit is when the new document replaces the old one; earlier load events still belong to a
  // page that may be playing.
  if (event == WEBKIT_LOAD_COMMITTED) reset(*static_cast<Player*>(data));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  reset(*static_cast<Player*>(data));
}

void register_objects(Player& p, GDBusConnection* bus) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) return g_warning("the media player's interface does not parse: %s", error->message);
  for (GDBusInterfaceInfo** info = node->interfaces; *info; ++info)
    if (!g_dbus_connection_register_object(bus, kObjectPath, *info, &kVTable, &p, nullptr, &error)) {
      g_debug("the media player's object is not on the bus: %s", error->message);
      return;
    }
  // Kept only after every interface is registered, and the name is claimed last, so a client that
  // sees the name appear finds the object already there.
  p.bus = GObjectPtr<GDBusConnection>::ref(bus);
  g_bus_own_name_on_connection(bus, kMprisBusName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

Component media_player_component(const App& app) {
  return {.name = "media player",
          // No release at exit: g_bus_unown_name waits on the bus without a
          // bound, and the bus drops the name with our connection anyway.
          .page_script = media_page_script(embedded::media_session_js, app.config().service_origin)};
}

void start_media_player(App& app) {
  auto player = std::make_shared<Player>();
  Player& p = *player;
  // App now shares ownership, which keeps p valid after this function returns; the signal handlers
  // and the bus registration hold it as a plain pointer.
  app.set_media_player(std::move(player));
  p.app = &app;
  const char* cache = g_get_user_cache_dir();
  p.covers = std::make_unique<CoverCache>(std::string(cache) + "/" + app.config().identifier + "/covers",
                                          Origin::parse(app.config().service_origin));
  if (WebKitWebView* view = app.main_webview()) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &p);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &p);
  }
  // Comes last because the lack of a bus ends the setup: reports are still tracked then, but
  // nothing is emitted.
  GDBusConnection* bus = shared_session_bus(kSessionBusBound);
  if (!bus) return g_debug("no session bus: the program runs without its media player");
  register_objects(p, bus);
}

void report_media(App& app, std::string_view report) {
  auto* p = app.media_player();
  if (!p) return;
  // A report that fails to decode leaves the previous state and its time untouched.
  if (auto state = decode_media_report(report))
    update(*p, std::move(*state));
  else
    g_debug("a media report that does not decode was dropped");
}

}  // namespace lumora
