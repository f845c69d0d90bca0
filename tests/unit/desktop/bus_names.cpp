/*
 * Covers the names and addresses that let a second start of the app find the first over D-Bus. The
 * app id gives the bus name, and the bus name gives the object path. The bus address comes from
 * the environment, then the runtime folder, then the user id, with folder names escaped on the way
 * in.
 */
#include "desktop/bus_names.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Bus names may contain a hyphen but object paths may not, so my-app stays in the name and becomes
// my_app in the path.
TEST(SingleInstance, DerivesBusNameAndObjectPathFromTheAppId) {
  struct Case {
    std::string app_id, bus_name, path;
  } cases[] = {
      {"example.lumora.app", "example.lumora.app.SingleInstance", "/example/lumora/app/SingleInstance"},
      {"my-app.example", "my-app.example.SingleInstance", "/my_app/example/SingleInstance"},
      {"a-b-c.d_e", "a-b-c.d_e.SingleInstance", "/a_b_c/d_e/SingleInstance"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(single_instance_bus_name(c.app_id), c.bus_name);
    EXPECT_EQ(single_instance_object_path(c.bus_name), c.path);
  }
  // An empty first part adds no second slash.
  EXPECT_EQ(single_instance_object_path(""), "/");
  EXPECT_EQ(single_instance_object_path(".x"), "/x");
}

// An address that is set but empty is kept as it is, while an empty runtime folder counts as unset
// and falls back to the one for user 1000.
TEST(SingleInstance, LocatesTheSessionBus) {
  struct Case {
    std::optional<std::string_view> env, runtime;
    std::string address;
  } cases[] = {
      {"unix:path=/tmp/b", "/run/x", "unix:path=/tmp/b"},
      {"", "/run/x", ""},
      {std::nullopt, "/run/x", "unix:path=/run/x/bus"},
      {std::nullopt, "/run/my dir", "unix:path=/run/my%20dir/bus"},
      {std::nullopt, std::nullopt, "unix:path=/run/user/1000/bus"},
      {std::nullopt, "", "unix:path=/run/user/1000/bus"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_bus_address(c.env, c.runtime, 1000), c.address);
}

// Address separators and anything outside GDBus's safe set are escaped, so a
// runtime folder's name can never add an entry or a key to the address.
TEST(SingleInstance, EscapesAddressValuesAsGDBusDoes) {
  // The percent sign is escaped too, so the text can be decoded again: "50% off" gives
  // 50%25%20off. Other characters go byte by byte, so ú becomes %C3%BA.
  const struct {
    std::string_view value, escaped;
  } cases[] = {
      {"/run/user/1000/bus", "/run/user/1000/bus"},
      {"a-b_c.d/E9\\f", "a-b_c.d/E9\\f"},
      {"x;y,z=w", "x%3By%2Cz%3Dw"},
      {"50% off", "50%25%20off"},
      {"M\xc3\xbasica", "M%C3%BAsica"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dbus_address_escape(c.value), c.escaped) << c.value;
}

// Autolaunch entries are removed and the others keep their order; empty entries between semicolons
// go too.
TEST(SingleInstance, NeverStartsABusOfItsOwn) {
  EXPECT_EQ(without_autolaunch("unix:path=/a"), "unix:path=/a");
  EXPECT_EQ(without_autolaunch("autolaunch:"), "");
  EXPECT_EQ(without_autolaunch("autolaunch:scope=x;unix:path=/a"), "unix:path=/a");
  EXPECT_EQ(without_autolaunch("unix:path=/a;;tcp:host=localhost,port=1"), "unix:path=/a;tcp:host=localhost,port=1");
}

// D-Bus strings must be UTF-8, so a folder name that is not is sent as empty text, just like an
// unknown folder.
TEST(SingleInstance, SendsTheWorkingDirectoryOnlyAsText) {
  EXPECT_EQ(handed_cwd(std::string("/home/u/Música")), "/home/u/Música");
  EXPECT_EQ(handed_cwd(std::string("/home/u/\xff")), "");
  EXPECT_EQ(handed_cwd(std::nullopt), "");
}

}  // namespace
}  // namespace lumora
