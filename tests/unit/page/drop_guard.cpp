/*
 * Two tables pin how a drag's list of addresses becomes normalised URLs, and how a guard then
 * tells the load a drop causes from one the page or the user starts. The first compares parsed
 * lists; the second scripts offers, ends and loads and compares the verdict given for each load.
 * Every row gets a fresh guard and times counted from a fixed origin, so rows share no state and
 * none waits on a real clock.
 */
#include "page/drop_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Addresses = std::vector<std::string>;

// Lines may end in CRLF or a bare LF, and the last needs no ending. The http line is dropped for
// its unclosed bracket, while mailto stays because it parses without a host.
TEST(DroppedAddresses, ReadsAUriListAsWebKitWritesTheAddresses) {
  const struct {
    const char* name;
    const char* list;
    Addresses addresses;
  } cases[] = {
      {"one file", "file:///home/ana/m%C3%BAsica.html\r\n", {"file:///home/ana/m%C3%BAsica.html"}},
      {"a link, normalised", "HTTPS://Example.ORG/a/../b", {"https://example.org/b"}},
      {"comments and blank lines",
       "# from the file manager\r\n\r\nfile:///a\r\nfile:///b\n",
       {"file:///a", "file:///b"}},
      {"a space in a file name", "file:///tmp/a b.html", {"file:///tmp/a%20b.html"}},
      {"what is no URL is left out",
       "not a url\n/relative\nhttp://[::1\nmailto:ana@example.org",
       {"mailto:ana@example.org"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(dropped_addresses(c.list), c.addresses) << c.name;
}

struct Step {
  enum Kind { Offer, End, Load } kind;
  // Read for End and Load only. An Offer carries no time into the guard, so the 2s on a second
  // offer just helps the reader.
  std::chrono::milliseconds at;
  std::string href;  // offered or loaded
  PlainLoad plain = PlainLoad::Yes;
};

// Plays the steps; returns, for each load, whether it is the drop's.
std::vector<bool> play(const std::vector<Step>& steps) {
  DropGuard guard;
  const DropGuard::Clock::time_point t0{};
  std::vector<bool> refused;
  for (const auto& s : steps) {
    if (s.kind == Step::Offer) guard.offered({s.href});
    if (s.kind == Step::End) guard.ended(t0 + s.at);
    // Asking changes the guard: a true answer spends the drag's refusal, so loads at 1 s and 2 s
    // give true, then false. A load of another address spends nothing, hence {false, true} for
    // page, then file.
    if (s.kind == Step::Load) refused.push_back(guard.is_drop_load(s.href, s.plain, t0 + s.at));
  }
  return refused;
}

// Age counts from the end of the drag, not from the offer: with no End a load at 30 s is still
// refused, but one at 12 s after an End at 1 s passes.
TEST(DropGuard, RefusesOnlyTheLoadOfWhatWasDropped) {
  const std::string file = "file:///tmp/song.html";
  const std::string page = "http://127.0.0.1:47801/next";
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<bool> refused;
  } cases[] = {
      {"no drag, no refusal", {{Step::Load, 0ms, file}}, {false}},
      {"the load right after the drop",
       {{Step::Offer, 0ms, file}, {Step::End, 500ms, ""}, {Step::Load, 520ms, file}},
       {true}},
      {"while the drag is still over the view", {{Step::Offer, 0ms, file}, {Step::Load, 30s, file}}, {true}},
      {"one per drag: the page may load it later",
       {{Step::Offer, 0ms, file}, {Step::End, 1s, ""}, {Step::Load, 1s, file}, {Step::Load, 2s, file}},
       {true, false}},
      {"the page's own load of another address",
       {{Step::Offer, 0ms, file}, {Step::End, 1s, ""}, {Step::Load, 1s, page}, {Step::Load, 1s, file}},
       {false, true}},
      {"a link the user clicks is no drop",
       {{Step::Offer, 0ms, page}, {Step::End, 1s, ""}, {Step::Load, 2s, page, PlainLoad::No}},
       {false}},
      {"long after the drag", {{Step::Offer, 0ms, file}, {Step::End, 1s, ""}, {Step::Load, 12s, file}}, {false}},
      {"a new drag forgets the last one",
       {{Step::Offer, 0ms, file},
        {Step::End, 1s, ""},
        {Step::Offer, 2s, page},
        {Step::End, 3s, ""},
        {Step::Load, 3s, file},
        {Step::Load, 3s, page}},
       {false, true}},
      {"every address of one drag counts",
       {{Step::Offer, 0ms, file}, {Step::Offer, 0ms, page}, {Step::End, 1s, ""}, {Step::Load, 1s, page}},
       {true}},
  };
  for (const auto& c : cases) EXPECT_EQ(play(c.steps), c.refused) << c.name;
}

}  // namespace
}  // namespace lumora
