// The one format of a fatal error: where it happened, then what, on
// standard error; then the abort signal.
#pragma once
#include <string>
#include <string_view>

namespace lumora {

// Pure: "lumora: fatal error in thread '<thread>' at <file>:<line>:\n<message>\n",
// file from its "src/" on.
std::string fatal_report(std::string_view thread, std::string_view file, int line, std::string_view message);

// Writes the report and raises SIGABRT with its default action.
[[noreturn]] void abort_with_report(std::string_view thread, std::string_view message,
                                    const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace lumora
