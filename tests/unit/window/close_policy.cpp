// A close request hides the window only while a tray can bring it back.
#include "window/close_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(ClosePolicy, HidesOnlyWhileSomeTrayIsThere) {
  using lumora::CloseAction;
  using lumora::TrayPresence;
  EXPECT_EQ(lumora::decide_close(TrayPresence::Absent, TrayPresence::Absent), CloseAction::Quit);
  EXPECT_EQ(lumora::decide_close(TrayPresence::Present, TrayPresence::Absent), CloseAction::Hide);
  EXPECT_EQ(lumora::decide_close(TrayPresence::Absent, TrayPresence::Present), CloseAction::Hide);
  EXPECT_EQ(lumora::decide_close(TrayPresence::Present, TrayPresence::Present), CloseAction::Hide);
  EXPECT_EQ(lumora::system_tray_selection(0), "_NET_SYSTEM_TRAY_S0");
  EXPECT_EQ(lumora::system_tray_selection(2), "_NET_SYSTEM_TRAY_S2");
}

}  // namespace
