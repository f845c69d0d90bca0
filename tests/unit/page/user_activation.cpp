#include "page/user_activation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;
constexpr unsigned kReturn = 36, kShift = 50;

// A script of events, one letter each:
//   c  a click           R  Return goes down (again: the keyboard repeats it)
//   S  Shift goes down   r  Return comes up      f  the view loses the keyboard
//   w  a second passes   u  a use: does it get an activation?
//   g  a navigation with its document's gesture  n  one without
// The result is what each use and navigation got.
std::vector<bool> run(std::string_view events) {
  UserActivation activation;
  UserActivation::Clock::time_point now{};
  std::vector<bool> got;
  for (char e : events) {
    switch (e) {
      case 'c': activation.pressed(now); break;
      case 'R': activation.key_pressed(kReturn, false, now); break;
      case 'S': activation.key_pressed(kShift, true, now); break;
      case 'r': activation.key_released(kReturn); break;
      case 'f': activation.focus_lost(); break;
      case 'w': now += 1s; break;
      case 'u': got.push_back(activation.consume(now)); break;
      case 'g': got.push_back(activation.consume(Gesture::Yes, now)); break;
      case 'n': got.push_back(activation.consume(Gesture::No, now)); break;
      default: ADD_FAILURE() << "unknown event " << e;
    }
  }
  return got;
}

TEST(UserActivation, OnePressOneUse) {
  const struct {
    const char* name;
    const char* events;
    std::vector<bool> got;
  } cases[] = {
      {"nothing before any press", "ugn", {false, false, false}},
      {"a click gives one use", "cu", {true}},
      {"a burst from one click gets only the first", "cuuu", {true, false, false}},
      {"a new click gives the next", "cuucu", {true, false, true}},
      {"two presses before a use are still one", "ccuu", {true, false}},
      {"a navigation without its gesture gets none, nor spends it", "cng", {false, true}},
      {"within the five seconds", "cwwwwwu", {true}},
      {"not after them", "cwwwwwwu", {false}},
      {"a key press is one", "Ru", {true}},
      {"a held key is one press, not one per repeat", "RuRuRuRu", {true, false, false, false}},
      {"released and pressed again: a new one", "RurRu", {true, true}},
      {"a modifier alone is none", "Su", {false}},
      {"after the view lost the keyboard, the next press is new", "RufRu", {true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events), c.got) << c.name;
}

}  // namespace
}  // namespace lumora
