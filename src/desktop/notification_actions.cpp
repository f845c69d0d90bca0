/*
 * Remembers which notification ids stand for a saved file. An entry is added once the id is known,
 * may receive a token, and leaves by take, by closed or by being the oldest past the limit.
 */
#include "desktop/notification_actions.h"

#include <algorithm>

namespace lumora {

void RevealableNotices::add(std::uint32_t id, std::string file_uri) {
  closed(id);  // a server may reuse an id once its notification is gone
  open_.push_back({id, {std::move(file_uri), {}}});
  // New entries go to the back, so the 65th pushes out the first.
  if (open_.size() > kMaxOpen) open_.pop_front();
}

void RevealableNotices::set_token(std::uint32_t id, std::string_view token) {
  for (auto& entry : open_)
    if (entry.id == id) entry.reveal.activation_token = token;
}

std::optional<Reveal> RevealableNotices::take(std::uint32_t id, std::string_view action) {
  // Another action leaves the entry in place for a later click.
  if (action != kDefaultAction && action != kRevealAction) return std::nullopt;
  auto it = std::find_if(open_.begin(), open_.end(), [id](const Entry& e) { return e.id == id; });
  if (it == open_.end()) return std::nullopt;
  Reveal reveal = std::move(it->reveal);
  open_.erase(it);
  return reveal;
}

void RevealableNotices::closed(std::uint32_t id) {
  std::erase_if(open_, [id](const Entry& e) { return e.id == id; });
}

}  // namespace lumora
