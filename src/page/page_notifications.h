// What a page's notification shows on the desktop.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "page/downloads.h"

namespace lumora {

// What a notification service can sensibly show: a title fits a line or
// two, a body a short paragraph.
inline constexpr std::size_t kMaxTitleChars = 200;
inline constexpr std::size_t kMaxBodyChars = 1000;

// Pure: text cut to at most max characters (code points), the last of them
// an ellipsis when it was cut; a UTF-8 sequence is never split.
std::string cut_to_characters(std::string_view text, std::size_t max);

// Pure: a page's notification as the desktop's notification service gets
// it: its title and body cut to their bounds, as plain text. Services read
// the body, and some the title, as markup; escaped, the page's tags and
// entities show as the page wrote them, and a link in them is never one.
DesktopNotice page_notice(std::string_view title, std::string_view body);

}  // namespace lumora
