// The tray icon over AppIndicator, loaded at run time: the program runs
// on desktops with either the Ayatana or the older library, and links
// against neither.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "tray_menu.h"
#include "tray_registration.h"

typedef struct _GtkMenu GtkMenu;
typedef struct _GObject GObject;

namespace lumora {

struct LoadedLibrary {
  void* handle = nullptr;           // null when no name loaded
  std::vector<std::string> errors;  // one per name that failed, in order
};

// dlopen each name in turn until one loads.
LoadedLibrary load_first_library(std::span<const char* const> names);

struct IconImage {
  std::string_view rgba;  // row-major from the top left; empty for no image
  unsigned width = 0, height = 0;
};

// Writes the image as a PNG into a new folder that only this user can
// read (mode 0700, under XDG_RUNTIME_DIR); returns the file's path.
Result<std::string> write_icon_file(const IconImage& image);

// One AppIndicator with its menu, alive for the whole process.
class Indicator {
 public:
  // Ends the process when no library loads, as a start-up failure.
  static Result<std::shared_ptr<Indicator>> create(std::string_view id, std::string_view title,
                                                   const IconImage& image, GtkMenu* menu);
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;
  ~Indicator();

  // Removes the icon's private folder; the icon goes with the process.
  void remove_icon_file();

 private:
  Indicator() = default;
  GObject* indicator_ = nullptr;
  std::unique_ptr<RegistrationRetry> registration_;
  std::string icon_file_;
};

}  // namespace lumora
