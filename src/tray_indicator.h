// The tray icon over AppIndicator, loaded at run time: the program runs
// on desktops with either the Ayatana or the older library, and links
// against neither.
#pragma once
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "tray_icon_file.h"

typedef struct _GtkMenu GtkMenu;
typedef struct _GObject GObject;
typedef struct _GDBusConnection GDBusConnection;

namespace lumora {

// Tried in this order; the first that loads is used.
inline constexpr std::array<const char*, 4> kIndicatorLibraries{
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

struct LoadedLibrary {
  void* handle = nullptr;           // null when no name loaded
  std::vector<std::string> errors;  // one per name that failed, in order
};

// dlopen each name in turn until one loads.
LoadedLibrary load_first_library(std::span<const char* const> names);

// Pure: the fatal message when no library loads.
std::string indicator_load_failure(const std::vector<std::string>& errors);

// Pure: the object path under which the indicator library exports item id.
std::string indicator_object_path(std::string_view id);

// One AppIndicator with its menu, alive for the whole process.
class Indicator {
 public:
  // Ends the process when no library loads, as a start-up failure.
  // The icon's folder falls back to the app's folder (app_id) in the cache.
  static Result<std::shared_ptr<Indicator>> create(std::string_view id, std::string_view title,
                                                   const IconImage& image, std::string_view app_id, GtkMenu* menu);
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;
  ~Indicator();

  const std::string& icon_file() const { return icon_file_; }
  // Removes the icon's private folder; the icon goes with the process.
  void remove_icon_file();

 private:
  Indicator() = default;
  bool check_registration();  // false once nothing is left to do
  GObject* indicator_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string id_;
  unsigned checks_left_ = 5;
  unsigned check_source_ = 0;
  std::string icon_file_;
};

}  // namespace lumora
