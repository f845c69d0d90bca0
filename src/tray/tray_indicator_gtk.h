// The tray icon over AppIndicator, loaded at run time: the program runs
// on desktops with either the Ayatana or the older library, and links
// against neither.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gobject_ptr_gtk.h"
#include "platform/result.h"
#include "tray/tray_icon_file_gtk.h"
#include "tray/tray_menu.h"
#include "tray/tray_registration_gtk.h"

typedef struct _GtkMenu GtkMenu;

namespace lumora {

struct LoadedLibrary {
  void* handle = nullptr;           // null when no name loaded
  std::vector<std::string> errors;  // one per name that failed, in order
};

// dlopen each name in turn until one loads.
LoadedLibrary load_first_library(std::span<const char* const> names);

// One AppIndicator with its menu, alive for the whole process.
class Indicator {
 public:
  // Ends the process when no library loads, as a start-up failure.
  // The icon's folder falls back to the app's folder (app_id) in the cache.
  static Result<std::shared_ptr<Indicator>> create(std::string_view id, std::string_view title, const IconImage& image,
                                                   std::string_view app_id, GtkMenu* menu);
  // Loads the library as create() would, and ends the process the same way
  // when none loads.
  static Result<void> load();
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;
  ~Indicator();

  // Removes the icon's private folder; the icon goes with the process.
  void remove_icon_file();

 private:
  Indicator() = default;
  GObjectPtr<GObject> indicator_;
  std::unique_ptr<RegistrationRetry> registration_;  // dropped before the indicator
  std::string icon_file_;
};

}  // namespace lumora
