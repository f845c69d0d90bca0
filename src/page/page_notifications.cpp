#include "page/page_notifications.h"

#include <glib.h>

#include <string>

namespace lumora {

namespace {

std::string plain_text(std::string_view text) {
  g_autofree char* escaped = g_markup_escape_text(text.data(), gssize(text.size()));
  return escaped;
}

}  // namespace

DesktopNotice page_notice(std::string_view title, std::string_view body) {
  return {plain_text(title), plain_text(body)};
}

}  // namespace lumora
