// Which Wayland sessions leave the sandboxed web process a display.
#include "page/sandbox.h"

#include <gtest/gtest.h>

namespace {

using lumora::DisplayBackend;

// An absolute display path counts as reachable when it lies below the runtime folder, matched on
// whole path components: /run/user/10000/wayland-0 begins with the characters of /run/user/1000
// and is still refused, and so is the folder itself. A trailing slash on the folder changes
// nothing. With / as the runtime folder, or none at all, an absolute path is unreachable. The X11
// and Other rows expect true for a path that Wayland refuses.
TEST(WaylandSocket, AnAbsoluteSocketMustLieInTheRuntimeFolder) {
  const struct {
    DisplayBackend backend;
    std::optional<std::string_view> display, runtime_dir;
    bool reachable;
  } cases[] = {
      {DisplayBackend::Wayland, "wayland-0", "/run/user/1000", true},
      {DisplayBackend::Wayland, std::nullopt, "/run/user/1000", true},  // WebKit's default name
      {DisplayBackend::Wayland, "/run/user/1000/wayland-0", "/run/user/1000", true},
      {DisplayBackend::Wayland, "/run/user/1000/wayland-0", "/run/user/1000/", true},
      {DisplayBackend::Wayland, "/tmp/shell/wayland-0", "/run/user/1000", false},
      {DisplayBackend::Wayland, "/run/user/10000/wayland-0", "/run/user/1000", false},  // a prefix, not the folder
      {DisplayBackend::Wayland, "/run/user/1000", "/run/user/1000", false},
      {DisplayBackend::Wayland, "/tmp/wayland-0", std::nullopt, false},
      {DisplayBackend::Wayland, "/tmp/wayland-0", "/", false},
      {DisplayBackend::X11, "/tmp/shell/wayland-0", "/run/user/1000", true},  // X11 needs no Wayland socket
      {DisplayBackend::Other, "/tmp/shell/wayland-0", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.backend) << " " << c.display.value_or("(unset)") << " in "
                                    << c.runtime_dir.value_or("(unset)"));
    EXPECT_EQ(lumora::wayland_socket_reachable(c.backend, c.display, c.runtime_dir), c.reachable);
  }
}

}  // namespace
