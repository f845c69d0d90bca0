// The Playing decoder: what it accepts and the exact reasons it gives.
#include <gtest/gtest.h>

#include "presence/playing.h"

namespace lumora {
namespace {

using json = nlohmann::json;

// Each row goes through the JSON parser first, so decode_playing never sees a duplicate key:
// nlohmann::json has already kept the later "title", and "last" comes out. A missing cover and a
// null one both give nullopt. Keys match by exact case: "Title":5 would be a type error if it were
// taken for title, yet that row passes.
TEST(DecodePlaying, Accepts) {
  const struct {
    const char* name;
    std::string text;
    // Filled by position: title, artist, cover, duration, position, playing. The array form of the
    // JSON uses the same order, so ["T","A",null,10,0,true] lines up with it element by element.
    Playing expected;
  } cases[] = {
      {"object",
       R"({"title":"T","artist":"A","cover":"https://c","duration":200.5,"position":30,"playing":true})",
       {"T", "A", "https://c", 200.5, 30, true}},
      {"no cover",
       R"({"title":"T","artist":"A","duration":1,"position":0,"playing":false})",
       {"T", "A", std::nullopt, 1, 0, false}},
      {"null cover",
       R"({"title":"T","artist":"A","cover":null,"duration":1,"position":0,"playing":false})",
       {"T", "A", std::nullopt, 1, 0, false}},
      {"integers become floats",
       R"({"title":"T","artist":"A","duration":200,"position":-3,"playing":true})",
       {"T", "A", std::nullopt, 200, -3, true}},
      {"other keys ignored whatever their type",
       R"({"title":"T","artist":"A","duration":1,"position":0,"playing":true,"album":{"x":[1]},"Title":5})",
       {"T", "A", std::nullopt, 1, 0, true}},
      {"last duplicate wins",
       R"({"title":"first","title":"last","artist":"A","duration":1,"position":0,"playing":true})",
       {"last", "A", std::nullopt, 1, 0, true}},
      {"array", R"(["T","A",null,10,0,true])", {"T", "A", std::nullopt, 10, 0, true}},
      {"array with cover", R"(["T","A","https://c",10.5,1.5,false])", {"T", "A", "https://c", 10.5, 1.5, false}},
  };
  for (const auto& c : cases) {
    // All rows share the assertions below, so the row's name is what tells a failure apart.
    SCOPED_TRACE(c.name);
    auto r = decode_playing(json::parse(c.text));
    // ASSERT leaves the test on failure, so the dereference below is reached only with a decoded
    // value; the rows after a failing one do not run.
    ASSERT_TRUE(r.ok()) << r.error();
    // No tolerance is needed for the doubles: fractions such as 200.5 and 1.5 are exact in binary.
    EXPECT_EQ(*r, c.expected);
  }
}

// Reasons are compared whole, so any change of wording fails here. For objects, nlohmann::json
// keeps keys sorted, which is why a bad duration is reported ahead of a bad title written before
// it. Arrays are judged element by element before their length: four elements ending in "x" report
// the string, not length 4, and seven elements with "yes" in sixth place report "yes", not the
// surplus.
TEST(DecodePlaying, RejectsWithExactReason) {
  const struct {
    std::string text;
    // Numbers show their kind: 2.0 keeps its fraction so that it does not read as an integer, and
    // 0.00001 stays plain while 1.25e-7 keeps its exponent. 18446744073709551615 is the largest
    // unsigned 64-bit value and would print as -1 if it passed through a signed type.
    std::string reason;
  } cases[] = {
      {R"({"artist":"A","duration":1,"position":0,"playing":true})", "missing field `title`"},
      {R"({"title":"T","duration":1,"position":0,"playing":true})", "missing field `artist`"},
      {R"({"title":"T","artist":"A","position":0,"playing":true})", "missing field `duration`"},
      {R"({"title":"T","artist":"A","duration":1,"position":0})", "missing field `playing`"},
      {R"({})", "missing field `title`"},
      {R"({"title":"T","artist":"A","duration":"200","position":0,"playing":true})",
       R"(invalid type: string "200", expected f64)"},
      {R"({"title":5,"artist":"A","duration":1,"position":0,"playing":true})",
       "invalid type: integer `5`, expected a string"},
      {R"({"title":"T","artist":-3,"duration":1,"position":0,"playing":true})",
       "invalid type: integer `-3`, expected a string"},
      {R"({"title":"T","artist":"A","cover":1.5,"duration":1,"position":0,"playing":true})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"title":"T","artist":"A","cover":false,"duration":1,"position":0,"playing":true})",
       "invalid type: boolean `false`, expected a string"},
      {R"({"title":"T","artist":"A","duration":null,"position":0,"playing":true})", "invalid type: null, expected f64"},
      {R"({"title":"T","artist":"A","duration":1,"position":true,"playing":true})",
       "invalid type: boolean `true`, expected f64"},
      {R"({"title":"T","artist":"A","duration":1,"position":0,"playing":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"title":"T","artist":"A","duration":1,"position":0,"playing":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"title":["T"],"artist":"A","duration":1,"position":0,"playing":true})",
       "invalid type: sequence, expected a string"},
      {R"({"title":{},"artist":"A","duration":1,"position":0,"playing":true})", "invalid type: map, expected a string"},
      // A bad value is reported before a missing key; of two bad values the
      // first key in byte order wins.
      {R"({"duration":"x"})", R"(invalid type: string "x", expected f64)"},
      {R"({"title":5,"duration":"x","artist":"A","position":0,"playing":true})",
       R"(invalid type: string "x", expected f64)"},
      {R"("x")", R"(invalid type: string "x", expected struct Playing)"},
      {R"(null)", "invalid type: null, expected struct Playing"},
      {R"(7)", "invalid type: integer `7`, expected struct Playing"},
      {R"(["T","A",null,10,0])", "invalid length 5, expected struct Playing with 6 elements"},
      {R"([])", "invalid length 0, expected struct Playing with 6 elements"},
      {R"(["T","A",null,10,0,true,1])", "invalid length 7, expected fewer elements in array"},
      {R"(["T","A",null,"x"])", R"(invalid type: string "x", expected f64)"},
      {R"(["T","A",null,10,0,"yes",1])", R"(invalid type: string "yes", expected a boolean)"},
      // How found values are written.
      {R"({"title":"T","artist":"A","duration":"a\"b\\c\nd\u0001é","position":0,"playing":true})",
       R"(invalid type: string "a\"b\\c\nd\u{1}é", expected f64)"},
      {R"({"title":1e20,"artist":"A","duration":1,"position":0,"playing":true})",
       "invalid type: floating point `1e20`, expected a string"},
      {R"({"title":2.0,"artist":"A","duration":1,"position":0,"playing":true})",
       "invalid type: floating point `2.0`, expected a string"},
      {R"({"title":0.00001,"artist":"A","duration":1,"position":0,"playing":true})",
       "invalid type: floating point `0.00001`, expected a string"},
      {R"({"title":1.25e-7,"artist":"A","duration":1,"position":0,"playing":true})",
       "invalid type: floating point `1.25e-7`, expected a string"},
      {R"({"title":18446744073709551615,"artist":"A","duration":1,"position":0,"playing":true})",
       "invalid type: integer `18446744073709551615`, expected a string"},
  };
  for (const auto& c : cases) {
    // Parsing throws on malformed text, so every row must be valid JSON; the reason then comes
    // from the decoder, not the parser.
    auto r = decode_playing(json::parse(c.text));
    // These rows have no name, so the JSON text itself identifies the failing one.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace lumora
