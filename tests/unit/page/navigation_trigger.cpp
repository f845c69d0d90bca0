#include "page/navigation_trigger.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora {
namespace {

// A script of events: 'i' a user's input, 'g' a navigation with the
// gesture, 's' one without; the result is which navigations hand over.
std::vector<bool> run(std::string_view events) {
  Activations activations;
  std::vector<bool> handed;
  for (char e : events) {
    if (e == 'i')
      activations.user_input();
    else
      handed.push_back(activations.take(e == 'g' ? Gesture::Yes : Gesture::No));
  }
  return handed;
}

TEST(Activations, OneHandOffPerUserActivation) {
  const struct {
    const char* name;
    const char* events;
    std::vector<bool> handed;
  } cases[] = {
      {"nothing before any input", "gs", {false, false}},
      {"a click hands over one", "ig", {true}},
      {"a burst from one click hands over only the first", "iggg", {true, false, false}},
      {"a new click hands over the next", "iggig", {true, false, true}},
      {"two presses before a hand-off are still one", "iigg", {true, false}},
      {"a script never hands over, nor spends the activation", "isg", {false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events), c.handed) << c.name;
}

}  // namespace
}  // namespace lumora
