/*
 * Checks which folders are watched for Discord's socket and which names appearing in them matter.
 * socket_watch_folders gets a base folder and a function that says whether a path exists, so the
 * tests describe a disk with a set of paths. may_bring_socket then judges a bare name, without its
 * folder.
 */
#include "presence/socket_watch.h"

#include <gtest/gtest.h>

#include <set>

namespace lumora::discord {
namespace {

TEST(SocketWatch, WatchesEachSocketFolderOrWhereItWillAppear) {
  struct Case {
    const char* name;
    std::set<std::string> existing;
    std::vector<std::string> watched;
  } cases[] = {
      {"only the runtime folder", {"/run/u"}, {"/run/u"}},
      {"every client's folder",
       {"/run/u", "/run/u/app", "/run/u/app/com.discordapp.Discord", "/run/u/snap.discord-canary",
        "/run/u/snap.discord"},
       {"/run/u", "/run/u/app/com.discordapp.Discord", "/run/u/snap.discord-canary", "/run/u/snap.discord"}},
      {"the sandbox folder without the client's yet", {"/run/u", "/run/u/app"}, {"/run/u", "/run/u/app"}},
  };
  for (const auto& c : cases) {
    auto exists = [&](const std::string& p) { return c.existing.contains(p); };
    // The vectors compare element by element, so order counts too. With /run/u/app present but no
    // client folder in it, app itself is watched; once the client's folder exists, it takes app's
    // place.
    EXPECT_EQ(socket_watch_folders("/run/u", exists), c.watched) << c.name;
  }
  // No base: the working folder, as for the candidates.
  EXPECT_EQ(socket_watch_folders("", [](const std::string&) { return false; }), std::vector<std::string>{""});
}

TEST(SocketWatch, OnlySocketsAndTheirFoldersCount) {
  for (const char* name :
       {"discord-ipc-0", "discord-ipc-9", "app", "com.discordapp.Discord", "snap.discord-canary", "snap.discord"})
    EXPECT_TRUE(may_bring_socket(name)) << name;
  // The number is a single digit, so 10 is refused, as are the bare prefix and a letter.
  for (const char* name : {"discord-ipc-", "discord-ipc-10", "discord-ipc-a", "pulse", "bus", "snap", "discord"})
    EXPECT_FALSE(may_bring_socket(name)) << name;
}

}  // namespace
}  // namespace lumora::discord
