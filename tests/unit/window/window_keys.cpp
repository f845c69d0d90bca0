// Which key does what, whatever the keyboard layout.
#include "window/window_keys.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using lumora::Shortcut;
using namespace lumora;  // the KeyModifier bits

TEST(Shortcuts, EachKeyWithItsModifiers) {
  const struct {
    std::vector<uint32_t> keyvals;
    unsigned modifiers;
    Shortcut expected;
  } cases[] = {
      {{XK_q}, kControl, Shortcut::Quit},
      {{XK_Q}, kControl, Shortcut::Quit},  // Caps Lock on
      {{XK_w}, kControl, Shortcut::Close},
      {{XK_r}, kControl, Shortcut::Reload},
      {{XK_F5}, kNoModifier, Shortcut::Reload},
      {{XK_R}, kControl | kShift, Shortcut::ReloadBypassCache},
      {{XK_F11}, kNoModifier, Shortcut::ToggleFullscreen},
      {{XK_plus}, kControl | kShift, Shortcut::ZoomIn},  // US layout: plus needs Shift
      {{XK_plus}, kControl, Shortcut::ZoomIn},
      {{XK_equal}, kControl, Shortcut::ZoomIn},
      {{XK_KP_Add}, kControl, Shortcut::ZoomIn},
      {{XK_minus}, kControl, Shortcut::ZoomOut},
      {{XK_KP_Subtract}, kControl, Shortcut::ZoomOut},
      {{XK_0}, kControl, Shortcut::ZoomReset},
      {{XK_KP_0}, kControl, Shortcut::ZoomReset},
      // Not ours: the page keeps them.
      {{XK_q}, kNoModifier, Shortcut::None},
      {{XK_Q}, kShift, Shortcut::None},
      {{XK_Q}, kControl | kShift, Shortcut::None},
      {{XK_W}, kControl | kShift, Shortcut::None},
      {{XK_q}, kControl | kAlt, Shortcut::None},
      {{XK_q}, kControl | kSuper, Shortcut::None},
      {{XK_F5}, kControl, Shortcut::None},
      {{XK_F11}, kShift, Shortcut::None},
      {{XK_0}, kNoModifier, Shortcut::None},
      {{XK_c}, kControl, Shortcut::None},
      {{XK_v}, kControl, Shortcut::None},
      {{}, kControl, Shortcut::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (c.keyvals.empty() ? 0 : c.keyvals[0]) << " mods " << c.modifiers);
    EXPECT_EQ(lumora::shortcut_for(c.keyvals, c.modifiers), c.expected);
  }
}

TEST(Shortcuts, OtherLayoutsReachThroughThePhysicalKey) {
  const struct {
    std::vector<uint32_t> keyvals;  // the event's keyval, then the key's keysyms
    unsigned modifiers;
    Shortcut expected;
  } cases[] = {
      // Russian layout first, US second: the Q key types Cyrillic_shorti.
      {{XK_Cyrillic_shorti, XK_Cyrillic_shorti, XK_Cyrillic_SHORTI, XK_q, XK_Q}, kControl, Shortcut::Quit},
      {{XK_Cyrillic_ka, XK_Cyrillic_ka, XK_r}, kControl, Shortcut::Reload},
      // French layout: the 0 is the shifted level of the à key.
      {{XK_agrave, XK_agrave, XK_0}, kControl, Shortcut::ZoomReset},
      // The event's own keyval wins: on Dvorak the key that types q is Ctrl+Q.
      {{XK_q, XK_q, XK_Q}, kControl, Shortcut::Quit},
      {{XK_apostrophe, XK_apostrophe, XK_quotedbl}, kControl, Shortcut::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.keyvals[0]);
    EXPECT_EQ(lumora::shortcut_for(c.keyvals, c.modifiers), c.expected);
  }
}

}  // namespace
