// The Discord client's side of the socket is outside the program's control.
// Arbitrary bytes from it go through the frame decoder and the reply checks
// and, over a real socket, through the handshake, the wait for a command's
// reply and the drain of unasked frames: none may crash, and each ends
// within its bound however the bytes stop.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_input.h"
#include "presence/discord_connection.h"
#include "presence/discord_ipc.h"

namespace {

using namespace std::chrono_literals;

// A fake client at <base>/discord-ipc-0: to each connection it sends the
// current bytes, then hangs up its side and waits for ours to close.
class Peer {
 public:
  Peer() {
    char folder[] = "/tmp/lumora-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    base = folder;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = base + "/discord-ipc-0";
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0)
      std::abort();
    std::thread([this] { serve(); }).detach();
  }

  void set(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_ = bytes;
  }

  std::string base;

 private:
  void serve() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string bytes;
      {
        std::lock_guard lock(mutex_);
        bytes = bytes_;
      }
      for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      shutdown(client, SHUT_WR);
      char sink[4096];
      while (read(client, sink, sizeof sink) > 0) {
      }
      close(client);
    }
  }

  int listener_ = -1;
  std::mutex mutex_;
  std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace discord = lumora::discord;
  const auto bytes = lumora::fuzz::as_text(data, size);

  // The pure readers, frame by frame along the bytes.
  for (std::string_view rest = bytes;;) {
    const auto frame = discord::decode_frame(rest);
    if (frame.status != discord::DecodedFrame::Status::Whole) break;
    if (frame.size == 0 || frame.size > rest.size()) std::abort();
    (void)discord::is_json_text(frame.payload);
    (void)discord::is_reply_to(frame.payload, "00000000-0000-4000-8000-000000000000");
    rest.remove_prefix(frame.size);
  }

  // The same bytes from a client on a real socket.
  static Peer peer;
  peer.set(bytes);
  auto connection = discord::Connection::open(peer.base, "1234567890123456789", 200ms);
  if (connection) {
    (void)connection->set_activity(nullptr, discord::Nonce{});
    (void)connection->drain();
    connection->close();
  }
  return 0;
}
