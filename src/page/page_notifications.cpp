#include "page/page_notifications.h"

#include <string>

#include "platform/text.h"

namespace lumora {

DesktopNotice page_notice(std::string_view title, std::string_view body) {
  return {markup_escaped(title), markup_escaped(body)};
}

}  // namespace lumora
