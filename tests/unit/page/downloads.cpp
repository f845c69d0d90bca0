/*
 * Checks how a download is allowed, named, judged and announced. The functions take plain values,
 * such as a predicate for taken names or a time point, so the cases need no disk, network or
 * waiting. DownloadGate is the part with state: run_gate plays presses and downloads through one
 * gate and one UserActivation, and the order and times of the events decide the verdicts.
 * download_initiator yields the Initiator value that the gate's decision takes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "page/downloads.h"

namespace lumora {
namespace {

TEST(Downloads, FolderIsTheXdgOneElseDownloadsAtHome) {
  EXPECT_EQ(download_folder("/home/ana/Baixados", "/home/ana"), "/home/ana/Baixados");
  EXPECT_EQ(download_folder("", "/home/ana"), "/home/ana/Downloads");
  EXPECT_EQ(download_folder("", "/home/ana/"), "/home/ana/Downloads");
}

// Just the last path component is kept, after trailing slashes are dropped: "dir/sub/" gives
// "sub". Where nothing usable remains, as with ".." or "/", the name is "download".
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

// The number goes before the extension, and ".tar.gz" counts as one extension while "a.b.c" is
// split at its last dot. A leading dot starts no extension, so ".hidden" becomes ".hidden (1)".
// The lowest free number is taken, even below a taken one.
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
  // With every name taken the search must end with no name instead of running forever.
  EXPECT_FALSE(free_file_name("x", [](const std::string&) { return true; }));
}

// The arguments are the announced and the received length. An announced length of 0 means unknown,
// so there is nothing to fall short of.
TEST(Downloads, ATransferCutShortIsAFailure) {
  EXPECT_EQ(finished_outcome(1000, 1000), DownloadOutcome::Saved);
  EXPECT_EQ(finished_outcome(0, 1000), DownloadOutcome::Saved);  // no length announced
  EXPECT_EQ(finished_outcome(1000, 999), DownloadOutcome::Failed);
  EXPECT_EQ(finished_outcome(1000, 0), DownloadOutcome::Failed);
}

// Notification bodies may be read as markup, so the file name and the folder are both escaped:
// "M&M" becomes "M&amp;M".
TEST(Downloads, NoticeSaysWhereTheFileIs) {
  auto saved = download_notice(DownloadOutcome::Saved, "song (1).mp3", "/home/ana/Downloads");
  EXPECT_EQ(saved.summary, "Download concluído");
  EXPECT_EQ(saved.body, "“song (1).mp3” foi salvo em /home/ana/Downloads.");
  auto failed = download_notice(DownloadOutcome::Failed, "song.mp3", "/home/ana/Downloads");
  EXPECT_EQ(failed.summary, "Falha no download");
  EXPECT_EQ(failed.body, "Não deu pra baixar “song.mp3”.");
  // The server chose the name: it reaches the desktop as plain text.
  auto marked = download_notice(DownloadOutcome::Saved, "<a href=\"x\">R&B</a>.mp3", "/home/ana/M&M");
  EXPECT_EQ(marked.body, "“&lt;a href=&quot;x&quot;&gt;R&amp;B&lt;/a&gt;.mp3” foi salvo em /home/ana/M&amp;M.");
}

using namespace std::chrono_literals;

// A script of events: {'u', t} a press at t seconds; {'S'|'s'|'o'|'?', t} a
// download at t: S of the service with its document's gesture, s of the
// service without one, o of another origin (with the gesture), ? of an
// unknown initiator (with the gesture). The result is each download's verdict.
std::vector<DownloadGate::Verdict> run_gate(std::vector<std::pair<char, int>> events) {
  // Both objects are new for each script, so no press or count carries over between cases.
  DownloadGate gate;
  UserActivation activation;
  const DownloadGate::Clock::time_point t0{};
  std::vector<DownloadGate::Verdict> verdicts;
  for (auto [what, at] : events) {
    const auto now = t0 + std::chrono::seconds(at);
    if (what == 'u') {
      activation.pressed(now);
      // A press yields no verdict, so the result has one entry per download, not per event.
      continue;
    }
    const Initiator from = what == 'o' ? Initiator::Other : what == '?' ? Initiator::Unknown : Initiator::Service;
    verdicts.push_back(gate.decide(from, what == 's' ? Gesture::No : Gesture::Yes, activation, now));
  }
  return verdicts;
}

// A press allows one download, and it is gone by 6 s. An unknown initiator spends the press,
// another origin does not. Automatic downloads are limited to three within a sliding 60 s: after
// 0, 1 and 2, the one at 59 is too many, but at 60 the first has dropped out. At 61 the second has
// too, which makes room for one more and not for two. A download with a press passes even when the
// limit is reached.
TEST(DownloadGate, TheServicesDocumentsOnlyOnePerPressOrAFewAlone) {
  using enum DownloadGate::Verdict;
  const struct {
    const char* name;
    std::vector<std::pair<char, int>> events;
    std::vector<DownloadGate::Verdict> verdicts;
  } cases[] = {
      {"a click in the service", {{'u', 0}, {'S', 0}}, {User}},
      {"one click, one download; a held key is one click",
       {{'u', 0}, {'S', 0}, {'S', 0}, {'S', 1}},
       {User, NoActivation, NoActivation}},
      {"a click goes stale", {{'u', 0}, {'S', 6}}, {NoActivation}},
      {"another origin alone", {{'o', 0}}, {NotFromTheService}},
      {"another origin while the user types into the service",
       {{'u', 0}, {'o', 0}, {'u', 1}, {'o', 1}},
       {NotFromTheService, NotFromTheService}},
      {"another origin does not spend the service's press", {{'u', 0}, {'o', 0}, {'S', 0}}, {NotFromTheService, User}},
      {"an unknown initiator needs the press",
       {{'?', 0}, {'u', 1}, {'?', 1}, {'?', 1}},
       {NotFromTheService, User, NotFromTheService}},
      {"the service alone: three a minute",
       {{'s', 0}, {'s', 1}, {'s', 2}, {'s', 3}, {'s', 59}},
       {Automatic, Automatic, Automatic, TooMany, TooMany}},
      {"the service alone: a minute later, again",
       {{'s', 0}, {'s', 1}, {'s', 2}, {'s', 60}, {'s', 61}, {'s', 61}},
       {Automatic, Automatic, Automatic, Automatic, Automatic, TooMany}},
      {"a click beyond the limit still saves",
       {{'s', 0}, {'s', 0}, {'s', 0}, {'u', 1}, {'S', 1}, {'s', 1}},
       {Automatic, Automatic, Automatic, User, TooMany}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_gate(c.events), c.verdicts) << c.name;
}

// The referer decides when there is one, even against the origin inside a blob: URL. With no
// referer, that inner origin decides. A plain https target without a referer stays Unknown even on
// the service's own host, since it tells where the download goes and not who started it.
TEST(DownloadGate, TheInitiatorIsWhatThePageCannotForge) {
  const auto service = *Origin::parse("https://lumora.example");
  const struct {
    const char* referer;
    const char* url;
    Initiator from;
  } cases[] = {
      {"https://lumora.example/player", "https://cdn.example/song.mp3", Initiator::Service},
      {"https://LUMORA.example:443/", "https://lumora.example/a", Initiator::Service},
      {"https://ads.example/frame.html", "https://lumora.example/a", Initiator::Other},
      {"https://lumora.example.ads.example/", "https://lumora.example/a", Initiator::Other},
      {"", "blob:https://lumora.example/5f1c", Initiator::Service},
      {"", "blob:https://ads.example/5f1c", Initiator::Other},
      {"https://ads.example/", "blob:https://lumora.example/5f1c", Initiator::Other},
      {"", "data:text/plain,hi", Initiator::Unknown},
      {"", "https://lumora.example/a", Initiator::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_initiator(c.referer, c.url, service), c.from) << c.referer << " " << c.url;
}

// Just the word before the semicolon counts, without regard to case or surrounding spaces. It has
// to match as a whole, so "attachments" does not force a download.
TEST(Downloads, AResponseIsSavedWhenNotShownOrAskedToBe) {
  const struct {
    bool shown;
    const char* disposition;
    bool download;
  } cases[] = {
      {true, "", false},
      {false, "", true},
      {true, "attachment", true},
      {true, "Attachment; filename=\"a.bin\"", true},
      {true, "  attachment ;filename=a", true},
      {true, "inline; filename=a.pdf", false},
      {true, "attachments", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(response_is_download(c.shown, c.disposition), c.download) << c.shown << " " << c.disposition;
}

}  // namespace
}  // namespace lumora
