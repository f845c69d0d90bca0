/*
 * Walks a chain of links by hand, one lstat and one read per step, until a path is no link.
 */
#include "platform/link_target.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>

namespace lumora {

std::string link_destination(std::string_view link_path, std::string_view target) {
  if (target.starts_with('/')) return std::string(target);
  auto slash = link_path.rfind('/');
  if (slash == std::string_view::npos) return std::string(target);
  // The slash is kept: /a/b/link with target ../c gives /a/b/../c, whose dots are left in place.
  return std::string(link_path.substr(0, slash + 1)) + std::string(target);
}

Result<std::string> final_link_target(const std::string& path) {
  // The kernel's own bound on a chain (MAXSYMLINKS).
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat st = {};
    // A failing lstat also ends the walk, so a dangling link yields the missing file's path.
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    g_autoptr(GError) error = nullptr;
    g_autofree char* target = g_file_read_link(current.c_str(), &error);
    if (!target) return Error{"cannot read the link " + current + ": " + error->message};
    current = link_destination(current, target);
  }
  return Error{path + ": " + g_strerror(ELOOP)};
}

}  // namespace lumora
