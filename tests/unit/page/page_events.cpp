// The page-event script run in a real JavaScript engine: whatever the id,
// the page gets exactly one "lumora-desktop" event whose detail is the id.
#include "page/page_events.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace {

struct Dispatched {
  // Stays -1 when the script threw, which tells that apart from a script that ran and dispatched
  // nothing, where the count is 0.
  int count = -1;
  std::string type, detail, init_keys, detail_type;
};

// Runs script against a stand-in window that records what it dispatches.
Dispatched run_in_engine(const std::string& script) {
  // A new context for each call, so seen starts empty and one id's events cannot reach the next
  // check.
  g_autoptr(JSCContext) context = jsc_context_new();
  g_autoptr(JSCValue) setup = jsc_context_evaluate(context, R"(
    var seen = [];
    var window = { dispatchEvent(e) { seen.push(e); return true; } };
    class CustomEvent {
      constructor(type, init) { this.type = type; this.init = init; this.detail = init.detail; }
    })",
                                                   -1);
  // The length is passed because the script is a counted string; the -1 used for the literals
  // means they end at their NUL.
  g_autoptr(JSCValue) ignored = jsc_context_evaluate(context, script.c_str(), gssize(script.size()));
  // Looked at before seen is read, so a script that fails to parse or throws is reported with its
  // own text. ADD_FAILURE does not leave the function, hence the return.
  if (g_autoptr(JSCException) e = jsc_context_get_exception(context)) {
    ADD_FAILURE() << "the script threw: " << jsc_exception_get_message(e) << "\n" << script;
    return {};
  }
  auto text = [&](const char* expr) {
    g_autoptr(JSCValue) v = jsc_context_evaluate(context, expr, -1);
    g_autofree char* s = jsc_value_to_string(v);
    return std::string(s ? s : "");
  };
  // With nothing dispatched, seen[0] is undefined and the && stops there, so the fields read
  // "undefined" instead of throwing on a missing object.
  return {std::stoi(text("seen.length")), text("seen[0] && seen[0].type"), text("seen[0] && seen[0].detail"),
          text("seen[0] && Object.keys(seen[0].init).join()"), text("seen[0] && typeof seen[0].detail")};
}

TEST(PageEventScript, TheTwoIdsGiveTheOneLineDispatch) {
  EXPECT_EQ(lumora::page_event_script("toggle"),
            R"(window.dispatchEvent(new CustomEvent('lumora-desktop', { detail: "toggle" })))");
  EXPECT_EQ(lumora::page_event_script("next"),
            R"(window.dispatchEvent(new CustomEvent('lumora-desktop', { detail: "next" })))");
}

// Two of the ids close the string literal and append a second dispatch; were the quote left
// unescaped, the count would be 2 or the detail cut short.
TEST(PageEventScript, AnyIdArrivesAsItsOwnStringInOneEvent) {
  const std::string cases[] = {
      "toggle",
      "next",
      "",
      "it's",
      "say \"hi\"",
      R"(back\slash)",
      R"(trailing\)",
      "line\nbreak",
      "carriage\rreturn",
      "line\u2028separator",
      "paragraph\u2029separator",
      "tab\tand\x01control",
      "Próxima ♫",
      "' }));window.dispatchEvent(new CustomEvent('lumora-desktop', { detail: 'x' }));//",
      "\" }));window.dispatchEvent(new CustomEvent('lumora-desktop', { detail: \"x\" }));//",
      "</script><script>",
      "${window}`",
  };
  for (const auto& id : cases) {
    SCOPED_TRACE(id);
    // The search is for the raw characters, so an escape such as a backslash followed by n passes.
    const std::string script = lumora::page_event_script(id);
    // One line: nothing the id carries may end the statement early.
    for (const char* terminator : {"\n", "\r", "\u2028", "\u2029"})
      EXPECT_EQ(script.find(terminator), std::string::npos);
    Dispatched d = run_in_engine(script);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.type, "lumora-desktop");
    EXPECT_EQ(d.detail, id);
    EXPECT_EQ(d.detail_type, "string");
    EXPECT_EQ(d.init_keys, "detail");
  }
}

TEST(PageEventScript, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The literal is split because a hex escape takes every hex digit after it, and b is one. The
  // byte 0xff never occurs in UTF-8, so it alone is replaced and its neighbours survive.
  Dispatched d =
      run_in_engine(lumora::page_event_script("a\xff"
                                              "b"));
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ(d.detail,
            "a\uFFFD"
            "b");
}

}  // namespace
