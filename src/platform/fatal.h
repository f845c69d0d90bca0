// The one way the program aborts: where it happened, then what, on
// standard error; then the abort signal.
#pragma once
#include <string>
#include <string_view>

namespace lumora {

// What failed, which names the message's prefix. Scripts and tests match
// these prefixes, so their texts stay as they are.
enum class Failure {
  Build,    // "erro ao abrir o Lumora: ": while the application is built
  Setup,    // "Failed to setup app: ": the set-up step (window, tray)
  Toolkit,  // "Failed to initialize gtk backend!: ": no display
};

// Pure: the prefix of failure followed by description.
std::string failure_message(Failure failure, std::string_view description);

// Pure: "lumora: fatal error in thread '<thread>' at <file>:<line>:\n<message>\n",
// file from its "src/" on.
std::string fatal_report(std::string_view thread, std::string_view file, int line, std::string_view message);

// Writes the report, naming the calling thread ("main" for the process's
// first thread, which runs the GUI), and raises SIGABRT with its default
// action. Any thread.
[[noreturn]] void fatal(std::string_view message, const char* file = __builtin_FILE(), int line = __builtin_LINE());

[[noreturn]] inline void fatal(Failure failure, std::string_view description, const char* file = __builtin_FILE(),
                               int line = __builtin_LINE()) {
  fatal(failure_message(failure, description), file, line);
}

}  // namespace lumora
