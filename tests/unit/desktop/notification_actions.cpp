// Which notification's actions reveal which saved file.
#include "desktop/notification_actions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumora::RevealableNotices;

// A successful take uses the notice up, which is why the second "default" for 7 finds nothing.
TEST(RevealableNotices, TheDefaultActionOfAKnownNoticeRevealsItsFileOnce) {
  RevealableNotices notices;
  notices.add(7, "file:///home/u/Downloads/song.mp3");
  notices.add(8, "file:///home/u/Downloads/other.mp3");
  notices.set_token(7, "token-7");

  // These refused calls come first on purpose: the take that succeeds after them shows that an
  // unrelated action or id does not use up the notice.
  EXPECT_FALSE(notices.take(7, "open"));     // another action
  EXPECT_FALSE(notices.take(9, "default"));  // not one of ours
  auto reveal = notices.take(7, "default");
  ASSERT_TRUE(reveal);
  EXPECT_EQ(reveal->file_uri, "file:///home/u/Downloads/song.mp3");
  EXPECT_EQ(reveal->activation_token, "token-7");
  EXPECT_FALSE(notices.take(7, "default"));

  // A notice for which no activation token arrived can still be revealed, just with an empty
  // token.
  reveal = notices.take(8, "default");
  ASSERT_TRUE(reveal);
  EXPECT_EQ(reveal->activation_token, "");
}

// Both action names draw on the same stored entry, so whichever comes first removes it for the
// other.
TEST(RevealableNotices, TheVisibleButtonRevealsLikeTheDefaultActionAndOnlyOnce) {
  RevealableNotices notices;
  notices.add(3, "file:///home/u/Downloads/song.mp3");
  auto reveal = notices.take(3, "reveal");
  ASSERT_TRUE(reveal);
  EXPECT_EQ(reveal->file_uri, "file:///home/u/Downloads/song.mp3");
  // A server that sends both for one click shows the file once.
  EXPECT_FALSE(notices.take(3, "default"));
}

// Adding an id again replaces the whole entry. The token goes along with the old file, since a
// token left from the earlier notice would be paired with the wrong click.
TEST(RevealableNotices, ClosedOrReusedIdsForgetTheOldFile) {
  RevealableNotices notices;
  notices.add(1, "file:///a");
  notices.closed(1);
  EXPECT_FALSE(notices.take(1, "default"));

  notices.add(2, "file:///old");
  notices.set_token(2, "stale");
  notices.add(2, "file:///new");
  auto reveal = notices.take(2, "default");
  ASSERT_TRUE(reveal);
  EXPECT_EQ(reveal->file_uri, "file:///new");
  EXPECT_EQ(reveal->activation_token, "");
}

// One notice more than the bound is added, so exactly one has to go. Ids 2 to kMaxOpen + 1 are the
// kMaxOpen that remain, and both ends of that range are checked.
TEST(RevealableNotices, ServersThatNeverCloseCannotGrowItPastItsBound) {
  RevealableNotices notices;
  for (std::uint32_t id = 1; id <= RevealableNotices::kMaxOpen + 1; ++id)
    notices.add(id, "file:///" + std::to_string(id));
  EXPECT_FALSE(notices.take(1, "default"));  // the oldest went
  EXPECT_TRUE(notices.take(2, "default"));
  EXPECT_TRUE(notices.take(RevealableNotices::kMaxOpen + 1, "default"));
}

}  // namespace
