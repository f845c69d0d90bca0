// The tray's decisions: which action each menu item and icon event takes.
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumora::TrayAction;

TEST(TrayMenu, EachLabelLeadsToItsAction) {
  const struct {
    std::string_view label;
    TrayAction action;
  } expected[] = {
      {"Abrir o Lumora", TrayAction::ShowWindow},
      {"Tocar / Pausar", TrayAction::PageEventToggle},
      {"Próxima", TrayAction::PageEventNext},
      {"Sair", TrayAction::Quit},
  };
  // A missing or extra item fails here, before the loop can read past the end of the shorter list.
  ASSERT_EQ(std::size(expected), lumora::kTrayItems.size());
  for (size_t i = 0; i < lumora::kTrayItems.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lumora::kTrayItems[i].label, expected[i].label);
    EXPECT_EQ(lumora::menu_action(lumora::kTrayItems[i].id), expected[i].action);
  }
}

TEST(TrayMenu, IdsAreComparedExactly) {
  using namespace std::string_view_literals;
  // Case, spaces, a missing letter and an extra one each make an id unknown. The sv literal
  // carries its zero byte into the view, so that case has length five and tests more than the text
  // quit.
  const struct {
    std::string_view id;
    TrayAction action;
  } cases[] = {
      {"open", TrayAction::ShowWindow},
      {"toggle", TrayAction::PageEventToggle},
      {"next", TrayAction::PageEventNext},
      {"quit", TrayAction::Quit},
      {"Open", TrayAction::None},
      {"QUIT", TrayAction::None},
      {" quit", TrayAction::None},
      {"quit ", TrayAction::None},
      {"quit\0"sv, TrayAction::None},
      {"qui", TrayAction::None},
      {"nextt", TrayAction::None},
      {"Sair", TrayAction::None},
      {"", TrayAction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    EXPECT_EQ(lumora::menu_action(c.id), c.action);
  }
}

// The library exports its item under the id with every byte that is not an
// ASCII letter or digit made '_'; the registration workaround calls that path.
TEST(IndicatorObjectPath, MapsTheIdAsTheLibraryDoes) {
  // The mapping works on bytes, not characters: the ú is the two bytes c3 ba in UTF-8, so it
  // becomes two underscores. The hyphen, dot and space become one each, and the digit in Tray2
  // stays. An empty id leaves the prefix with its final slash.
  const struct {
    std::string_view id, path;
  } cases[] = {
      {"lumora-tray", "/org/ayatana/NotificationItem/lumora_tray"},
      {"Tray2", "/org/ayatana/NotificationItem/Tray2"},
      {"a.b c", "/org/ayatana/NotificationItem/a_b_c"},
      {"m\xc3\xbasica", "/org/ayatana/NotificationItem/m__sica"},
      {"", "/org/ayatana/NotificationItem/"},
  };
  // The path has to match the exported one exactly, since a D-Bus call to any other path doesn't
  // reach the item.
  for (const auto& c : cases) EXPECT_EQ(lumora::indicator_object_path(c.id), c.path) << c.id;
}

}  // namespace
