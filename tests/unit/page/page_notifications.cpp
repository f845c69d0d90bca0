/*
 * Follows a page's notification from its text to the decision to send it. Title and body are cut
 * to a number of characters and then escaped, and the page's address is sorted into a source. The
 * gate weighs that source and the time against two bounds: a rate kept for each source and a
 * number of unanswered notices shared by all of them. A Send therefore has to be paired with
 * answered(), or the shared bound fills up. Times are passed in, so periods go by without waiting.
 */
#include "page/page_notifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// An entity already in the text is escaped again, &amp; becoming &amp;amp;, so the desktop shows
// the characters the page wrote rather than reading them as markup.
TEST(PageNotice, TitleAndBodyReachTheDesktopAsPlainText) {
  const struct {
    const char* text;
    const char* sent;
  } cases[] = {
      {"Tocando agora", "Tocando agora"},
      {"<a href=\"https://evil.example/\">Clique</a>",
       "&lt;a href=&quot;https://evil.example/&quot;&gt;Clique&lt;/a&gt;"},
      {"<b>negrito</b> <i>e</i> <u>sublinhado</u>",
       "&lt;b&gt;negrito&lt;/b&gt; &lt;i&gt;e&lt;/i&gt; &lt;u&gt;sublinhado&lt;/u&gt;"},
      {"Rock & Roll &amp; cia", "Rock &amp; Roll &amp;amp; cia"},
      {"d'água", "d&apos;água"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const DesktopNotice notice = page_notice(c.text, c.text);
    EXPECT_EQ(notice.summary, c.sent) << c.text;
    EXPECT_EQ(notice.body, c.sent) << c.text;
  }
  // A title and a body stay apart.
  const DesktopNotice both = page_notice("<t>", "<b>");
  EXPECT_EQ(both.summary, "&lt;t&gt;");
  EXPECT_EQ(both.body, "&lt;b&gt;");
}

// Counts copies of part, not bytes: 100 copies of a two-byte letter make 200 bytes but 100
// characters.
std::string repeated(std::string_view part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// The ellipsis counts towards the bound: "Faixas" at 5 keeps four letters and adds it. A bound of
// 0 has no room even for that, so the result is empty.
TEST(PageNotice, TextIsCutOnACharacterWithAnEllipsis) {
  const struct {
    const char* name;
    std::string text;
    std::size_t max;
    std::string cut;
  } cases[] = {
      {"shorter", "Faixa", 10, "Faixa"},
      {"exactly the bound", "Faixa", 5, "Faixa"},
      {"one over", "Faixas", 5, "Faix…"},
      {"empty", "", 3, ""},
      {"nothing allowed", "Faixa", 0, ""},
      {"room for the ellipsis alone", "Faixa", 1, "…"},
      // Characters, not bytes: two-, three- and four-byte ones are kept whole.
      {"two-byte characters", "ãããã", 3, "ãã…"},
      {"three-byte characters", "€€€", 3, "€€€"},
      {"four-byte characters", "🎵🎵🎵🎵", 3, "🎵🎵…"},
      {"mixed", "a🎵ção", 4, "a🎵ç…"},
      // Not UTF-8: stray continuation bytes still count, four to a character at most.
      {"a run of continuation bytes", std::string(40, '\x80'), 3, std::string(8, '\x80') + "…"},
      {"a lead byte cut off", "ab\xC3", 2, "a…"},
  };
  // In the row of 40 continuation bytes, four make one character, so a bound of 3 keeps two
  // characters, 8 bytes, before the ellipsis. A lone lead byte counts as a character too, which
  // puts "ab" plus one over a bound of 2.
  for (const auto& c : cases) EXPECT_EQ(cut_to_characters(c.text, c.max), c.cut) << c.name;
}

TEST(PageNotice, TitleAndBodyKeepTheirBounds) {
  const DesktopNotice huge = page_notice(repeated("ã", 100'000), repeated("x", 100'000));
  EXPECT_EQ(huge.summary, repeated("ã", kMaxTitleChars - 1) + "…");
  EXPECT_EQ(huge.body, repeated("x", kMaxBodyChars - 1) + "…");
  // At the bound, nothing is cut.
  const DesktopNotice full = page_notice(repeated("t", kMaxTitleChars), repeated("b", kMaxBodyChars));
  EXPECT_EQ(full.summary, repeated("t", kMaxTitleChars));
  EXPECT_EQ(full.body, repeated("b", kMaxBodyChars));
  // Cut before it is escaped: an entity is whole, and counts as the one character it shows.
  const DesktopNotice entity = page_notice(repeated("a", kMaxTitleChars - 2) + "&&&", "");
  // The input is one over the bound: kMaxTitleChars - 2 letters and three ampersands. The cut
  // keeps kMaxTitleChars - 1 characters, so one ampersand is left to escape. Escaping first could
  // let the cut fall inside an entity.
  EXPECT_EQ(entity.summary, repeated("a", kMaxTitleChars - 2) + "&amp;…");
}

TEST(PageNotice, TheSourceIsThePageTheWindowShows) {
  const auto service = Origin::parse("https://lumora.example");
  ASSERT_TRUE(service);
  const struct {
    const char* uri;
    NoticeSource source;
  } cases[] = {
      {"https://lumora.example/tocando", NoticeSource::Service},
      {"https://LUMORA.example:443/a?b#c", NoticeSource::Service},
      {"lumora-app://localhost/index.html", NoticeSource::Local},
      {"lumora-app://localhost", NoticeSource::Local},
      {"http://lumora.example/", NoticeSource::Other},
      {"https://lumora.example:8443/", NoticeSource::Other},
      {"https://evil.lumora.example/", NoticeSource::Other},
      {"lumora-app://localhost:1/index.html", NoticeSource::Other},
      {"lumora-app://other/index.html", NoticeSource::Other},
      {"http://localhost/", NoticeSource::Other},
      {"about:blank", NoticeSource::Other},
      {"", NoticeSource::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_source(c.uri, *service), c.source) << c.uri;
}

using Verdict = PageNoticeGate::Verdict;
const auto t0 = PageNoticeGate::Clock::time_point{} + 1000s;

// Asks count times at one instant and answers each Send at once. Nothing is left waiting, so only
// the rate can refuse.
std::vector<Verdict> verdicts(PageNoticeGate& gate, NoticeSource source, std::size_t count,
                              PageNoticeGate::Clock::time_point at) {
  std::vector<Verdict> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(gate.decide(source, at).verdict);
    if (out.back() == Verdict::Send) gate.answered();
  }
  return out;
}

TEST(PageNoticeGate, EachSourceSendsFewWithinThePeriod) {
  PageNoticeGate gate;
  constexpr auto kLimit = PageNoticeGate::kRateLimit;
  auto burst = verdicts(gate, NoticeSource::Service, 2000, t0);
  EXPECT_EQ(std::count(burst.begin(), burst.end(), Verdict::Send), kLimit);
  EXPECT_EQ(std::count(burst.begin(), burst.end(), Verdict::TooMany), 2000 - kLimit);
  // The others keep their own share.
  EXPECT_EQ(verdicts(gate, NoticeSource::Local, kLimit, t0), std::vector(kLimit, Verdict::Send));
  EXPECT_EQ(verdicts(gate, NoticeSource::Other, kLimit, t0), std::vector(kLimit, Verdict::Send));
  // Not before the period has passed since the first sent.
  EXPECT_EQ(gate.decide(NoticeSource::Service, t0 + PageNoticeGate::kRatePeriod - 1ms).verdict, Verdict::TooMany);
  // Refused requests do not use up the rate: 1995 drops at t0 and one a millisecond before the
  // period's end still leave the full limit here. The period ends exactly at kRatePeriod, not
  // after it.
  auto later = verdicts(gate, NoticeSource::Service, 2000, t0 + PageNoticeGate::kRatePeriod);
  EXPECT_EQ(std::count(later.begin(), later.end(), Verdict::Send), kLimit);
}

TEST(PageNoticeGate, FewWaitForTheServiceAtOnce) {
  PageNoticeGate gate;
  // Sources and periods apart, none answered: the waiting bound holds them all.
  std::size_t sent = 0;
  // Four periods of three sources at five each make 60 requests, none of them over its source's
  // rate, so any refusal comes from the waiting bound.
  for (int period = 0; period < 4; ++period)
    for (auto source : {NoticeSource::Service, NoticeSource::Local, NoticeSource::Other})
      for (std::size_t i = 0; i < PageNoticeGate::kRateLimit; ++i)
        sent += gate.decide(source, t0 + period * PageNoticeGate::kRatePeriod).verdict == Verdict::Send;
  EXPECT_EQ(sent, PageNoticeGate::kMaxWaiting);
  // Time alone frees no place: ten periods on, the unanswered notices still count. One answered()
  // then lets exactly one more through.
  const auto much_later = t0 + 10 * PageNoticeGate::kRatePeriod;
  EXPECT_EQ(gate.decide(NoticeSource::Service, much_later).verdict, Verdict::TooManyWaiting);
  // An answer, or a failed call, makes room for one.
  gate.answered();
  EXPECT_EQ(gate.decide(NoticeSource::Service, much_later).verdict, Verdict::Send);
  EXPECT_EQ(gate.decide(NoticeSource::Service, much_later).verdict, Verdict::TooManyWaiting);
}

TEST(PageNoticeGate, ABurstOfDropsIsLoggedOnce) {
  PageNoticeGate gate;
  std::vector<std::string> lines;
  auto decide = [&](NoticeSource source, PageNoticeGate::Clock::time_point at) {
    auto decision = gate.decide(source, at);
    if (decision.log_line) lines.push_back(*decision.log_line);
    if (decision.verdict == Verdict::Send) gate.answered();
    return decision.verdict;
  };
  // Five are sent and 1995 dropped, but only the first drop carries a line.
  for (int i = 0; i < 2000; ++i) decide(NoticeSource::Service, t0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "dropping notifications of the service: more than 5 within 10 s");
  // Another source's burst has a line of its own.
  for (int i = 0; i < 10; ++i) decide(NoticeSource::Local, t0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "dropping notifications of the local page: more than 5 within 10 s");
  // The burst ends when one is sent again; its line counts the drops.
  EXPECT_EQ(decide(NoticeSource::Service, t0 + PageNoticeGate::kRatePeriod), Verdict::Send);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "notifications of the service sent again; 1995 were dropped before");
  // A burst after it starts afresh.
  for (int i = 0; i < 10; ++i) decide(NoticeSource::Service, t0 + PageNoticeGate::kRatePeriod);
  // The Send above took one of the new period's five places, so these ten requests give four sends
  // and six drops. Its summary also reset the burst, which is why the first drop writes the
  // opening line again.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], lines[0]);
  // Sending alone writes nothing.
  PageNoticeGate quiet;
  for (std::size_t i = 0; i < PageNoticeGate::kRateLimit; ++i) {
    EXPECT_FALSE(quiet.decide(NoticeSource::Service, t0).log_line);
    quiet.answered();
  }
}

TEST(PageNoticeGate, ADropForWaitingSaysSo) {
  PageNoticeGate gate;
  // Two sources take turns a whole period apart, so neither nears its rate, and without answered()
  // each request stays waiting.
  for (std::size_t i = 0; i < PageNoticeGate::kMaxWaiting; ++i)
    gate.decide(i % 2 ? NoticeSource::Service : NoticeSource::Local, t0 + i * PageNoticeGate::kRatePeriod);
  // This source has sent nothing yet, so its rate has room and only the shared bound can refuse
  // it.
  const auto decision = gate.decide(NoticeSource::Other, t0);
  EXPECT_EQ(decision.verdict, Verdict::TooManyWaiting);
  EXPECT_EQ(decision.log_line, "dropping notifications of another page: 8 wait for the service");
}

}  // namespace
}  // namespace lumora
