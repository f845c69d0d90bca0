// The URL conformance vectors (tests/data/wpt: urltestdata.json, toascii.json).
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/url.h"

namespace {

using lumora::Url;
using nlohmann::json;

// Cases whose expected result comes from a Unicode / UTS #46 revision newer
// than an older system ICU: Debian 12's ICU 72 (Unicode 15.0) fails them,
// Debian 13's ICU 76 (Unicode 16.0) passes them all. Key: input of the case;
// each is known only while the linked ICU is older than the one that fixed it.
struct IcuDifference {
  int fixed_in;  // ICU major version: 74 brought UTS #46 15.1, 76 brought 16.0
  const char* why;
};

// The map is built on the first call and the same object is returned each time. run_file relies on
// that: it compares an iterator from one call with end() from another, which is valid only within
// one container.
const std::map<std::string, IcuDifference>& known_icu_differences() {
  static const std::map<std::string, IcuDifference> cases = [] {
    const std::map<std::string, IcuDifference> all = {
        {"look\u180Eout.net",
         {76, "UTS #46 16.0 maps U+180E MONGOLIAN VOWEL SEPARATOR to nothing; disallowed in 15.0"}},
        {"look\u206Bout.net",
         {76, "UTS #46 16.0 maps U+206B ACTIVATE SYMMETRIC SWAPPING to nothing; disallowed in 15.0"}},
        {"\u04C0.com", {76, "Unicode 16.0 maps U+04C0 CYRILLIC LETTER PALOCHKA to U+04CF; disallowed in 15.0"}},
        {"\U0002F868.com", {76, "Unicode 16.0 maps CJK compatibility ideograph U+2F868 to U+36FC; disallowed in 15.0"}},
        {"\u2183.com",
         {76, "Unicode 16.0 maps U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED to U+2184; disallowed in 15.0"}},
        {"\u1E9E.com",
         {74, "UTS #46 15.1 maps U+1E9E CAPITAL SHARP S to U+00DF (\"xn--zca\"); 15.0 maps it to \"ss\""}},
        {"\u1E9E.foo.com",
         {74, "UTS #46 15.1 maps U+1E9E CAPITAL SHARP S to U+00DF (\"xn--zca\"); 15.0 maps it to \"ss\""}},
    };
    // Entries that this ICU already handles are left out, so those inputs must pass like the rest.
    // With ICU 72 the whole list applies; with 74 the two U+1E9E entries drop out and the ones
    // marked 76 stay. The version is a constant of the ICU headers used for the build.
    std::map<std::string, IcuDifference> older;
    for (const auto& [input, difference] : all)
      if (U_ICU_VERSION_MAJOR_NUM < difference.fixed_in) older.emplace(input, difference);
    return older;
  }();
  return cases;
}

// nullopt means that the file could not be opened. Malformed JSON makes json::parse throw instead.
std::optional<json> load(const char* name) {
  std::filesystem::path file = std::filesystem::path(LUMORA_WPT_DIR) / name;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  return json::parse(in);
}

// Compares one urltestdata case; returns the differences, empty when it passes.
std::string check_url_case(const json& c) {
  const std::string input = c["input"];
  std::optional<Url> base;
  // A base that is not a string means that the input is parsed alone. A base that does not parse
  // settles the case at once: it passes if a failure was expected.
  if (c["base"].is_string()) {
    base = Url::parse(c["base"].get<std::string>());
    if (!base) return c.value("failure", false) ? "" : "base did not parse";
  }
  auto url = Url::parse(input, base ? &*base : nullptr);
  if (c.value("failure", false)) return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed to parse";
  std::string diff;
  // Differences are collected and not returned at the first one, so a single report names each
  // field that is wrong. A field that the case does not give is skipped.
  auto expect = [&](const char* field, const std::string& actual) {
    if (!c.contains(field)) return;
    const std::string expected = c[field];
    if (expected != actual) diff += std::string(field) + ": '" + actual + "' expected '" + expected + "'; ";
  };
  expect("href", url->href());
  expect("origin", url->origin());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host_with_port());
  expect("hostname", url->hostname());
  expect("port", url->port_text());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  // The serialisation must read back as itself.
  if (diff.empty()) {
    // No base is passed, since an href has to be complete in itself. The step is left out when a
    // field already differs, so one mistake is not reported twice.
    auto again = Url::parse(url->href());
    if (!again || again->href() != url->href()) diff += "href does not re-parse to itself; ";
  }
  return diff;
}

// toascii.json, through the host parser of a special URL.
std::string check_toascii_case(const json& c) {
  const std::string input = c["input"];
  // https is a special scheme, so its host goes through the domain mapping; the host of another
  // scheme would just be percent-encoded.
  auto url = Url::parse("https://" + input + "/x");
  if (c["output"].is_null()) return url ? "parsed with host '" + url->hostname() + "', expected failure" : "";
  const std::string output = c["output"];
  if (!url) return "failed, expected '" + output + "'";
  // hostname and host_with_port both equal to the output means that no port was read from the
  // input. The path /x shows that none of the input ran on into the path.
  if (url->hostname() != output || url->host_with_port() != output || url->pathname() != "/x" ||
      url->href() != "https://" + output + "/x")
    return "host '" + url->hostname() + "' href '" + url->href() + "', expected '" + output + "'";
  return "";
}

// Both checks return an empty string for a pass, so one runner serves both files. FAIL() returns
// from the function, which is why the return type is void and why data is not dereferenced when
// the file is missing.
void run_file(const char* name, std::string (*check)(const json&)) {
  auto data = load(name);
  if (!data) FAIL() << LUMORA_WPT_DIR << "/" << name << " is missing (tools/import-wpt writes it)";
  int total = 0, passed = 0, known = 0;
  for (const json& c : *data) {
    if (!c.is_object()) continue;  // comments
    ++total;
    const std::string input = c["input"];
    const std::string diff = check(c);
    auto k = known_icu_differences().find(input);
    // A known case is expected to fail, and the test breaks once it passes, so an entry cannot
    // outlive its reason. The lookup goes by input alone, whatever the base. Known cases count in
    // total but not in passed, so passed + known equals total when nothing unexpected happens.
    if (k != known_icu_differences().end()) {
      ++known;
      EXPECT_FALSE(diff.empty()) << "now passes, drop it from the known list: " << json(input).dump();
      continue;
    }
    if (diff.empty())
      ++passed;
    else
      ADD_FAILURE() << json(input).dump() << " base " << c.value("base", json()).dump() << ": " << diff;
  }
  std::cout << "[ RESULT   ] " << name << ": " << passed << " / " << total << " passed, " << known
            << " known differences of ICU " << U_ICU_VERSION_MAJOR_NUM << "\n";
  // The properties go into the XML or JSON report of GoogleTest, where the counts can be read
  // without parsing the printed line.
  testing::Test::RecordProperty("passed", passed);
  testing::Test::RecordProperty("total", total);
}

TEST(UrlConformance, UrlTestData) { run_file("urltestdata.json", check_url_case); }

TEST(UrlConformance, ToAscii) { run_file("toascii.json", check_toascii_case); }

}  // namespace
