#include "page/page_dialogs.h"

namespace lumora {

bool may_ask_for_credentials(std::string_view request_origin, std::string_view service_origin) {
  return !service_origin.empty() && request_origin == service_origin;
}

}  // namespace lumora
