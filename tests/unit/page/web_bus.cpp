// Which engines get the filtered session bus, and what the filter allows.
#include "page/web_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The major number decides before the minor one: 1.99 counts as older than 2.52 although 99 is
// larger than 52, and 3.0 as newer although its minor is 0.
TEST(WebBus, OnlyEnginesBefore252PutAPlayerOfTheirOwnOnTheBus) {
  const struct {
    unsigned major, minor;
    bool own_player;
  } cases[] = {{2, 50, true}, {2, 51, true}, {1, 99, true}, {2, 52, false}, {2, 54, false}, {3, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_EQ(lumora::engine_has_own_player(c.major, c.minor), c.own_player);
  }
}

// The vector is compared whole, so the order is pinned too: descriptor, bus address and socket
// path come before the options.
TEST(WebBus, TheFilterLetsTheEngineTalkToThePortalAndTheSecretsAndOwnNothing) {
  const std::vector<std::string> args = lumora::web_bus_filter_args(3, "unix:path=/run/user/1000/bus", "/s/web-bus");
  EXPECT_EQ(args,
            (std::vector<std::string>{"--fd=3", "unix:path=/run/user/1000/bus", "/s/web-bus", "--filter",
                                      "--talk=org.freedesktop.portal.Desktop", "--talk=org.freedesktop.secrets"}));
  // rfind from position 0 can match at the start alone, so this catches --own=NAME with whatever
  // name follows.
  for (const auto& arg : args) EXPECT_NE(arg.rfind("--own", 0), 0u) << arg;
}

}  // namespace
