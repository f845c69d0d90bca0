// The tray's actions as the menu runs them, on a real application object.
#include "tray/tray_gtk.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/app_gtk.h"
#include "presence/presence.h"

namespace {

using lumora::TrayAction;

// The actions as the menu runs them, on an application that has no window
// yet and a presence queue the test reads.
class TrayActions : public testing::Test {
 protected:
  TrayActions() : app_(lumora::build_shell_config(), 1, argv_) {
    app_.set_presence(std::make_shared<lumora::Presence>(queue_));
  }
  // The next request on the queue, if one is already there.
  std::optional<lumora::PresenceRequest> queued() {
    auto got = queue_->pop(std::chrono::seconds(0));
    if (auto* r = std::get_if<lumora::PresenceRequest>(&got)) return *r;
    return std::nullopt;
  }
  char name_[7] = "lumora";
  char* argv_[2] = {name_, nullptr};
  std::shared_ptr<lumora::RequestQueue> queue_ = std::make_shared<lumora::RequestQueue>();
  lumora::App app_;
};

TEST_F(TrayActions, WithoutAWindowShowingAndPageEventsDoNothing) {
  for (auto action : {TrayAction::ShowWindow, TrayAction::PageEventToggle, TrayAction::PageEventNext, TrayAction::None})
    lumora::run_tray_action(app_, action);
  EXPECT_FALSE(queued());
}

TEST_F(TrayActions, QuitEnqueuesAClearThenExitsWithStatus0) {
  EXPECT_EXIT(
      {
        lumora::run_tray_action(app_, TrayAction::Quit);
        // The clear is queued by the time quit returns; the exit comes from the loop.
        if (queued() != lumora::PresenceRequest::clear()) _exit(3);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        _exit(4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
