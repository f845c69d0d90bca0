// The window state file, its validation, where the window opens, and the
// zoom steps.
#include "window/window_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "window/window_placement.h"

namespace {

using lumora::Point;
using lumora::Rect;
using lumora::WindowMode;
using lumora::WindowState;

TEST(WindowStateFile, RoundTripsEveryField) {
  const WindowState states[] = {
      {},
      {1000, 700, Point{-200, 40}, WindowMode::Maximised, 125},
      {380, 600, std::nullopt, WindowMode::Normal, 50},
      {3840, 2100, Point{0, 0}, WindowMode::Normal, 300},
  };
  for (const auto& state : states) {
    const std::string text = lumora::serialise_window_state(state);
    SCOPED_TRACE(text);
    auto parsed = lumora::parse_window_state(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, state);
  }
}

TEST(WindowStateFile, WritesAPlainKeyFile) {
  EXPECT_EQ(lumora::serialise_window_state({1100, 720, Point{10, -5}, WindowMode::Maximised, 90}),
            "[window]\nwidth=1100\nheight=720\nx=10\ny=-5\nmaximized=true\nzoom=90\n");
}

TEST(WindowStateFile, OptionalKeysTakeTheFirstStartValues) {
  auto parsed = lumora::parse_window_state("# kept by hand\n[window]\nwidth=900\nheight=650\n");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, (WindowState{900, 650, std::nullopt, WindowMode::Normal, 100}));
}

TEST(WindowStateFile, DamagedOrOutOfRangeFilesAreRefused) {
  const char* damaged[] = {
      "",
      "\x01\x02garbage",
      "width=1000\nheight=700\n",             // no group
      "[other]\nwidth=1000\nheight=700\n",    // wrong group
      "[window]\nheight=700\n",               // no width
      "[window]\nwidth=1000\n",               // no height
      "[window]\nwidth=-1000\nheight=700\n",  // negative size
      "[window]\nwidth=1000\nheight=-1\n",
      "[window]\nwidth=0\nheight=0\n",
      "[window]\nwidth=379\nheight=700\n",  // below the minimum
      "[window]\nwidth=1000\nheight=599\n",
      "[window]\nwidth=40000\nheight=700\n",                 // beyond X11's limit
      "[window]\nwidth=99999999999999999999\nheight=700\n",  // overflows
      "[window]\nwidth=wide\nheight=700\n",
      "[window]\nwidth=1000.5\nheight=700\n",
      "[window]\nwidth=1000\nheight=700\nx=5\n",  // half a position
      "[window]\nwidth=1000\nheight=700\ny=5\n",
      "[window]\nwidth=1000\nheight=700\nx=5\ny=left\n",
      "[window]\nwidth=1000\nheight=700\nx=-40000\ny=0\n",
      "[window]\nwidth=1000\nheight=700\nmaximized=maybe\n",
      "[window]\nwidth=1000\nheight=700\nzoom=49\n",  // out-of-range zoom
      "[window]\nwidth=1000\nheight=700\nzoom=301\n",
      "[window]\nwidth=1000\nheight=700\nzoom=-100\n",
      "[window]\nwidth=1000\nheight=700\nzoom=1.25\n",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    auto parsed = lumora::parse_window_state(text);
    EXPECT_FALSE(parsed);
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// A damaged file's debug line says what is wrong, not what the file holds.
TEST(WindowStateFile, ErrorsNeverRepeatTheFilesContent) {
  const std::string valid = "[window]\nwidth=1000\nheight=700\n";
  const std::string cases[] = {
      "s3cr3t line\n",
      "[s3cr3t\n",
      "[window]\nwidth=s3cr3t\nheight=700\n",
      "[window]\nwidth=1000\nheight=700\nx=5\ny=s3cr3t\n",
      "[window]\nwidth=1000\nheight=700\nmaximized=s3cr3t\n",
      "[window]\nwidth=1000\nheight=700\nzoom=s3cr3t\n",
      "[window]\nwidth=13579246801357924680\nheight=700\n",
      "[window]\nwidth=1000\nheight=700\nzoom=13579\n",
      "[window]\nwidth=1000\nheight=700\n\xffs3cr3t\n",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto parsed = lumora::parse_window_state(text);
    ASSERT_FALSE(parsed);
    EXPECT_FALSE(parsed.error().empty());
    for (const char* held : {"s3cr3t", "13579"}) EXPECT_EQ(parsed.error().find(held), std::string::npos);
  }
}

TEST(WindowStateFile, AFileOverTheBoundIsDamaged) {
  std::string text = "[window]\nwidth=1000\nheight=700\n#";
  text.resize(lumora::kMaxWindowStateBytes, 'x');
  text.back() = '\n';
  EXPECT_TRUE(lumora::parse_window_state(text));
  text.insert(text.end() - 1, 'x');
  auto parsed = lumora::parse_window_state(text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "larger than 64 KiB");
}

TEST(ZoomSteps, StepThroughTheTableAndStopAtTheEnds) {
  const struct {
    int from;
    int in, out;
  } cases[] = {
      {100, 110, 90}, {50, 67, 50}, {300, 300, 250}, {67, 80, 50}, {105, 110, 100},  // between steps: to the neighbours
      {40, 50, 40},  // below the table: in goes to the first step, out stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(lumora::next_zoom(c.from, lumora::ZoomDirection::In), c.in);
    EXPECT_EQ(lumora::next_zoom(c.from, lumora::ZoomDirection::Out), c.out);
  }
  int zoom = 100, presses = 0;
  while (zoom != 300) zoom = lumora::next_zoom(zoom, lumora::ZoomDirection::In), ++presses;
  EXPECT_EQ(presses, 7);
}

TEST(WindowPlacement, CentresInTheArea) {
  const struct {
    Rect area;
    int width, height;
    Point expected;
  } cases[] = {
      {{0, 0, 1920, 1080}, 1280, 800, {320, 140}},
      {{1920, 0, 2560, 1440}, 1280, 800, {1920 + 640, 320}},  // primary right of another
      {{-1280, 200, 1280, 1024}, 1280, 800, {-1280, 312}},    // primary left of and below
      {{0, 32, 1920, 1048}, 1280, 800, {320, 32 + 124}},      // work area under a top panel
      {{0, 0, 1024, 768}, 1280, 800, {0, 0}},                 // larger than the area
      {{0, 0, 1281, 801}, 1280, 800, {0, 0}},                 // odd remainder rounds down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height);
    EXPECT_EQ(lumora::centred_in(c.area, c.width, c.height), c.expected);
  }
}

TEST(WindowPlacement, SavedPositionOnlyWhileItLiesOnAMonitor) {
  const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const Rect primary_area{0, 0, 1920, 1080};
  const Point centre{320, 140};
  const struct {
    std::optional<Point> saved;
    std::vector<Rect> monitors;
    Point expected;
  } cases[] = {
      {std::nullopt, two, centre},             // first start
      {Point{100, 50}, two, {100, 50}},        // on the primary
      {Point{2000, 100}, two, {2000, 100}},    // on the second monitor
      {Point{2000, 100}, {two[0]}, centre},    // that monitor is gone
      {Point{-1100, 100}, two, {-1100, 100}},  // mostly off the left edge, 180 px still on
      {Point{-1230, 100}, two, centre},        // only 50 px left on screen
      {Point{100, 1030}, two, centre},         // below the bottom edge but 50 px
      {Point{100, 1000}, two, {100, 1000}},    // 80 px left at the bottom
      {Point{-5000, -5000}, two, centre},
      {Point{3200, 0}, two, centre},  // just right of everything
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved ? testing::Message() << c.saved->x << "," << c.saved->y : testing::Message() << "none");
    WindowState saved;
    saved.position = c.saved;
    EXPECT_EQ(lumora::initial_position(saved, c.monitors, primary_area), c.expected);
  }
}

TEST(WindowPlacement, ASavedWindowWithoutItsPlaceFitsThePrimaryWorkArea) {
  const std::vector<Rect> screen{{0, 0, 1280, 800}};
  const struct {
    const char* name;
    int width, height;
    std::optional<Point> saved;
    Rect area;
    Rect expected;
  } cases[] = {
      {"room to spare", 1280, 800, std::nullopt, {0, 0, 1920, 1080}, {320, 140, 1280, 800}},
      // The user made it this large: no share is taken off.
      {"exactly the area", 1280, 800, std::nullopt, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
      {"under a top panel", 1280, 800, std::nullopt, {0, 32, 1280, 768}, {0, 32, 1280, 768}},
      {"narrow only", 1280, 800, std::nullopt, {100, 0, 1000, 1000}, {100, 100, 1000, 800}},
      {"never below the minimum", 1280, 800, std::nullopt, {0, 27, 320, 480}, {0, 27, 380, 600}},
      {"no monitor known", 1280, 800, std::nullopt, {0, 0, 0, 0}, {0, 0, 1280, 800}},
      {"saved size, place lost", 1500, 900, Point{5000, 5000}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
      // At a saved place the user chose the size: a window that spans
      // monitors stays as large as it was.
      {"saved place and size", 1500, 900, Point{10, 10}, {0, 0, 1280, 800}, {10, 10, 1500, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState saved;
    saved.width = c.width, saved.height = c.height, saved.position = c.saved;
    EXPECT_EQ(lumora::initial_placement(saved, screen, c.area), c.expected);
  }
}

TEST(WindowPlacement, TheFirstWindowIsTheDefaultSizeWhereThereIsRoomAndCentred) {
  EXPECT_EQ(lumora::first_placement({0, 0, 1920, 1080}), (Rect{320, 140, 1280, 800}));
  EXPECT_EQ(lumora::first_placement({0, 32, 1920, 1048}), (Rect{320, 156, 1280, 800}));
  EXPECT_EQ(lumora::first_placement({0, 32, 1280, 768}), (Rect{128, 109, 1024, 614}));
  EXPECT_EQ(lumora::first_placement({0, 0, 0, 0}), (Rect{0, 0, 1280, 800}));
}

// What a desktop does with the first window: mutter maximises one whose
// frame covers over 80% of the work area, KWin one that fills it, and on
// Wayland the program sees the whole monitor as its area. A title bar of
// 40 px and a panel of 48 px are above the usual ones.
TEST(WindowPlacement, TheFirstWindowStaysANormalWindowWithItsTitleBarOnScreen) {
  constexpr int kTitleBar = 40, kPanel = 48;
  const Rect monitors[] = {{0, 0, 1280, 800},  {0, 0, 1366, 768}, {0, 0, 1280, 720}, {0, 0, 1440, 900},
                           {0, 0, 1920, 1080}, {0, 0, 1024, 768}, {0, 0, 2560, 1440}};
  for (const Rect& monitor : monitors) {
    for (bool knows_work_area : {true, false}) {
      SCOPED_TRACE(std::to_string(monitor.width) + "x" + std::to_string(monitor.height) +
                   (knows_work_area ? ", work area known" : ", monitor only (Wayland)"));
      const Rect work{monitor.x, monitor.y + kPanel, monitor.width, monitor.height - kPanel};
      const Rect window = lumora::first_placement(knows_work_area ? work : monitor);
      const long frame = long{window.width} * (window.height + kTitleBar);
      EXPECT_LE(frame * 10, long{work.width} * work.height * 8) << "mutter would maximise it";
      EXPECT_LE(window.width, work.width);
      EXPECT_LE(window.height + kTitleBar, work.height) << "its title bar or its bottom would be off the area";
    }
  }
}

TEST(WindowPlacement, NoMonitorsMeansNoPlaceLiesOnOne) {
  EXPECT_FALSE(lumora::lies_on_a_monitor({0, 0, 1280, 800}, {}));
}

}  // namespace
