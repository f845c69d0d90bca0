// The pages the window shows in place of the service when it cannot: offline,
// unreachable, or a web process that keeps crashing.
#pragma once
#include <string>

namespace lumora {

enum class ErrorPage { Offline, Unreachable, Crashed };

// Pure: the whole HTML document, in Brazilian Portuguese. Its "Tentar de
// novo" button reloads the document's address, which is the address that
// failed: the page needs no bridge command and no other origin.
std::string error_page_html(ErrorPage page);

}  // namespace lumora
