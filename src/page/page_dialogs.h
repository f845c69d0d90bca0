// What a page may raise by itself: the login dialog of HTTP authentication
// and the print dialog.
#pragma once
#include <optional>
#include <string_view>

#include "platform/origin.h"

namespace lumora {

// Pure: whether the login dialog may ask for credentials: only for the
// service's own origin, never with a realm that another origin writes.
bool may_ask_for_credentials(std::string_view request_origin, const std::optional<Origin>& service);

}  // namespace lumora
