// The glue both transports share: the compiled tables, the process's key,
// the calling web view's labels, and the wrong-key report.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "bridge/access_table.h"
#include "bridge/call_verdict.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
class App;
}

namespace lumora::bridge {

// The compiled tables and the application, for the lifetime of the process.
struct Bridge {
  App& app;
  AccessTable table;
};

// The process's invoke key: made from the OS random source on first use,
// then the same for every page of every load. Never stored anywhere.
const std::string& invoke_key();

// The labels that the web view and its window carry; nullopt without a view.
std::optional<Labels> labels_of(WebKitWebView* view);

// Writes the wrong-key line for cmd to standard error, coalesced to at most
// one line a second (WrongKeyLog). GUI thread.
void report_wrong_key(std::string_view cmd);

}  // namespace lumora::bridge
