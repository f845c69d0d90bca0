#include <gtest/gtest.h>

#include "page/navigation_trigger.h"

namespace lumora {
namespace {

struct TriggerCase {
  const char* name;
  Gesture gesture;
  Redirect redirect;
  const char* target;
  const char* shown;
  NavigationTrigger expected;
};

using enum NavigationTrigger;
const TriggerCase kCases[] = {
    {"click in any frame", Gesture::Yes, Redirect::No, "https://x.example/", "https://lumora.example/", UserGesture},
    {"click that redirects", Gesture::Yes, Redirect::Yes, "https://x.example/", "https://x.example/", UserGesture},
    {"top load redirected out", Gesture::No, Redirect::Yes, "https://x.example/", "https://x.example/",
     MainFrameRedirect},
    // A frame's redirect leaves the shown URI alone.
    {"frame redirected out", Gesture::No, Redirect::Yes, "https://x.example/", "https://lumora.example/", Script},
    // Without a redirect an equal URI proves nothing: a frame may target the shown page.
    {"script to the shown URI", Gesture::No, Redirect::No, "https://x.example/", "https://x.example/", Script},
    {"script, nothing shown yet", Gesture::No, Redirect::Yes, "", "", Script},
    {"script or frame", Gesture::No, Redirect::No, "mailto:a@b.example", "https://lumora.example/", Script},
};

TEST(NavigationTrigger, ClassifiesAndOnlyScriptsStayInside) {
  for (const auto& c : kCases) {
    auto got = classify_trigger(c.gesture, c.redirect, c.target, c.shown);
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(may_open_externally(got), c.expected != Script) << c.name;
  }
}

}  // namespace
}  // namespace lumora
