#include "page/page_dialogs.h"

namespace lumora {

bool may_ask_for_credentials(std::string_view request_origin, std::string_view service_origin) {
  return !service_origin.empty() && request_origin == service_origin;
}

bool PrintActivation::take(Clock::time_point now) {
  if (!input_ || now < *input_ || now - *input_ > kTransient) return false;
  input_.reset();
  return true;
}

}  // namespace lumora
