#include "page/page_notifications.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumora
