/*
 * Compares parsed origins; without a service origin the answer is no.
 */
#include "page/page_dialogs.h"

namespace lumora {

bool may_ask_for_credentials(std::string_view request_origin, const std::optional<Origin>& service) {
  return service && Origin::parse(request_origin) == service;
}

}  // namespace lumora
