// The operating system's random source.
#pragma once
#include <cstdint>
#include <span>

#include "platform/result.h"

namespace lumora {

// Fills out from getrandom(2), blocking until the kernel's pool is ready.
Result<void> os_random(std::span<uint8_t> out);

}  // namespace lumora
