#include "page/page_notifications.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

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

std::string repeated(std::string_view part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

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
  EXPECT_EQ(entity.summary, repeated("a", kMaxTitleChars - 2) + "&amp;…");
}

}  // namespace
}  // namespace lumora
