/*
 * Builds a complete error page as one string from three pieces: a fixed head with the styles, the
 * heading and message chosen for the ErrorPage value, and a fixed tail with the reload button. No
 * state is kept, so each call returns a string of its own. The markup has no timer: the automatic
 * retries that two of the messages promise are not started by the page itself.
 */
#include "page/error_pages.h"

#include "build_config.h"

#include <string_view>

namespace lumora {

namespace {

// heading can be a view because it only points at string literals; message owns its text because
// one case assembles it at run time.
struct Texts {
  std::string_view heading;
  std::string message;
};

Texts texts(ErrorPage page) {
  switch (page) {
    case ErrorPage::Offline:
      return {"Sem conexão",
              "O Lumora precisa de internet pra tocar. Assim que a conexão voltar, a gente tenta de novo sozinho."};
    case ErrorPage::Unreachable:
      // With kRetryInterval at 15 the message ends in "a cada 15 segundos."
      return {"O Lumora não respondeu", "Não deu pra carregar o Lumora agora. A gente tenta de novo sozinho a cada " +
                                            std::to_string(kRetryInterval.count()) + " segundos."};
    case ErrorPage::Crashed:
      return {"O Lumora travou",
              "A página parou de funcionar várias vezes seguidas, então paramos de recarregar. "
              "Quando quiser, tenta de novo."};
  }
  // Reached only by a value outside the enumerators; heading and paragraph are then empty.
  return {};
}

// The start page's look, so every page of ours reads as one program.
constexpr std::string_view kHead = R"html(<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Lumora</title>
<style>
:root{color-scheme:dark}
body{margin:0;min-height:100vh;display:grid;place-items:center;background:)html" LUMORA_BACKGROUND_COLOR
                                   R"html(;color:#fff;font-family:Poppins,system-ui,sans-serif;text-align:center}
main{max-width:420px;padding:0 24px}
.logo{width:72px;height:72px;border-radius:18px;background:#ff5500;display:grid;place-items:center;margin:0 auto 22px}
.logo i{display:inline-block;width:5px;margin:0 2.5px;border-radius:3px;background:#fff}
h1{font-size:22px;margin:0 0 8px}
p{color:#b3adb9;margin:0 0 22px;font-size:14px}
button{height:46px;padding:0 26px;border:0;border-radius:23px;background:#ff5500;color:#000;font-weight:700;font-size:15px;font-family:Poppins,system-ui,sans-serif;cursor:pointer}
</style>
</head>
<body>
<main>
<div class="logo"><span><i style="height:12px"></i><i style="height:22px"></i><i style="height:34px"></i><i style="height:22px"></i><i style="height:12px"></i></span></div>
)html";

// Reloading a page shown in place of an address loads that address again.
constexpr std::string_view kTail = R"html(<button onclick="location.reload()">Tentar de novo</button>
</main>
</body>
</html>
)html";

}  // namespace

std::string error_page_html(ErrorPage page) {
  const Texts t = texts(page);
  std::string html(kHead);
  // The texts enter as raw HTML, so a new one must arrive already escaped.
  html.append("<h1>").append(t.heading).append("</h1>\n<p>").append(t.message).append("</p>\n");
  html.append(kTail);
  return html;
}

}  // namespace lumora
