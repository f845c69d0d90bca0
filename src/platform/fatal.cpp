#include "platform/fatal.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace lumora {

std::string failure_message(Failure failure, std::string_view description) {
  std::string_view prefix;
  switch (failure) {
    case Failure::Build: prefix = "erro ao abrir o Lumora: "; break;
    case Failure::Setup: prefix = "Failed to setup app: "; break;
    case Failure::Toolkit: prefix = "Failed to initialize gtk backend!: "; break;
  }
  return std::string(prefix) + std::string(description);
}

std::string fatal_report(std::string_view thread, std::string_view file, int line, std::string_view message) {
  if (auto at = file.rfind("src/"); at != std::string_view::npos) file.remove_prefix(at);
  return "lumora: fatal error in thread '" + std::string(thread) + "' at " + std::string(file) + ":" +
         std::to_string(line) + ":\n" + std::string(message) + "\n";
}

void fatal(std::string_view message, const char* file, int line) {
  char thread[32] = "unnamed";
  // The first thread carries the program's name; it is the GUI thread.
  if (syscall(SYS_gettid) == getpid())
    std::snprintf(thread, sizeof thread, "main");
  else
    pthread_getname_np(pthread_self(), thread, sizeof thread);
  const std::string report = fatal_report(thread, file, line, message);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  // A handler installed by a library must not turn the abort into something else.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace lumora
