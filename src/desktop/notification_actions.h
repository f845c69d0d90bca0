// What the actions of our notifications do: the ones about a saved download
// show that file in the file manager.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The action key that a click on the notification itself invokes.
inline constexpr const char* kDefaultAction = "default";
// The same as a button: some servers (GNOME Shell) draw none for the
// default action, so a user would never see that the notice can do it.
inline constexpr const char* kRevealAction = "reveal";

struct Reveal {
  std::string file_uri;
  std::string activation_token;  // empty when the server sent none
};

// Pure: the notifications still on screen that can reveal a file, by the
// id the server gave them. Bounded: past kMaxOpen the oldest is forgotten,
// for servers that never say a notification closed.
class RevealableNotices {
 public:
  static constexpr std::size_t kMaxOpen = 64;

  void add(std::uint32_t id, std::string file_uri);
  // The server's activation token for the action about to be invoked.
  void set_token(std::uint32_t id, std::string_view token);
  // The file to reveal when action is the default or the reveal action of a
  // known notification; the notification is done with then.
  std::optional<Reveal> take(std::uint32_t id, std::string_view action);
  void closed(std::uint32_t id);

 private:
  struct Entry {
    std::uint32_t id;
    Reveal reveal;
  };
  std::deque<Entry> open_;
};

}  // namespace lumora
