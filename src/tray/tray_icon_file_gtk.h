// The tray icon's image as a PNG file (the AppIndicator tray takes a path),
// in a fresh folder that only this user can open.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumora {

struct IconImage {
  std::string_view rgba;  // row-major from the top left; empty for no image
  unsigned width = 0, height = 0;
};

// A folder that may hold the icon's private folder.
struct IconFolderParent {
  enum class IfMissing { Skip, Create };  // the runtime folder is the login's to make
  std::string path;
  IfMissing if_missing;
  bool operator==(const IconFolderParent&) const = default;
};

// Pure: in order, the runtime folder, then the app's folder in the user's
// cache folder (for a runtime folder that is missing, a file or not writable).
std::vector<IconFolderParent> icon_folder_parents(std::string_view runtime_dir, std::string_view cache_dir,
                                                  std::string_view app_id);

// Writes the image as a PNG into a new 0700 folder in the first of parents
// that takes one (a parent to create is created 0700); returns the file's path.
Result<std::string> write_icon_file(const IconImage& image, const std::vector<IconFolderParent>& parents);

// The same, in this user's runtime or cache folder.
Result<std::string> write_icon_file(const IconImage& image, std::string_view app_id);

}  // namespace lumora
