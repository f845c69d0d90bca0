/*
 * Asks the session bus's file manager to show a file, and opens the file's folder when that fails.
 * The work runs as a chain of callbacks: show_in_file_manager looks up the bus, on_bus sends
 * ShowItems and on_shown reads the answer. Each step hands the next a heap object that the
 * receiver owns and frees.
 */
#include "desktop/file_manager_gtk.h"

#include <gio/gio.h>

#include <memory>

#include "desktop/opener_gtk.h"

namespace lumora {

namespace {

// A file manager may be started on demand, which takes a moment.
constexpr int kShowItemsTimeoutMs = 20000;

void open_folder_of(const std::string& file_uri) {
  g_autoptr(GFile) file = g_file_new_for_uri(file_uri.c_str());
  g_autoptr(GFile) folder = g_file_get_parent(file);
  // A URI without a parent, such as the root folder, has nothing to open and ends here.
  if (!folder) return;
  g_autofree char* folder_uri = g_file_get_uri(folder);
  if (auto opened = open_url(folder_uri); !opened)
    g_debug("no launcher opened %s: %s", folder_uri, opened.error().c_str());
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> file_uri(static_cast<std::string*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A reply of whatever content counts as success; an error, including the timeout, leads to the
  // folder.
  if (reply) return;
  g_debug("no file manager showed the download (%s): opening its folder", error->message);
  open_folder_of(*file_uri);
}

struct ShowRequest {
  std::string file_uri, activation_token;
};

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_debug("no session bus for the file manager: %s", error->message);
    open_folder_of(request->file_uri);
    return;
  }
  const char* uris[] = {request->file_uri.c_str(), nullptr};
  // g_variant_new copies the strings, so request may die when this function returns. on_shown gets
  // its own copy of the URI for the fallback.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, request->activation_token.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
      kShowItemsTimeoutMs, nullptr, on_shown, new std::string(request->file_uri));
}

}  // namespace

void show_in_file_manager(const std::string& file_uri, const std::string& activation_token) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new ShowRequest{file_uri, activation_token});
}

}  // namespace lumora
