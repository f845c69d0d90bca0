// The main window's remembered state: size, position, maximised or not,
// and the page zoom, as the key file that keeps them between runs.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumora {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

enum class WindowMode { Normal, Maximised };

struct WindowState {
  // The size and position of the unmaximised window, so a window that was
  // maximised comes back to its old size when the user restores it.
  int width = 1280, height = 800;
  std::optional<Point> position;  // none: centre on the primary monitor
  WindowMode mode = WindowMode::Normal;
  int zoom_percent = 100;
  bool operator==(const WindowState&) const = default;
};

inline constexpr int kMinWidth = 380, kMinHeight = 600;
inline constexpr int kMaxSide = 32767;  // X11's limit for a window side

// Page zoom steps, in percent, smallest to largest.
inline constexpr int kZoomSteps[] = {50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

enum class ZoomDirection { In, Out };

// Pure: the next step from current in that direction; at either end the
// current value stays. A value between steps goes to the neighbouring step.
int next_zoom(int current_percent, ZoomDirection direction);

// Pure: the key file's text for a state.
std::string serialise_window_state(const WindowState& state);

// A state file is a few lines; one larger than this is damaged, and no more
// than this (and a byte) is ever read of it.
inline constexpr std::size_t kMaxWindowStateBytes = std::size_t{64} * 1024;

// Pure: the state a key file holds. Any value that is missing (size),
// malformed or out of range, or a text over kMaxWindowStateBytes, makes the
// whole file count as damaged. The error says what is wrong, never what the
// file holds.
Result<WindowState> parse_window_state(std::string_view text);

// Pure: whether a window at rect would lie on one of monitors: at least
// kMinVisible pixels of it each way must overlap one monitor, enough to grab.
inline constexpr int kMinVisible = 64;
bool lies_on_a_monitor(const Rect& window, const std::vector<Rect>& monitors);

}  // namespace lumora
