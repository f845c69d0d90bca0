// What the program relies on from the URL parser: how hosts read (the
// navigation policy and the access tables compare them byte for byte), which
// URLs have no host, origins, and the query reading of the deep-link handler.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_text.h"
#include "platform/url.h"

namespace {

using lumora::Url;

// One row of the host table: a URL and its host as serialised, compared byte for byte.
struct HostCase {
  const char* input;
  std::optional<std::string> host;  // nullopt: the URL must not parse
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// HostCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const HostCase& c, std::ostream* os) {
  *os << lumora::test::quoted(c.input) << (c.host ? " host " + lumora::test::quoted(*c.host) : " fails");
}

class UrlHost : public testing::TestWithParam<HostCase> {};

// A row without a host is done once the parser has refused it. The others also go through a round
// trip: href() is parsed again and must give the same host, so a serialisation that lost a bracket
// or decoded an escape would show up here.
TEST_P(UrlHost, ReadsAsTheEngineDoes) {
  const HostCase& c = GetParam();
  auto url = Url::parse(c.input);
  if (!c.host) {
    EXPECT_FALSE(url) << c.input << " parsed as " << (url ? url->href() : "");
    return;
  }
  ASSERT_TRUE(url) << c.input;
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->host(), *c.host) << c.input;
  // The serialisation carries the same host back.
  auto again = Url::parse(url->href());
  // The assertion ends the test before an empty optional could be dereferenced on the next line.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->host(), *c.host);
}

// The authority ends at the first /, ? or #, and for special schemes at a backslash too; what
// precedes the last @ inside it is credentials. In evil.test\@lumora.example the backslash comes
// first, so evil.test is the host. In IPv4 the last part fills the remaining bytes: 0x7f.1 is 127
// and then 0.0.1. 2130706433 is 127 * 2^24 + 1, 4294967296 is 2^32 and one too large, and 09 fails
// as octal. [1:0:0:2::3:0] holds two zero runs of length two, and the first is compressed.
INSTANTIATE_TEST_SUITE_P(
    Hosts, UrlHost,
    testing::Values(
        // Lower-cased for special schemes only.
        HostCase{"https://LUMORA.Example/a", "lumora.example"}, HostCase{"HTTP://Lumora.EXAMPLE", "lumora.example"},
        HostCase{"wss://A.B/", "a.b"}, HostCase{"ftp://A.B/", "a.b"}, HostCase{"file://HOST/x", "host"},
        HostCase{"lumora://Auth/Callback?code=1", "Auth"}, HostCase{"foo://EXAMPLE.com/", "EXAMPLE.com"},
        // Authority tricks resolve to the real host.
        HostCase{"https://lumora.example@evil.test/", "evil.test"},
        HostCase{"https://evil.test\\@lumora.example/", "evil.test"},
        HostCase{"https://evil.test#@lumora.example/", "evil.test"},
        HostCase{"https://evil.test?@lumora.example/", "evil.test"},
        HostCase{"https://a:b@lumora.example:443/", "lumora.example"},
        HostCase{"https://lumora.example./", "lumora.example."},
        // Percent-encoding and IDNA mapping give the same text the engine sees.
        HostCase{"https://lumora%2Eexample/", "lumora.example"},
        HostCase{"https://lumora\xE3\x80\x82"
                 "example/",
                 "lumora.example"},                                                   // U+3002 ideographic full stop
        HostCase{"https://\xEF\xBD\x8C\xEF\xBD\x95mora.example/", "lumora.example"},  // fullwidth "lu"
        HostCase{"https://B\xC3\xBC"
                 "cher.example/",
                 "xn--bcher-kva.example"},
        HostCase{"https://lumora.example%00.evil/", std::nullopt},
        HostCase{"https://lumora.example%2F.evil/", std::nullopt}, HostCase{"https://%ff/", std::nullopt},
        HostCase{"https://lu mora.example/", std::nullopt}, HostCase{"https:///", std::nullopt},
        // IPv4 in all its number forms, written back dotted.
        HostCase{"http://127.0.0.1:47801/", "127.0.0.1"}, HostCase{"http://0x7f.1/", "127.0.0.1"},
        HostCase{"http://2130706433/", "127.0.0.1"}, HostCase{"http://0177.0.0.01/", "127.0.0.1"},
        HostCase{"http://127.1./", "127.0.0.1"}, HostCase{"http://256.0.0.1/", std::nullopt},
        HostCase{"http://1.2.3.4.5/", std::nullopt}, HostCase{"http://4294967296/", std::nullopt},
        HostCase{"http://1.2.3.09/", std::nullopt},
        // A name whose last label is not a number is a domain, not an address.
        HostCase{"http://1.2.3.a/", "1.2.3.a"},
        // IPv6, compressed on output and kept in brackets.
        HostCase{"http://[::1]/", "[::1]"}, HostCase{"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        HostCase{"http://[::FFFF:127.0.0.1]/", "[::ffff:7f00:1]"}, HostCase{"http://[1:0:0:2::3:0]/", "[1::2:0:0:3:0]"},
        HostCase{"http://[::1/", std::nullopt}, HostCase{"http://[::1::2]/", std::nullopt},
        HostCase{"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt}, HostCase{"foo://[::1]/", "[::1]"},
        // Opaque hosts of other schemes keep their case and percent-encode.
        HostCase{"lumora://h\xC3\xA9/", "h%C3%A9"}, HostCase{"lumora://a<b/", std::nullopt}));

TEST(UrlNoHost, SchemesWithoutAHostHaveNone) {
  for (const char* input : {"about:blank", "data:text/html,<p>hi", "blob:https://lumora.example/1", "mailto:a@b.c",
                            "javascript:alert(1)", "lumora:code=1"}) {
    auto url = Url::parse(input);
    ASSERT_TRUE(url) << input;
    EXPECT_FALSE(url->has_host()) << input;
    EXPECT_EQ(url->host(), "") << input;
    EXPECT_TRUE(url->has_opaque_path()) << input;
  }
  // file: without a host has the empty host, which is not "no host".
  auto file = Url::parse("file:///home/u/x");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->has_host());
  EXPECT_EQ(file->host(), "");
  EXPECT_EQ(file->href(), "file:///home/u/x");
  auto localhost = Url::parse("file://localhost/x");
  ASSERT_TRUE(localhost);
  EXPECT_EQ(localhost->host(), "");
}

TEST(UrlParse, ComponentsOfADeepLinkAndOfTheServiceOrigin) {
  // Surrounding spaces and the newline are stripped and the scheme is lower-cased. The query keeps
  // its escape: turning a%20b into "a b" is the work of parse_form_urlencoded.
  auto link = Url::parse("  Lumora://auth/cb?code=a%20b&x#frag\n");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme(), "lumora");
  EXPECT_EQ(link->host(), "auth");
  EXPECT_EQ(link->path(), "/cb");
  EXPECT_EQ(link->query(), "code=a%20b&x");
  EXPECT_EQ(link->fragment(), "frag");
  EXPECT_EQ(link->href(), "lumora://auth/cb?code=a%20b&x#frag");

  auto origin = Url::parse("https://lumora.example");
  ASSERT_TRUE(origin);
  // A special URL has at least the path /, so the bare origin gains a slash here. origin() writes
  // the same address without it, and the two texts must not be compared with each other.
  EXPECT_EQ(origin->href(), "https://lumora.example/");
  EXPECT_EQ(origin->port(), std::nullopt);
  // A reference that begins with / takes scheme and host from the base and replaces its path.
  // Without the base it would not parse.
  auto login = Url::parse("/auth/desktop?code=abc_1", &*origin);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->href(), "https://lumora.example/auth/desktop?code=abc_1");
}

// port() is empty when the written port is the default of the scheme, so :443 on https reads like
// no port at all; lumora has no default and keeps its 1. Schemes without a comparable origin give
// the text "null". A blob: URL takes the origin of the URL inside it, 8443 included, while its own
// port() stays empty.
TEST(UrlParse, PortsAndOrigins) {
  struct Case {
    const char* input;
    const char* origin;
    std::optional<uint16_t> port;
  };
  for (const Case& c : std::vector<Case>{
           {"https://lumora.example:443/x", "https://lumora.example", std::nullopt},
           {"http://127.0.0.1:47801/", "http://127.0.0.1:47801", 47801},
           {"http://[::1]:80/", "http://[::1]", std::nullopt},
           {"wss://h:443/", "wss://h", std::nullopt},
           {"lumora://h:1/", "null", 1},
           {"file:///x", "null", std::nullopt},
           {"about:blank", "null", std::nullopt},
           {"blob:https://lumora.example:8443/u", "https://lumora.example:8443", std::nullopt},
           {"blob:lumora://h/u", "null", std::nullopt},
       }) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
  }
  // The largest port is 65535, so 65536 is refused, as is a port with a letter in it. The last
  // input is relative and has no base to resolve against.
  EXPECT_FALSE(Url::parse("http://h:65536/"));
  EXPECT_FALSE(Url::parse("http://h:1a/"));
  EXPECT_FALSE(Url::parse("relative/path"));
}

TEST(UrlParse, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  // The literal is split because \xFFb would be read as one hex escape. 0xFF and the cut-off lead
  // byte 0xC3 each become U+FFFD, which is percent-encoded as %EF%BF%BD.
  auto url = Url::parse(
      "https://h/a\xFF"
      "b?\xC3");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/a%EF%BF%BDb");
  EXPECT_EQ(url->query(), "%EF%BF%BD");
  // In a host the same replacement is fatal, since U+FFFD is not allowed in a domain.
  EXPECT_FALSE(Url::parse("https://h\xFF/"));
}

// Transitional processing would turn the sharp s into "ss" and give fass.de, a different domain. A
// result of nullopt covers both a forbidden character and a name with nothing left in it.
TEST(DomainToAscii, MapsThroughUts46AndRefusesWhatItMustNot) {
  EXPECT_EQ(lumora::domain_to_ascii("B\xC3\xBC"
                                    "cher.Example"),
            "xn--bcher-kva.example");
  EXPECT_EQ(lumora::domain_to_ascii("fa\xC3\x9F.de"), "xn--fa-hia.de");  // nontransitional: ß stays
  EXPECT_EQ(lumora::domain_to_ascii("LUMORA.example"), "lumora.example");
  EXPECT_EQ(lumora::domain_to_ascii("a\xE2\x80\x8D"
                                    "b"),
            std::nullopt);  // ZWJ outside its context
  EXPECT_EQ(lumora::domain_to_ascii("\xEF\xBF\xBD"), std::nullopt);
  EXPECT_EQ(lumora::domain_to_ascii(""), std::nullopt);
  EXPECT_EQ(lumora::domain_to_ascii("\xC2\xAD"), std::nullopt);  // maps to nothing: empty result
}

// The pairs are a list and not a map because order and repetition count: code=1&code=2 gives both
// entries.
struct FormCase {
  const char* input;
  std::vector<std::pair<std::string, std::string>> pairs;
};

// Prints a failing row as its input and its pairs, through the same lookup as the overload for
// HostCase.
void PrintTo(const FormCase& c, std::ostream* os) {
  *os << lumora::test::quoted(c.input) << " {";
  for (size_t i = 0; i < c.pairs.size(); ++i)
    *os << (i ? ", " : "") << lumora::test::quoted(c.pairs[i].first) << ":" << lumora::test::quoted(c.pairs[i].second);
  *os << "}";
}

class FormUrlencoded : public testing::TestWithParam<FormCase> {};

TEST_P(FormUrlencoded, Parses) { EXPECT_EQ(lumora::parse_form_urlencoded(GetParam().input), GetParam().pairs); }

// The input is cut at each &, empty pieces are dropped, and a piece splits at its first =, so
// a=b=c has the value "b=c". A + becomes a space before the escapes are decoded, which is why %2B
// still gives a plus. The decoded bytes are then read as UTF-8: in %FF%C3%A9%C3 the first and last
// byte become U+FFFD and the valid pair between them survives.
INSTANTIATE_TEST_SUITE_P(
    Pieces, FormUrlencoded,
    testing::Values(FormCase{"code=abc", {{"code", "abc"}}}, FormCase{"a+b=c+d", {{"a b", "c d"}}},
                    FormCase{"%2B=%2b%20", {{"+", "+ "}}}, FormCase{"&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
                    FormCase{"flag&code=", {{"flag", ""}, {"code", ""}}}, FormCase{"=v", {{"", "v"}}},
                    FormCase{"a=b=c", {{"a", "b=c"}}}, FormCase{"code=1&code=2", {{"code", "1"}, {"code", "2"}}},
                    FormCase{"x=%zz%4", {{"x", "%zz%4"}}},
                    FormCase{"x=%FF%C3%A9%C3", {{"x", "\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD"}}},
                    FormCase{"x=%F0%9F%98", {{"x", "\xEF\xBF\xBD"}}},  // one U+FFFD per broken sequence
                    FormCase{"%63ode=%41", {{"code", "A"}}}, FormCase{"", {}}));

}  // namespace
