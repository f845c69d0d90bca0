// The tray's decisions: which action each menu item and icon event takes.
#include "tray.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app.h"
#include "presence/presence.h"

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
  // Stops here if the lengths differ, as the loop uses one index for both lists. Sharing the index
  // also fixes the order of the menu.
  ASSERT_EQ(std::size(expected), lumora::kTrayItems.size());
  for (size_t i = 0; i < lumora::kTrayItems.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lumora::kTrayItems[i].label, expected[i].label);
    EXPECT_EQ(lumora::menu_action(lumora::kTrayItems[i].id), expected[i].action);
  }
}

TEST(TrayMenu, IdsAreComparedExactly) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero byte, giving a view of five characters. Without it the view would
  // end at the zero and equal the valid id quit. The label Sair is refused because only ids are
  // looked up.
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

TEST(TrayIcon, OnlyAReleasedLeftClickShowsTheWindow) {
  using lumora::ButtonState;
  using lumora::IconEventKind;
  using lumora::MouseButton;
  // Goes through all 30 combinations of kind, button and state; exactly one may show the window. A
  // double click is a kind of its own and gives no action, even with the left button released.
  for (auto kind : {IconEventKind::Click, IconEventKind::DoubleClick, IconEventKind::Enter, IconEventKind::Move,
                    IconEventKind::Leave})
    for (auto button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
      for (auto state : {ButtonState::Up, ButtonState::Down}) {
        SCOPED_TRACE(testing::Message() << int(kind) << " " << int(button) << " " << int(state));
        const bool shows = kind == IconEventKind::Click && button == MouseButton::Left && state == ButtonState::Up;
        EXPECT_EQ(lumora::icon_action({kind, button, state}), shows ? TrayAction::ShowWindow : TrayAction::None);
      }
}

// The actions as the menu runs them, on an application that has no window
// yet and a presence queue the test reads.
class TrayActions : public testing::Test {
 protected:
  // The presence gets the same queue the test holds, so whatever an action sends through the
  // application can be popped here.
  TrayActions() : app_(lumora::build_shell_config(), 1, argv_) {
    app_.set_presence(std::make_shared<lumora::Presence>(queue_));
  }
  // The next request on the queue, if one is already there.
  std::optional<lumora::PresenceRequest> queued() {
    // A wait of zero seconds returns at once, so an empty queue doesn't hang the test. Anything
    // popped that isn't a request becomes nullopt.
    auto got = queue_->pop(std::chrono::seconds(0));
    if (auto* r = std::get_if<lumora::PresenceRequest>(&got)) return *r;
    return std::nullopt;
  }
  // Six letters and the closing zero. The application takes an argument list like main's: writable
  // text, ended by a null pointer.
  char name_[7] = "lumora";
  char* argv_[2] = {name_, nullptr};
  // Members are built in the order they are declared, so the arguments and the queue must stay
  // above app_, whose construction and setup use them. They also outlive it, since destruction
  // runs the other way.
  std::shared_ptr<lumora::RequestQueue> queue_ = std::make_shared<lumora::RequestQueue>();
  lumora::App app_;
};

TEST_F(TrayActions, WithoutAWindowShowingAndPageEventsDoNothing) {
  for (auto action : {TrayAction::ShowWindow, TrayAction::PageEventToggle, TrayAction::PageEventNext,
                      TrayAction::None})
    lumora::perform(app_, action);
  EXPECT_FALSE(queued());
}

TEST_F(TrayActions, QuitEnqueuesAClearThenExitsWithStatus0) {
  // The block runs in a child process, so the exit doesn't end the test program. Status 3 means
  // the clear wasn't queued when perform returned, and 4 that the loop had nothing left to do
  // without exiting. The loop never blocks, because FALSE makes each iteration return when no
  // event is ready.
  EXPECT_EXIT(
      {
        lumora::perform(app_, TrayAction::Quit);
        // The clear is queued by the time quit returns; the exit comes from the loop.
        if (queued() != lumora::PresenceRequest::clear()) _exit(3);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        _exit(4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
