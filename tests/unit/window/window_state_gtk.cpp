// Reading the state file from disk: a bound on what is read, and only a
// regular file.
#include "window/window_state_gtk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumora {
namespace {

namespace fs = std::filesystem;

class WindowStateRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("window-state-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(WindowStateRead, AFileOverTheBoundCountsAsDamagedAndIsNotReadWhole) {
  const fs::path path = dir / "window-state";
  const std::string head = "[window]\nwidth=1000\nheight=700\nzoom=150\n";
  {
    std::ofstream out(path);
    out << head << "#" << std::string(4 * 1024 * 1024, 'x') << "\n";
  }
  auto text = read_window_state_file(path);
  ASSERT_TRUE(text) << text.error();
  ASSERT_TRUE(*text);
  EXPECT_EQ((*text)->size(), kMaxWindowStateBytes + 1);
  EXPECT_EQ(load_window_state(path), std::nullopt);

  fs::resize_file(path, head.size());
  ASSERT_TRUE(load_window_state(path));
  EXPECT_EQ(load_window_state(path)->zoom_percent, 150);
}

TEST_F(WindowStateRead, NoFileOrNoRegularFileGivesTheFirstStartsState) {
  EXPECT_EQ(read_window_state_file(dir / "absent").value(), std::nullopt);
  EXPECT_EQ(load_window_state(dir / "absent"), std::nullopt);
  // A pipe with no writer would block a plain read for ever.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_window_state_file(fifo));
  EXPECT_EQ(load_window_state(fifo), std::nullopt);
  EXPECT_EQ(load_window_state(dir), std::nullopt);
}

}  // namespace
}  // namespace lumora
