#include "window/window_placement.h"

#include <algorithm>

namespace lumora {

Point centred_in(const Rect& area, int width, int height) {
  return {area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2)};
}

Point initial_position(const WindowState& saved, const std::vector<Rect>& monitors, const Rect& primary_area) {
  if (saved.position && lies_on_a_monitor({saved.position->x, saved.position->y, saved.width, saved.height}, monitors))
    return *saved.position;
  return centred_in(primary_area, saved.width, saved.height);
}

}  // namespace lumora
