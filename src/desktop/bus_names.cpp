/*
 * Derives the single-instance guard's D-Bus names and addresses by plain string work, without
 * connecting to a bus or keeping state. The object path is built from the bus name, so two
 * launches agree on it only if they start from the same app id. session_bus_address chooses an
 * address, and without_autolaunch filters a semicolon-separated list of them.
 */
#include "desktop/bus_names.h"

#include <glib.h>

namespace lumora {

std::string single_instance_bus_name(std::string_view app_id) { return std::string(app_id) + ".SingleInstance"; }

std::string single_instance_object_path(std::string_view bus_name) {
  std::string path(bus_name);
  for (char& c : path)
    if (c == '.') c = '/';
  // D-Bus path elements may not contain dashes, though bus names may: org.my-app.SingleInstance
  // becomes /org/my_app/SingleInstance.
  for (char& c : path)
    if (c == '-') c = '_';
  if (!path.starts_with('/')) path.insert(0, "/");
  return path;
}

std::string dbus_address_escape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    if (g_ascii_isalnum(c) || std::string_view("-_/\\.").find(c) != std::string_view::npos) {
      out += c;
    } else {
      // Unsigned, so that the shift gives an index from 0 to 15: byte 0xC3 becomes %C3. A negative
      // char would index outside kHex.
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string session_bus_address(std::optional<std::string_view> env_address,
                                std::optional<std::string_view> runtime_dir, unsigned euid) {
  // A set but empty address is returned as it is, whereas an empty runtime_dir counts as unset.
  // With neither set, euid 1000 gives unix:path=/run/user/1000/bus.
  if (env_address) return std::string(*env_address);
  std::string dir =
      runtime_dir && !runtime_dir->empty() ? std::string(*runtime_dir) : "/run/user/" + std::to_string(euid);
  return "unix:path=" + dbus_address_escape(dir + "/bus");
}

std::string without_autolaunch(std::string_view address) {
  std::string kept;
  while (!address.empty()) {
    auto semi = address.find(';');
    std::string_view entry = address.substr(0, semi);
    // The last entry has no semicolon, so the whole rest is removed and the loop ends.
    address.remove_prefix(semi == std::string_view::npos ? address.size() : semi + 1);
    if (entry.empty() || entry.starts_with("autolaunch:")) continue;
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  return kept;
}

std::string handed_cwd(const std::optional<std::string>& cwd) {
  // D-Bus strings must be valid UTF-8. With the length given, a NUL byte inside the path fails the
  // check as well.
  if (!cwd || !g_utf8_validate(cwd->data(), gssize(cwd->size()), nullptr)) return "";
  return *cwd;
}

}  // namespace lumora
