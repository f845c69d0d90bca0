/*
 * Repeats getrandom until the span is full, as one call may return fewer bytes than asked.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lumora {

Result<void> os_random(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave bytes; done is unchanged.
      if (errno == EINTR) continue;
      return Error{std::string("cannot read the system's random source: ") + std::strerror(errno)};
    }
    done += size_t(n);
  }
  return {};
}

}  // namespace lumora
