// Which key does what, whatever the keyboard layout.
#include "shortcuts.h"

#include <gdk/gdkkeysyms.h>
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
      {{GDK_KEY_q}, kControl, Shortcut::Quit},
      {{GDK_KEY_Q}, kControl, Shortcut::Quit},  // Caps Lock on
      {{GDK_KEY_w}, kControl, Shortcut::Close},
      {{GDK_KEY_r}, kControl, Shortcut::Reload},
      {{GDK_KEY_F5}, kNoModifier, Shortcut::Reload},
      {{GDK_KEY_R}, kControl | kShift, Shortcut::ReloadBypassCache},
      {{GDK_KEY_F11}, kNoModifier, Shortcut::ToggleFullscreen},
      {{GDK_KEY_plus}, kControl | kShift, Shortcut::ZoomIn},  // US layout: plus needs Shift
      {{GDK_KEY_plus}, kControl, Shortcut::ZoomIn},
      {{GDK_KEY_equal}, kControl, Shortcut::ZoomIn},
      {{GDK_KEY_KP_Add}, kControl, Shortcut::ZoomIn},
      {{GDK_KEY_minus}, kControl, Shortcut::ZoomOut},
      {{GDK_KEY_KP_Subtract}, kControl, Shortcut::ZoomOut},
      {{GDK_KEY_0}, kControl, Shortcut::ZoomReset},
      {{GDK_KEY_KP_0}, kControl, Shortcut::ZoomReset},
      // Not ours: the page keeps them.
      {{GDK_KEY_q}, kNoModifier, Shortcut::None},
      {{GDK_KEY_Q}, kShift, Shortcut::None},
      {{GDK_KEY_Q}, kControl | kShift, Shortcut::None},
      {{GDK_KEY_W}, kControl | kShift, Shortcut::None},
      {{GDK_KEY_q}, kControl | kAlt, Shortcut::None},
      {{GDK_KEY_q}, kControl | kSuper, Shortcut::None},
      {{GDK_KEY_F5}, kControl, Shortcut::None},
      {{GDK_KEY_F11}, kShift, Shortcut::None},
      {{GDK_KEY_0}, kNoModifier, Shortcut::None},
      {{GDK_KEY_c}, kControl, Shortcut::None},
      {{GDK_KEY_v}, kControl, Shortcut::None},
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
      {{GDK_KEY_Cyrillic_shorti, GDK_KEY_Cyrillic_shorti, GDK_KEY_Cyrillic_SHORTI, GDK_KEY_q, GDK_KEY_Q}, kControl,
       Shortcut::Quit},
      {{GDK_KEY_Cyrillic_ka, GDK_KEY_Cyrillic_ka, GDK_KEY_r}, kControl, Shortcut::Reload},
      // French layout: the 0 is the shifted level of the à key.
      {{GDK_KEY_agrave, GDK_KEY_agrave, GDK_KEY_0}, kControl, Shortcut::ZoomReset},
      // The event's own keyval wins: on Dvorak the key that types q is Ctrl+Q.
      {{GDK_KEY_q, GDK_KEY_q, GDK_KEY_Q}, kControl, Shortcut::Quit},
      {{GDK_KEY_apostrophe, GDK_KEY_apostrophe, GDK_KEY_quotedbl}, kControl, Shortcut::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.keyvals[0]);
    EXPECT_EQ(lumora::shortcut_for(c.keyvals, c.modifiers), c.expected);
  }
}

}  // namespace
