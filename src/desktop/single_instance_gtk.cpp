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

constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// Do not queue; neither replace nor allow replacement.
constexpr guint32 kNameFlags = 0x4;
constexpr guint32 kPrimaryOwner = 1, kExists = 3, kAlreadyOwner = 4;

struct Receiver {
  App* app;
  HandOffCallback callback;
};

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  // The introspection data already refused other methods and signatures.
  if (g_strcmp0(method, kSingleInstanceMethod) != 0) return;
  auto* receiver = static_cast<Receiver*>(data);
  g_autofree const char** argv = nullptr;
  const char* cwd = nullptr;
  g_variant_get(parameters, "(^a&s&s)", &argv, &cwd);
  std::vector<std::string> args;
  for (auto** a = argv; a && *a; ++a) args.emplace_back(*a);
  receiver->callback(*receiver->app, args, cwd);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

std::optional<std::string> current_dir() {
  std::string buffer(256, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

GDBusConnection* connect(const std::string& address) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  if (!connection) g_debug("single instance: no session bus at %s: %s", address.c_str(), error->message);
  return connection;
}

// A later launch: send argv and cwd to the running instance, then end.
[[noreturn]] void hand_off(App& app, const std::string& address, const std::string& bus_name, const std::string& path) {
  if (g_autoptr(GDBusConnection) connection = connect(address)) {
    g_autoptr(GVariantBuilder) args = g_variant_builder_new(G_VARIANT_TYPE("as"));
    for (const auto& arg : app.argv()) {
      // D-Bus strings must be UTF-8; bad bytes become U+FFFD.
      g_autofree char* valid = g_utf8_make_valid(arg.data(), gssize(arg.size()));
      g_variant_builder_add(args, "s", valid);
    }
    std::string cwd = handed_cwd(current_dir());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, bus_name.c_str(), path.c_str(), kSingleInstanceInterface, kSingleInstanceMethod,
        g_variant_new("(ass)", args, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // The reply or the error is all the same: this launch is done.
    if (!reply) g_debug("single instance: the hand-off call failed: %s", error->message);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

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
  if (!g_dbus_is_name(bus_name.c_str()) || g_dbus_is_unique_name(bus_name.c_str()))
    return Error{"\"" + bus_name + "\" is not a valid bus name"};
  if (!g_variant_is_object_path(path.c_str())) return Error{"\"" + path + "\" is not a valid object path"};

  const auto env_address = env_value("DBUS_SESSION_BUS_ADDRESS");
  const auto runtime_dir = env_value("XDG_RUNTIME_DIR");
  const std::string address = session_bus_address(env_address, runtime_dir, geteuid());
  if (!g_dbus_is_address(address.c_str())) return Error{"the session bus address \"" + address + "\" cannot be parsed"};

  auto state = std::make_shared<SingleInstanceState>(SingleInstanceState{bus_name, nullptr});
  app.set_single_instance(state);
  const std::string reachable = without_autolaunch(address);
  if (reachable.empty()) return {};  // unguarded

  // Calls are dispatched on this context, which the dispatch thread runs.
  GMainContext* context = g_main_context_new();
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
    object = g_dbus_connection_register_object(
        connection, path.c_str(), node->interfaces[0], &vtable, new Receiver{&app, on_hand_off},
        [](gpointer p) { delete static_cast<Receiver*>(p); }, &error);
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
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
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) mark_session_bus_unresponsive();
  }
  g_main_context_pop_thread_default(context);

  if (outcome == kPrimaryOwner || outcome == kAlreadyOwner) {
    state->connection = connection;
    run_dispatch_thread(context);
    return {};
  }
  if (connection) {
    if (object) g_dbus_connection_unregister_object(connection, object);
    g_autoptr(GError) error = nullptr;
    if (!g_dbus_connection_close_sync(connection, nullptr, &error))
      g_debug("single instance: closing the unused connection failed: %s", error->message);
    g_object_unref(connection);
  }
  g_main_context_unref(context);
  if (outcome == kExists) hand_off(app, reachable, bus_name, path);
  return {};  // no bus, or the claim failed otherwise: unguarded
}

void release(App& app) {
  SingleInstanceState* state = app.single_instance();
  if (!state || !state->connection) return;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", state->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) g_debug("single instance: cannot release %s: %s", state->bus_name.c_str(), error->message);
}

}  // namespace

Component single_instance_component(HandOffCallback on_hand_off) {
  return {.name = "single-instance",
          .init = [on_hand_off](App& app) { return claim(app, on_hand_off); },
          .on_exit = release};
}

}  // namespace lumora
