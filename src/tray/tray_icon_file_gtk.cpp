/*
 * Turns raw RGBA pixels into a PNG inside a newly made folder and returns the file's path. The
 * overload taking an app id builds the list of parent folders and passes it to the other, which
 * checks the image size, tries the parents in order and saves into the first folder it could make.
 * On success the file and its folder are left for the caller to remove.
 */
#include "tray/tray_icon_file_gtk.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cerrno>

namespace lumora {

std::vector<IconFolderParent> icon_folder_parents(std::string_view runtime_dir, std::string_view cache_dir,
                                                  std::string_view app_id) {
  using IfMissing = IconFolderParent::IfMissing;
  std::vector<IconFolderParent> parents;
  if (!runtime_dir.empty()) parents.push_back({std::string(runtime_dir), IfMissing::Skip});
  if (!cache_dir.empty()) {
    g_autofree char* own = g_build_filename(std::string(cache_dir).c_str(), std::string(app_id).c_str(), nullptr);
    parents.push_back({own, IfMissing::Create});
  }
  return parents;
}

namespace {

// A fresh private folder: a fixed name in a shared folder could be
// planted or swapped by another user.
Result<std::string> make_private_folder(const std::vector<IconFolderParent>& parents) {
  std::string failures;
  for (const auto& parent : parents) {
    // The result is not checked here: a parent that could not be made shows up as a g_mkdtemp_full
    // failure below, and the next parent is tried.
    if (parent.if_missing == IconFolderParent::IfMissing::Create) g_mkdir_with_parents(parent.path.c_str(), 0700);
    g_autofree char* dir = g_build_filename(parent.path.c_str(), "lumora-tray-XXXXXX", nullptr);
    // The X's are replaced in place, so dir now holds the real folder name.
    if (g_mkdtemp_full(dir, 0700)) return std::string(dir);
    failures += (failures.empty() ? "" : "; ") + parent.path + ": " + g_strerror(errno);
  }
  return Error{"cannot create a folder for the tray icon (" + failures + ")"};
}

}  // namespace

Result<std::string> write_icon_file(const IconImage& image, const std::vector<IconFolderParent>& parents) {
  // Widened to size_t first, so the product is not computed in unsigned. A 16 x 16 image needs 16
  // * 16 * 4 = 1024 bytes.
  if (image.rgba.size() != size_t(image.width) * image.height * 4 || image.width == 0)
    return Error{"the tray icon image is not " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 " RGBA"};
  LUMORA_TRY_ASSIGN(dir, make_private_folder(parents));
  g_autofree char* path = g_build_filename(dir.c_str(), "lumora-tray.png", nullptr);
  // The pixbuf borrows the pixels and has no destroy function, so image.rgba must stay alive until
  // the save is done. Rows are width * 4 bytes apart, without padding.
  g_autoptr(GdkPixbuf) pixbuf =
      gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                               int(image.width), int(image.height), int(image.width * 4), nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr)) {
    // A partly written file has to go first, since g_rmdir removes only an empty folder.
    g_unlink(path);
    g_rmdir(dir.c_str());
    return Error{std::string("cannot write the tray icon ") + path + ": " + error->message};
  }
  return std::string(path);
}

Result<std::string> write_icon_file(const IconImage& image, std::string_view app_id) {
  // Read from the environment, not g_get_user_runtime_dir(): GLib keeps
  // the first answer and substitutes the cache folder with a warning.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  return write_icon_file(image, icon_folder_parents(runtime ? runtime : "", g_get_user_cache_dir(), app_id));
}

}  // namespace lumora
