// What a page may raise by itself: the login dialog of HTTP authentication.
#pragma once
#include <string_view>

namespace lumora {

// Pure: whether the login dialog may ask for credentials: only for the
// service's own origin, never with a realm that another origin writes.
bool may_ask_for_credentials(std::string_view request_origin, std::string_view service_origin);

}  // namespace lumora
