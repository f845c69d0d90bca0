#include "platform/fatal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace lumora {

std::string fatal_report(std::string_view thread, std::string_view file, int line, std::string_view message) {
  if (auto at = file.rfind("src/"); at != std::string_view::npos) file.remove_prefix(at);
  return "lumora: fatal error in thread '" + std::string(thread) + "' at " + std::string(file) + ":" +
         std::to_string(line) + ":\n" + std::string(message) + "\n";
}

void abort_with_report(std::string_view thread, std::string_view message, const char* file, int line) {
  const std::string report = fatal_report(thread, file, line, message);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  // A handler installed by a library must not turn the abort into something else.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace lumora
