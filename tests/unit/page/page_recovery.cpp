/*
 * Covers the decisions behind recovering a page: which error page a failed load gets, when an
 * automatic retry may go out, whether a crash reloads or shows a page, and what those pages
 * contain. Retry spacing and crash history are small records fed with made-up times in rising
 * order, so no real clock or network takes part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/error_pages.h"
#include "page/page_recovery.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The kind of error is weighed before the network: a cancelled load shows no page even with the
// network down, and an unresolved name means Offline even when the network claims to be up. Only
// Other is settled by the network's state.
TEST(PageRecovery, FailureDecidesThePage) {
  struct Case {
    LoadError error;
    Network network;
    std::optional<ErrorPage> page;
  } cases[] = {
      {LoadError::Cancelled, Network::Unavailable, std::nullopt},
      {LoadError::PolicyRefusal, Network::Available, std::nullopt},
      {LoadError::NameNotResolved, Network::Available, ErrorPage::Offline},
      {LoadError::Other, Network::Unavailable, ErrorPage::Offline},
      {LoadError::Other, Network::Available, ErrorPage::Unreachable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_for_load_failure(c.error, c.network), c.page) << int(c.error) << "/" << int(c.network);
}

TEST(PageRecovery, OnlyTheNetworkComingBackTriggersARetry) {
  EXPECT_TRUE(network_came_back(Network::Unavailable, Network::Available));
  EXPECT_FALSE(network_came_back(Network::Available, Network::Available));
  EXPECT_FALSE(network_came_back(Network::Available, Network::Unavailable));
  EXPECT_FALSE(network_came_back(Network::Unavailable, Network::Unavailable));
}

TEST(PageRecovery, AutomaticRetriesKeepTheirSpacing) {
  const auto t0 = RateWindow::Clock::time_point{} + 1000s;
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> last;  // the last automatic retry, after t0
    std::chrono::milliseconds asked;                // after t0
    std::chrono::milliseconds next;                 // after t0
  } cases[] = {
      {"none yet: at once", std::nullopt, 0ms, 0ms},
      {"a second after the last", 0ms, 1000ms, 15000ms},
      {"just short of the spacing", 0ms, 14999ms, 15000ms},
      {"exactly the spacing", 0ms, 15000ms, 15000ms},
      {"long after", 0ms, 60000ms, 60000ms},
  };
  for (const auto& c : cases) {
    RateWindow spacing = retry_spacing();
    if (c.last) spacing.record(t0 + *c.last);
    // The answer is the later of the time asked and the last retry plus 15 s: asked at 1 s it is
    // 15 s, asked at 60 s it is 60 s itself.
    EXPECT_EQ(spacing.next_allowed(t0 + c.asked), t0 + c.next) << c.name;
    EXPECT_EQ(spacing.allows(t0 + c.asked), c.next == c.asked) << c.name;
  }

  // A network that comes back every second for a minute: a retry each
  // time it is allowed, so four, fifteen seconds apart.
  RateWindow spacing = retry_spacing();
  std::vector<std::chrono::seconds> retries;
  for (auto at = 0s; at < 60s; at += 1s)
    if (spacing.allows(t0 + at)) {
      // allows() only answers; the retry has to be recorded for the spacing to hold. Without this
      // every second would pass, giving 60 retries instead of four.
      spacing.record(t0 + at);
      retries.push_back(at);
    }
  EXPECT_EQ(retries, (std::vector<std::chrono::seconds>{0s, 15s, 30s, 45s}));
}

// A crash exactly 60 s old no longer counts: at 59 s the first of three still does and the page is
// shown, at 60 s it has dropped out and the view reloads. Showing the page does not clear the
// history, so a fourth quick crash shows it again.
TEST(PageRecovery, TheThirdCrashWithinAMinuteShowsThePage) {
  using R = CrashHistory::Response;
  const auto t0 = CrashHistory::Clock::time_point{} + 1000s;
  struct Case {
    const char* name;
    std::vector<std::chrono::seconds> at;  // crash times after t0
    R last;
  } cases[] = {
      {"first", {0s}, R::Reload},
      {"second", {0s, 10s}, R::Reload},
      {"third within a minute", {0s, 10s, 59s}, R::ShowPage},
      {"third a minute after the first", {0s, 10s, 60s}, R::Reload},
      {"slow crashes never stop reloading", {0s, 40s, 80s, 120s, 160s}, R::Reload},
      {"a burst after slow ones", {0s, 70s, 71s, 72s}, R::ShowPage},
      {"keeps showing while they come fast", {0s, 1s, 2s, 3s}, R::ShowPage},
  };
  for (const auto& c : cases) {
    CrashHistory history;
    R got{};
    // Only the answer to the last crash is kept; the earlier calls build up the history it depends
    // on.
    for (auto at : c.at) got = history.record(t0 + at);
    EXPECT_EQ(got, c.last) << c.name;
  }
}

TEST(PageRecovery, PagesArePortugueseAndRetryTheirOwnAddress) {
  struct Case {
    ErrorPage page;
    const char* heading;
  } cases[] = {
      {ErrorPage::Offline, "<h1>Sem conexão</h1>"},
      {ErrorPage::Unreachable, "<h1>O Lumora não respondeu</h1>"},
      {ErrorPage::Crashed, "<h1>O Lumora travou</h1>"},
  };
  for (const auto& c : cases) {
    const std::string html = error_page_html(c.page);
    EXPECT_NE(html.find(c.heading), std::string::npos) << c.heading;
    EXPECT_NE(html.find("<html lang=\"pt-BR\">"), std::string::npos);
    // The button reloads whatever address the view is at, so the HTML needs no address written
    // into it.
    EXPECT_NE(html.find("<button onclick=\"location.reload()\">Tentar de novo</button>"), std::string::npos);
    // Self-contained: nothing to fetch while the network is down.
    for (const char* fetches : {"src=", "href=", "url(", "@import"})
      EXPECT_EQ(html.find(fetches), std::string::npos) << fetches;
  }
}

// The page promises the period the retry timer keeps.
TEST(PageRecovery, UnreachablePageNamesTheRetryPeriod) {
  const std::string said = "a cada " + std::to_string(kRetryInterval.count()) + " segundos.";
  EXPECT_NE(error_page_html(ErrorPage::Unreachable).find(said), std::string::npos);
  // The check above follows the constant whatever its value; this one pins the number, the same 15
  // s that the automatic retries are spaced by.
  EXPECT_EQ(kRetryInterval, std::chrono::seconds(15));
}

}  // namespace
}  // namespace lumora
