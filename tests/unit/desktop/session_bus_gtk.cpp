// Reaching a session bus that never answers: a real listening socket that
// accepts and stays silent, as a stopped bus daemon does.
#include "desktop/session_bus_gtk.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace lumora {
namespace {

namespace fs = std::filesystem;

class SilentBus {
 public:
  SilentBus() {
    dir_ = fs::temp_directory_path() / ("silent-bus-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "bus").string();
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd_, 16), 0);  // the kernel accepts; nobody ever reads
  }
  ~SilentBus() {
    close(fd_);
    fs::remove_all(dir_);
  }
  std::string address() const { return "unix:path=" + path_; }

 private:
  fs::path dir_;
  std::string path_;
  int fd_ = -1;
};

// One process-wide verdict, so the cases run in this order in one test.
TEST(SessionBus, ASilentBusIsGivenUpAfterTheBoundAndThenAtOnce) {
  SilentBus bus;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
  ASSERT_FALSE(session_bus_unresponsive());

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connect_to_bus(bus.address(), std::chrono::milliseconds(300)), nullptr);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(session_bus_unresponsive());

  // Known silent now: the shared connection is not even tried.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(shared_session_bus(std::chrono::seconds(30)), nullptr);
  EXPECT_EQ(connect_to_bus(bus.address(), std::chrono::seconds(30)), nullptr);
  // Nor do the libraries that ask GLib for the shared bus with no bound.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_EQ(shared, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace lumora
