// The pages the window shows in place of the service when it cannot: offline,
// unreachable, or a web process that keeps crashing.
#pragma once
#include <chrono>
#include <string>

namespace lumora {

enum class ErrorPage { Offline, Unreachable, Crashed };

// How long the unreachable page waits before loading the failed address
// again, unless the network comes back first; its text names this period.
inline constexpr std::chrono::seconds kRetryInterval{15};

// Pure: the whole HTML document, in Brazilian Portuguese. Its "Tentar de
// novo" button reloads the document's address, which is the address that
// failed: the page needs no bridge command and no other origin.
std::string error_page_html(ErrorPage page);

}  // namespace lumora
