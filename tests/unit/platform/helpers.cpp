// The shared helpers of src/platform: each replaces a copy that lived in a
// caller, so each case here is one those callers relied on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.h"
#include "platform/fatal.h"
#include "platform/percent_decode.h"
#include "platform/text.h"

namespace lumora {
namespace {

// The scan goes on behind the text it has just matched. In "aaa" the first two letters become "b"
// and the third is left over, which gives "ba" and not "ab".
TEST(ReplaceAll, ReplacesLeftToRightAndNeverRescansAReplacement) {
  const struct {
    std::string_view text, from, to, expected;
  } cases[] = {
      {"a__K__b__K__", "__K__", "\"v\"", "a\"v\"b\"v\""},
      {"KK", "K", "KK", "KKKK"},  // a replacement holding the pattern is not replaced again
      {"aaa", "aa", "b", "ba"},
      {"none here", "K", "x", "none here"},
      {"\xe2\x80\xa8", "\xe2\x80\xa8", "\\u2028", "\\u2028"},
      {"", "K", "x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replace_all(std::string(c.text), c.from, c.to), c.expected) << c.text << " / " << c.from;
}

TEST(JsonText, IsCompactAndReplacesBytesThatAreNotUtf8) {
  // nlohmann::json keeps object keys sorted by default, so "a" comes out first although "b" was
  // written first.
  EXPECT_EQ(json_text(nlohmann::json{{"b", 1}, {"a", {true, nullptr}}}), R"({"a":[true,null],"b":1})");
  // A plain dump() throws on invalid UTF-8. Here the byte 0xff has to come out as U+FFFD, the
  // bytes ef bf bd, with the text around it intact.
  EXPECT_EQ(json_text(std::string("ok \xff end")), "\"ok \xef\xbf\xbd end\"");
  EXPECT_EQ(json_text(std::string("\x01\"\\")), R"("\u0001\"\\")");
}

// An escape is a % with two hex digits of either case; whatever falls short of that is copied
// through. %00 gives a real NUL byte, so its expected view needs the explicit length 1: built from
// a plain literal it would be empty.
TEST(PercentDecode, LenientKeepsWhatIsNotAnEscape) {
  const struct {
    std::string_view input, expected;
  } cases[] = {
      {"a%20b", "a b"},
      {"%41%4a%4A", "AJJ"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%00", std::string_view("\0", 1)},
      {"%E2%82%AC", "\xe2\x82\xac"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

// One bad escape refuses the whole input: ok%2 gives nullopt, not "ok". A NUL is refused both
// escaped and raw, and the raw one needs the length 3 to be seen at all. Empty input is valid and
// gives an empty string.
TEST(PercentDecode, StrictRefusesBadEscapesAndNulBytes) {
  const struct {
    std::string_view input;
    std::optional<std::string> expected;
  } cases[] = {
      {"presence", "presence"},      {"open%5Flogin", "open_login"},
      {"%E2%82%AC", "\xe2\x82\xac"}, {"", ""},
      {"%", std::nullopt},           {"a%4", std::nullopt},
      {"%G0", std::nullopt},         {"ok%2", std::nullopt},
      {"%00", std::nullopt},         {std::string_view("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_strict(c.input), c.expected) << c.input;
}

// The third name is unset first, so that a value inherited from the environment cannot decide the
// result. The other two stay set for the rest of the process.
TEST(EnvValue, TellsUnsetFromEmpty) {
  setenv("LUMORA_TEST_SET", "/run/user/7", 1);
  setenv("LUMORA_TEST_EMPTY", "", 1);
  unsetenv("LUMORA_TEST_UNSET");
  EXPECT_EQ(env_value("LUMORA_TEST_SET"), "/run/user/7");
  EXPECT_EQ(env_value("LUMORA_TEST_EMPTY"), "");
  EXPECT_EQ(env_value("LUMORA_TEST_UNSET"), std::nullopt);
}

// The path is cut to begin at src/, which keeps the build folder out of the report. A path without
// that part, such as app.cpp, is printed as given.
TEST(FatalReport, NamesThreadPlaceAndMessage) {
  EXPECT_EQ(fatal_report("main", "/work/lumora/src/tray_indicator.cpp", 42, "Failed to load\nlib: gone"),
            "lumora: fatal error in thread 'main' at src/tray_indicator.cpp:42:\nFailed to load\nlib: gone\n");
  EXPECT_EQ(fatal_report("single-instance", "app.cpp", 7, "x"),
            "lumora: fatal error in thread 'single-instance' at app.cpp:7:\nx\n");
}

// The prefixes are what scripts and the end-to-end tests look for.
TEST(FatalReport, EachFailureHasItsPrefix) {
  const struct {
    Failure failure;
    std::string message;
  } cases[] = {
      {Failure::Build, "erro ao abrir o Lumora: no bus"},
      {Failure::Setup, "Failed to setup app: no bus"},
      {Failure::Toolkit, "Failed to initialize gtk backend!: no bus"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(c.failure, "no bus"), c.message);
}

// EXPECT_DEATH runs the call in a child process and looks for the pattern in what that child
// writes to stderr, so the test run itself survives.
TEST(FatalReport, AbortsAfterWritingTheReport) {
  EXPECT_DEATH(fatal(Failure::Build, "no display", "src/app.cpp", 9),
               "lumora: fatal error in thread 'main' at src/app.cpp:9:\nerro ao abrir o Lumora: no display");
}

}  // namespace
}  // namespace lumora
