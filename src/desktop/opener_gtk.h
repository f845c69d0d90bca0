// Opens a URL with the desktop's default handler, outside the program.
#pragma once
#include <string_view>

#include "platform/result.h"

namespace lumora {

// Starts the first launcher that can be started, detached; never waits for it.
Result<void> open_url(std::string_view target);

}  // namespace lumora
