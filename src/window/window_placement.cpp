/*
 * Works out where the main window opens and how large, from plain rectangles alone. A saved place
 * that still lies on a monitor is used unchanged. Otherwise the placement functions fit the size
 * first and centre afterwards, because the corner depends on the final size.
 */
#include "window/window_placement.h"

#include <algorithm>

namespace lumora {

Point centred_in(const Rect& area, int width, int height) {
  return {area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2)};
}

namespace {

// The minimum beats the room: size 1280 in a room of 300 with minimum 380 gives 380.
int fitted(int size, int room, int minimum) { return room > 0 ? std::max(minimum, std::min(size, room)) : size; }

bool saved_place_usable(const WindowState& saved, const std::vector<Rect>& monitors) {
  return saved.position &&
         lies_on_a_monitor({saved.position->x, saved.position->y, saved.width, saved.height}, monitors);
}

}  // namespace

Point initial_position(const WindowState& saved, const std::vector<Rect>& monitors, const Rect& primary_area) {
  if (saved_place_usable(saved, monitors)) return *saved.position;
  return centred_in(primary_area, saved.width, saved.height);
}

Rect first_placement(const Rect& primary_area) {
  const WindowState defaults;
  // In a 1366 x 768 area the shares are 1092 and 614, so 1280 x 800 shrinks to 1092 x 614.
  const int width = fitted(defaults.width, primary_area.width * kFirstSharePercent / 100, kMinWidth);
  const int height = fitted(defaults.height, primary_area.height * kFirstSharePercent / 100, kMinHeight);
  const Point at = centred_in(primary_area, width, height);
  return {at.x, at.y, width, height};
}

Rect initial_placement(const WindowState& saved, const std::vector<Rect>& monitors, const Rect& primary_area) {
  if (saved_place_usable(saved, monitors)) return {saved.position->x, saved.position->y, saved.width, saved.height};
  const int width = fitted(saved.width, primary_area.width, kMinWidth);
  const int height = fitted(saved.height, primary_area.height, kMinHeight);
  const Point at = centred_in(primary_area, width, height);
  return {at.x, at.y, width, height};
}

}  // namespace lumora
