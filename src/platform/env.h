// The process environment, read one variable at a time.
#pragma once
#include <optional>
#include <string>

namespace lumora {

// The value of variable name, or nothing when it is unset (set but empty is "").
std::optional<std::string> env_value(const char* name);

}  // namespace lumora
