// The Discord client's side of the socket is outside the program's control:
// the handshake reader takes arbitrary bytes (then end of stream) without
// crashing, hanging or reading past what the peer sent.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "presence/discord_ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  // The whole reply fits the socket buffer: libFuzzer's inputs stay far below it.
  const int buffer = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  if (size > 0 && !lumora::discord::write_all(fds[1], {reinterpret_cast<const char*>(data), size})) std::abort();
  shutdown(fds[1], SHUT_WR);
  (void)lumora::discord::handshake(fds[0], "1234567890123456789");
  close(fds[0]);
  close(fds[1]);
  return 0;
}
