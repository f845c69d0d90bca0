/*
 * Keeps the program to one instance per user through a name on the session bus. At start-up claim
 * registers the hand-off object and then requests the name. The winner keeps its connection and
 * serves calls on a dispatch thread, which passes the arguments to the GUI loop. A launch that
 * finds the name taken closes that connection, sends its arguments, working directory and tokens
 * over a fresh one, and ends the process. When the bus is absent or the claim fails in another
 * way, start-up goes on without the guard. At exit the name is given back.
 */
#include "desktop/single_instance_gtk.h"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "desktop/session_bus_gtk.h"
#include "platform/env.h"

namespace lumora {

namespace {

// Method names and signatures are wire format: older launches call the first.
constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "    <method name='ExecuteCallbackWithPlatformData'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "      <arg name='platform_data' type='a{sv}' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// Do not queue; neither replace nor allow replacement.
constexpr guint32 kNameFlags = 0x4;
// Answers to RequestName. The remaining one, 2 for a queued request, cannot come back because
// kNameFlags asks not to queue.
constexpr guint32 kPrimaryOwner = 1, kExists = 3, kAlreadyOwner = 4;

// User data of the registered object, freed when the object is unregistered. The App is borrowed.
struct Receiver {
  App* app;
  HandOffCallback callback;
};

std::optional<std::string> platform_string(GVariant* platform_data, const char* key) {
  const char* value = nullptr;
  // "&s" lends a pointer into platform_data, so the string is copied before the variant goes. A
  // value of another type counts as absent.
  if (!platform_data || !g_variant_lookup(platform_data, key, "&s", &value)) return std::nullopt;
  return std::string(value);
}

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  // The introspection data already refused other methods and signatures.
  const bool with_platform_data = g_strcmp0(method, kHandOffWithPlatformDataMethod) == 0;
  if (!with_platform_data && g_strcmp0(method, kSingleInstanceMethod) != 0) return;
  // Measured on the serialised message, before anything is copied out of it.
  g_autoptr(GVariant) argv_value = g_variant_get_child_value(parameters, 0);
  // The count covers argv alone, while the size covers the whole body, cwd and platform data
  // included.
  if (!hand_off_fits(g_variant_n_children(argv_value), g_variant_get_size(parameters))) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                          "a hand-off carries at most %zu arguments and %zu bytes", kHandOffMaxArgs,
                                          kHandOffMaxBytes);
    return;
  }
  auto* receiver = static_cast<Receiver*>(data);
  // Only the array is ours to free; the strings belong to argv_value, which must stay alive until
  // they are copied below.
  g_autofree const char** argv = g_variant_get_strv(argv_value, nullptr);
  std::vector<std::string> args;
  for (auto** a = argv; a && *a; ++a) args.emplace_back(*a);
  g_autoptr(GVariant) cwd_value = g_variant_get_child_value(parameters, 1);
  std::string cwd = g_variant_get_string(cwd_value, nullptr);
  // Both tokens stay empty for the older method, which has no field for them.
  LaunchTokens tokens;
  if (with_platform_data) {
    g_autoptr(GVariant) platform_data = g_variant_get_child_value(parameters, 2);
    tokens = {platform_string(platform_data, kActivationTokenKey), platform_string(platform_data, kStartupIdKey)};
  }
  // Queued on the GUI loop in the order received; the caller need not wait
  // for the window, only for the arguments to be taken.
  post_to_gui([receiver, args = std::move(args), cwd = std::move(cwd), tokens = std::move(tokens)] {
    receiver->callback(*receiver->app, args, cwd, tokens);
  });
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

std::optional<std::string> current_dir() {
  std::string buffer(256, '\0');
  // Doubles the buffer while the path does not fit: 256, 512, 1024 bytes and so on. Other errors,
  // such as a deleted folder, give no path.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the unused tail, since getcwd ends the path with a NUL inside the larger buffer.
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// The launch's arguments, cwd and tokens as the call's body (floating).
GVariant* hand_off_body(const std::vector<std::string>& argv) {
  g_autoptr(GVariantBuilder) args = g_variant_builder_new(G_VARIANT_TYPE("as"));
  for (const auto& arg : argv) {
    // D-Bus strings must be UTF-8; bad bytes become U+FFFD.
    g_autofree char* valid = g_utf8_make_valid(arg.data(), gssize(arg.size()));
    g_variant_builder_add(args, "s", valid);
  }
  const std::string cwd = handed_cwd(current_dir());
  const LaunchTokens tokens = launch_tokens(env_value("XDG_ACTIVATION_TOKEN"), env_value("DESKTOP_STARTUP_ID"));
  g_autoptr(GVariantBuilder) platform_data = g_variant_builder_new(G_VARIANT_TYPE("a{sv}"));
  if (tokens.activation_token)
    g_variant_builder_add(platform_data, "{sv}", kActivationTokenKey,
                          g_variant_new_string(tokens.activation_token->c_str()));
  if (tokens.startup_id)
    g_variant_builder_add(platform_data, "{sv}", kStartupIdKey, g_variant_new_string(tokens.startup_id->c_str()));
  // The "as" takes the builder's contents and "@a{sv}" a finished value. An empty platform_data
  // still goes out as an empty dictionary, so the signature stays the same with or without tokens.
  return g_variant_new("(ass@a{sv})", args, cwd.c_str(), g_variant_builder_end(platform_data));
}

// _exit skips exit handlers and static destructors, and with them the usual flushing of the
// streams, so both are flushed by hand.
[[noreturn]] void end_launch(int status, const char* line = nullptr) {
  if (line) std::fprintf(stderr, "%s\n", line);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// A later launch: send argv, cwd and the activation token to the running
// instance, then end. No answer within kHandOffBound is said and is a
// failure; any other error ends the launch as a delivered one would.
[[noreturn]] void hand_off(App& app, const std::string& address, const std::string& bus_name, const std::string& path) {
  using namespace std::chrono;
  // One deadline covers connecting and both calls, so the fallback call gets only the time the
  // first one left.
  const auto deadline = steady_clock::now() + kHandOffBound;
  // Sinking the floating reference keeps body alive past the first call, which would otherwise
  // consume it; the fallback reads its children.
  g_autoptr(GVariant) body = g_variant_ref_sink(hand_off_body(app.argv()));
  // The same test the receiver makes, on the same tuple, so an oversized launch ends before it
  // reaches the bus.
  if (!hand_off_fits(app.argv().size(), g_variant_get_size(body))) end_launch(kNoAnswerStatus, kTooLargeLine);

  g_autoptr(GDBusConnection) connection = connect_to_bus(address, kHandOffBound);
  if (!connection)
    end_launch(session_bus_unresponsive() ? kNoAnswerStatus : 0, session_bus_unresponsive() ? kNoAnswerLine : nullptr);
  auto call = [&](const char* method, GVariant* parameters, GError** error) {
    // A negative timeout must not reach GLib, which takes -1 as its default timeout. With 20 ms
    // overrun, left is -20 and the call gets 1 ms.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    return g_dbus_connection_call_sync(connection, bus_name.c_str(), path.c_str(), kSingleInstanceInterface, method,
                                       parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, int(std::max<long>(left, 1)),
                                       nullptr, error);
  };
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = call(kHandOffWithPlatformDataMethod, body, &error);
  // A first instance from before the second method: the arguments alone.
  if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    // A GError must be null again before another call may set it.
    g_clear_error(&error);
    g_autoptr(GVariant) argv = g_variant_get_child_value(body, 0);
    g_autoptr(GVariant) cwd = g_variant_get_child_value(body, 1);
    reply = call(kSingleInstanceMethod, g_variant_new("(@as@s)", argv, cwd), &error);
  }
  // A reply means that the first instance has queued the arguments, not that it has acted on them.
  if (reply) end_launch(0);
  g_debug("single instance: the hand-off call failed: %s", error->message);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) end_launch(kNoAnswerStatus, kNoAnswerLine);
  end_launch(0);
}

// Takes over the caller's reference to context. Nothing quits the loop, so the thread serves calls
// until the process ends.
void run_dispatch_thread(GMainContext* context) {
  std::thread([context] {
    pthread_setname_np(pthread_self(), "single-instance");
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);
  }).detach();
}

Result<void> claim(App& app, const HandOffCallback& on_hand_off) {
  const std::string bus_name = single_instance_bus_name(app.config().identifier);
  const std::string path = single_instance_object_path(bus_name);
  // A unique name such as ":1.42" passes the first test, but the bus hands those out itself and
  // they cannot be requested.
  if (!g_dbus_is_name(bus_name.c_str()) || g_dbus_is_unique_name(bus_name.c_str()))
    return Error{"\"" + bus_name + "\" is not a valid bus name"};
  if (!g_variant_is_object_path(path.c_str())) return Error{"\"" + path + "\" is not a valid object path"};

  const auto env_address = env_value("DBUS_SESSION_BUS_ADDRESS");
  const auto runtime_dir = env_value("XDG_RUNTIME_DIR");
  const std::string address = session_bus_address(env_address, runtime_dir, geteuid());
  if (!g_dbus_is_address(address.c_str())) return Error{"the session bus address \"" + address + "\" cannot be parsed"};

  // Stored before the bus is tried, so the name is known even when unguarded. The connection stays
  // null until the claim succeeds, which is how release tells whether there is a name to give
  // back.
  auto state = std::make_shared<SingleInstanceState>(SingleInstanceState{bus_name, nullptr});
  app.set_single_instance(state);
  const std::string reachable = without_autolaunch(address);
  if (reachable.empty()) return {};  // unguarded

  // Calls are dispatched on this context, which the dispatch thread runs.
  GMainContext* context = g_main_context_new();
  // GLib binds an object to the context that is the thread's default at registration, so this push
  // has to come before the object is registered. The pop must follow on the same thread.
  g_main_context_push_thread_default(context);
  // The connection and the claim share one bound.
  const auto deadline = std::chrono::steady_clock::now() + kSessionBusBound;
  GDBusConnection* connection = connect_to_bus(reachable, kSessionBusBound);
  guint32 outcome = 0;
  guint object = 0;
  if (connection) {
    // The introspection text is fixed and valid.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    g_autoptr(GError) error = nullptr;
    // The object is registered before the name is requested: once the name is ours, a later launch
    // may call at once and must find it.
    object = g_dbus_connection_register_object(
        connection, path.c_str(), node->interfaces[0], &vtable, new Receiver{&app, on_hand_off},
        [](gpointer p) { delete static_cast<Receiver*>(p); }, &error);
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // Without an object the name is not requested, and error then still holds the registration's
    // failure for the message below.
    g_autoptr(GVariant) reply =
        object ? g_dbus_connection_call_sync(
                     connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                     g_variant_new("(su)", bus_name.c_str(), kNameFlags), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                     int(std::max<milliseconds::rep>(left.count(), 1)), nullptr, &error)
               : nullptr;
    if (reply)
      g_variant_get(reply, "(u)", &outcome);
    else
      g_debug("single instance: cannot claim %s: %s", bus_name.c_str(), error->message);
    // Makes later connection attempts give up at once instead of each waiting out its own bound.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) mark_session_bus_unresponsive();
  }
  g_main_context_pop_thread_default(context);

  // The connection has to stay open, because the bus takes the name back when its owner
  // disconnects. Calls that arrived since registration wait in the context until the dispatch
  // thread starts.
  if (outcome == kPrimaryOwner || outcome == kAlreadyOwner) {
    state->connection = connection;
    run_dispatch_thread(context);
    return {};
  }
  if (connection) {
    // Also frees the Receiver, through the destroy function given at registration.
    if (object) g_dbus_connection_unregister_object(connection, object);
    g_autoptr(GError) error = nullptr;
    if (!g_dbus_connection_close_sync(connection, nullptr, &error))
      g_debug("single instance: closing the unused connection failed: %s", error->message);
    g_object_unref(connection);
  }
  g_main_context_unref(context);
  // Does not return: the process ends inside hand_off, whether or not the delivery works.
  if (outcome == kExists) hand_off(app, reachable, bus_name, path);
  return {};  // no bus, or the claim failed otherwise: unguarded
}

// Gives the name up explicitly, so a launch that starts while this process is still ending can
// claim it. Does nothing for an unguarded instance, and a frozen bus delays the exit by
// kReleaseBound at most.
void release(App& app) {
  SingleInstanceState* state = app.single_instance();
  if (!state || !state->connection) return;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", state->bus_name.c_str()),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, int(kReleaseBound.count()), nullptr, &error);
  if (!reply) g_debug("single instance: cannot release %s: %s", state->bus_name.c_str(), error->message);
}

}  // namespace

// The callback is copied into the init closure and from there into the Receiver, so the caller's
// own object need not outlive this call.
Component single_instance_component(const HandOffCallback& on_hand_off) {
  return {.name = "single-instance",
          .init = [on_hand_off](App& app) { return claim(app, on_hand_off); },
          .on_exit = release};
}

}  // namespace lumora
