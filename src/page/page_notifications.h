// What a page's notification shows on the desktop.
#pragma once
#include <string_view>

#include "page/downloads.h"

namespace lumora {

// Pure: a page's notification as the desktop's notification service gets
// it: its title and body as plain text. Services read the body, and some the
// title, as markup; escaped, the page's tags and entities show as the page
// wrote them, and a link in them is never one.
DesktopNotice page_notice(std::string_view title, std::string_view body);

}  // namespace lumora
