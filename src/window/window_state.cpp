/*
 * Converts the window state to and from key-file text, and holds the pure rules for zoom steps and
 * monitor overlap. Parsing checks the text as a whole, then value by value, and stops at the first
 * error, so a caller gets a complete state or none.
 */
#include "window/window_state.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace lumora {

namespace {

constexpr const char* kGroup = "window";

// A key that is present must hold an integer within [low, high].
Result<std::optional<int>> read_int(GKeyFile* file, const char* key, int low, int high) {
  // An absent key is no error here; the caller decides. The size is required, while position and
  // zoom may be missing.
  if (!g_key_file_has_key(file, kGroup, key, nullptr)) return std::optional<int>();
  g_autoptr(GError) error = nullptr;
  gint64 value = g_key_file_get_int64(file, kGroup, key, &error);
  // GLib's message quotes the value: the file's content stays out of logs.
  if (error) return Error{std::string(key) + " is not a whole number"};
  // Checked as 64 bits before the cast: 4294967676 is refused here, where narrowing first would
  // have made it 380.
  if (value < low || value > high) return Error{std::string(key) + " is out of range"};
  return std::optional<int>(int(value));
}

}  // namespace

int next_zoom(int current, ZoomDirection direction) {
  // Each scan stops at the nearest step on its side: from 105, In gives 110 and Out gives 100. At
  // 300, In finds nothing and falls through to return 300.
  if (direction == ZoomDirection::In) {
    for (int step : kZoomSteps)
      if (step > current) return step;
  } else {
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
      if (*it < current) return *it;
  }
  return current;
}

std::string serialise_window_state(const WindowState& state) {
  std::string text = "[window]\n";
  text += "width=" + std::to_string(state.width) + "\n";
  text += "height=" + std::to_string(state.height) + "\n";
  // Both coordinates are written or neither, since the parser refuses one alone.
  if (state.position) {
    text += "x=" + std::to_string(state.position->x) + "\n";
    text += "y=" + std::to_string(state.position->y) + "\n";
  }
  text += std::string("maximized=") + (state.mode == WindowMode::Maximised ? "true" : "false") + "\n";
  text += "zoom=" + std::to_string(state.zoom_percent) + "\n";
  return text;
}

Result<WindowState> parse_window_state(std::string_view text) {
  if (text.size() > kMaxWindowStateBytes)
    return Error{"larger than " + std::to_string(kMaxWindowStateBytes / 1024) + " KiB"};
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_autoptr(GError) error = nullptr;
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error))
    return Error{g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_UNKNOWN_ENCODING) ? "not UTF-8 text"
                                                                                             : "not a key file"};
  if (!g_key_file_has_group(file, kGroup)) return Error{"no [window] group"};

  WindowState state;
  LUMORA_TRY_ASSIGN(width, read_int(file, "width", kMinWidth, kMaxSide));
  LUMORA_TRY_ASSIGN(height, read_int(file, "height", kMinHeight, kMaxSide));
  if (!width || !height) return Error{"width or height is missing"};
  state.width = *width, state.height = *height;

  // Negative coordinates are valid: a monitor can lie left of or above the origin.
  LUMORA_TRY_ASSIGN(x, read_int(file, "x", -kMaxSide, kMaxSide));
  LUMORA_TRY_ASSIGN(y, read_int(file, "y", -kMaxSide, kMaxSide));
  if (x.has_value() != y.has_value()) return Error{"a position needs both x and y"};
  if (x) state.position = Point{*x, *y};

  if (g_key_file_has_key(file, kGroup, "maximized", nullptr)) {
    gboolean maximised = g_key_file_get_boolean(file, kGroup, "maximized", &error);
    if (error) return Error{"maximized is neither true nor false"};
    state.mode = maximised ? WindowMode::Maximised : WindowMode::Normal;
  }

  // Only the ends, 50 and 300, are enforced. A value between steps, such as 105, is kept as it is.
  LUMORA_TRY_ASSIGN(zoom, read_int(file, "zoom", kZoomSteps[0], std::end(kZoomSteps)[-1]));
  if (zoom) state.zoom_percent = *zoom;
  return state;
}

bool lies_on_a_monitor(const Rect& window, const std::vector<Rect>& monitors) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
    // Without overlap the differences are zero or negative, so the test fails. A 1280 wide window
    // at x 1860 on a 1920 wide monitor at 0 shows 60 columns, under the 64 needed.
    const int left = std::max(window.x, m.x), right = std::min(window.x + window.width, m.x + m.width);
    const int top = std::max(window.y, m.y), bottom = std::min(window.y + window.height, m.y + m.height);
    return right - left >= std::min(kMinVisible, window.width) && bottom - top >= std::min(kMinVisible, window.height);
  });
}

}  // namespace lumora
