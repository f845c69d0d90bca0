#include <gtest/gtest.h>

#include <set>

#include "page/downloads.h"

namespace lumora {
namespace {

TEST(Downloads, FolderIsTheXdgOneElseDownloadsAtHome) {
  EXPECT_EQ(download_folder("/home/ana/Baixados", "/home/ana"), "/home/ana/Baixados");
  EXPECT_EQ(download_folder("", "/home/ana"), "/home/ana/Downloads");
  EXPECT_EQ(download_folder("", "/home/ana/"), "/home/ana/Downloads");
}

TEST(Downloads, SuggestedNamesCannotLeaveTheFolder) {
  struct Case {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"song.mp3", "song.mp3"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir/sub/", "sub"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"/", "download"},
      {"a b (1).txt", "a b (1).txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.name) << c.suggested;
}

TEST(Downloads, ATakenNameGetsTheFirstFreeNumber) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    const char* chosen;
  } cases[] = {
      {"song.mp3", {}, "song.mp3"},
      {"song.mp3", {"song.mp3"}, "song (1).mp3"},
      {"song.mp3", {"song.mp3", "song (1).mp3", "song (2).mp3"}, "song (3).mp3"},
      {"song.mp3", {"song.mp3", "song (2).mp3"}, "song (1).mp3"},
      {"README", {"README"}, "README (1)"},
      {".hidden", {".hidden"}, ".hidden (1)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive (1).tar.gz"},
      {"a.b.c", {"a.b.c"}, "a.b (1).c"},
  };
  for (const auto& c : cases) {
    auto got = free_file_name(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; });
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.chosen) << c.name;
  }
  EXPECT_FALSE(free_file_name("x", [](const std::string&) { return true; }));
}

TEST(Downloads, ATransferCutShortIsAFailure) {
  EXPECT_EQ(finished_outcome(1000, 1000), DownloadOutcome::Saved);
  EXPECT_EQ(finished_outcome(0, 1000), DownloadOutcome::Saved);  // no length announced
  EXPECT_EQ(finished_outcome(1000, 999), DownloadOutcome::Failed);
  EXPECT_EQ(finished_outcome(1000, 0), DownloadOutcome::Failed);
}

TEST(Downloads, NoticeSaysWhereTheFileIs) {
  auto saved = download_notice(DownloadOutcome::Saved, "song (1).mp3", "/home/ana/Downloads");
  EXPECT_EQ(saved.summary, "Download concluído");
  EXPECT_EQ(saved.body, "“song (1).mp3” foi salvo em /home/ana/Downloads.");
  auto failed = download_notice(DownloadOutcome::Failed, "song.mp3", "/home/ana/Downloads");
  EXPECT_EQ(failed.summary, "Falha no download");
  EXPECT_EQ(failed.body, "Não deu pra baixar “song.mp3”.");
}

}  // namespace
}  // namespace lumora
