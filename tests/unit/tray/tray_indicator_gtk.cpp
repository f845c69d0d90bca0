// Loading the indicator library and writing the icon image: real dlopen,
// real files in a temporary runtime folder.
#include "tray/tray_indicator_gtk.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(IndicatorLibrary, EveryFailedNameLeavesItsErrorInOrder) {
  const char* names[] = {"liblumora-absent-one.so.1", "liblumora-absent-two.so.1", "liblumora-absent-three.so",
                         "liblumora-absent-four.so"};
  lumora::LoadedLibrary lib = lumora::load_first_library(names);
  EXPECT_EQ(lib.handle, nullptr);
  ASSERT_EQ(lib.errors.size(), 4u);
  // Each error has to mention the name that caused it, at the same index, so the list shows the
  // order of the attempts.
  for (size_t i = 0; i < 4; ++i) EXPECT_NE(lib.errors[i].find(names[i]), std::string::npos) << lib.errors[i];

  // The message is one summary line and then the errors, joined by line breaks with none at the
  // end.
  EXPECT_EQ(lumora::indicator_load_failure(lib.errors),
            "Failed to load ayatana-appindicator3 or appindicator3 dynamic library\n" + lib.errors[0] + "\n" +
                lib.errors[1] + "\n" + lib.errors[2] + "\n" + lib.errors[3]);
}

TEST(IndicatorLibrary, TheFirstNameThatLoadsWins) {
  const char* names[] = {"liblumora-absent.so.1", "libc.so.6", "libm.so.6"};
  lumora::LoadedLibrary lib = lumora::load_first_library(names);
  EXPECT_NE(lib.handle, nullptr);
  // The first name fails and leaves one error; libc.so.6 then loads, which ends the search, so
  // libm.so.6 adds nothing.
  ASSERT_EQ(lib.errors.size(), 1u);
  EXPECT_NE(lib.errors[0].find("liblumora-absent.so.1"), std::string::npos);
}

TEST(IndicatorLibrary, TheAyatanaNameComesFirst) {
  // Both versioned names come before the plain .so names, which systems often install only with
  // development packages.
  EXPECT_STREQ(lumora::kIndicatorLibraries[0], "libayatana-appindicator3.so.1");
  EXPECT_STREQ(lumora::kIndicatorLibraries[1], "libappindicator3.so.1");
  EXPECT_STREQ(lumora::kIndicatorLibraries[2], "libayatana-appindicator3.so");
  EXPECT_STREQ(lumora::kIndicatorLibraries[3], "libappindicator3.so");
}

// What the process writes to its standard error while f runs.
template <class F>
std::string stderr_of(F f) {
  // Text still buffered from before must go to the real standard error, not into the capture.
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  // Redirects the descriptor itself, so output from libraries that write straight to it is caught
  // as well.
  dup2(fileno(capture), STDERR_FILENO);
  f();
  // Flushed again before the descriptor is put back, or the last buffered text would miss the
  // capture.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  // Both descriptors share one file position, which the writes have left at the end.
  std::rewind(capture);
  // c is an int so that EOF stays distinct from the byte 0xFF.
  for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
  std::fclose(capture);
  return text;
}

TEST(IndicatorLibrary, OnlyItsDeprecationNoticeIsKeptFromStandardError) {
  const std::string deprecation(lumora::kIndicatorDeprecation);
  const std::string text = stderr_of([&] {
    // A failed ASSERT returns from the lambda only; stderr_of still restores standard error, and
    // the checks below still run.
    ASSERT_TRUE(lumora::Indicator::load());
    g_log(lumora::kIndicatorLogDomain, G_LOG_LEVEL_WARNING, "%s", deprecation.c_str());
    g_log(lumora::kIndicatorLogDomain, G_LOG_LEVEL_WARNING, "%s", "cannot register the item");
    // Begins with the notice but goes on, so it shows that the whole message is compared, not just
    // its start.
    g_log(lumora::kIndicatorLogDomain, G_LOG_LEVEL_WARNING, "%s", (deprecation + " Really.").c_str());
  });
  // The line break matters: the third message contains the notice too, but there it is followed by
  // more text. Searching for the notice alone would find that one.
  EXPECT_EQ(text.find(deprecation + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("libayatana-appindicator-WARNING **"), std::string::npos) << text;
  EXPECT_NE(text.find("cannot register the item"), std::string::npos) << text;
  EXPECT_NE(text.find(deprecation + " Really."), std::string::npos) << text;
}

// The runtime folder is read once per process, so the whole binary shares one.
class IconFile : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_ = new std::string(fs::temp_directory_path() / "lumora-icon-test-XXXXXX");
    // g_mkdtemp_full writes the final name over the X's in the string's own buffer. The variable
    // has to be set before anything in the process asks GLib for the runtime folder.
    ASSERT_NE(g_mkdtemp_full(runtime_->data(), 0700), nullptr);
    g_setenv("XDG_RUNTIME_DIR", runtime_->c_str(), TRUE);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*runtime_);
    delete runtime_;
  }
  static std::string image_bytes() {
    std::string rgba(32 * 32 * 4, '\0');
    // Neighbouring bytes differ by 7 modulo 256, so swapped colour channels would show up.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = char((i * 7) % 256);
    // Alpha sits at 3, 7, 11, 15 and so on. 3 and 15 divide by three and become 0, while 7 and 11
    // become 255, so every third pixel is transparent. Those keep their colour bytes, which must
    // survive the trip through the PNG.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = char(i % 3 ? 255 : 0);  // some transparent pixels
    return rgba;
  }
  static std::string* runtime_;
};
std::string* IconFile::runtime_ = nullptr;

TEST_F(IconFile, IsAPngOfTheImageInAFolderOnlyTheUserCanOpen) {
  const std::string rgba = image_bytes();
  auto path = lumora::write_icon_file({rgba, 32, 32}, "example.lumora.app");
  ASSERT_TRUE(path) << path.error();

  const fs::path dir = fs::path(*path).parent_path();
  EXPECT_EQ(dir.parent_path(), fs::path(*runtime_));
  struct stat st = {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask leaves only the permission bits, without the file type.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());

  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) back = gdk_pixbuf_new_from_file(path->c_str(), &error);
  ASSERT_NE(back, nullptr) << error->message;
  EXPECT_EQ(gdk_pixbuf_get_width(back), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(back), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(back));
  const guchar* pixels = gdk_pixbuf_read_pixels(back);
  const int stride = gdk_pixbuf_get_rowstride(back);
  // Rows are compared one at a time because the loaded image may pad each row up to its stride. In
  // rgba a row is exactly 32 * 4 = 128 bytes, so row 2 starts at byte 256.
  for (int y = 0; y < 32; ++y)
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(pixels) + y * stride, 32 * 4), rgba.substr(y * 32 * 4, 32 * 4))
        << "row " << y;
}

TEST_F(IconFile, EachCallGetsAFolderOfItsOwn) {
  const std::string rgba = image_bytes();
  auto first = lumora::write_icon_file({rgba, 32, 32}, "example.lumora.app");
  auto second = lumora::write_icon_file({rgba, 32, 32}, "example.lumora.app");
  ASSERT_TRUE(first && second);
  // The same image and id still give two folders, so one icon can't overwrite another.
  EXPECT_NE(fs::path(*first).parent_path(), fs::path(*second).parent_path());
}

TEST_F(IconFile, AnImageOfTheWrongSizeIsAnError) {
  const std::string rgba = image_bytes();
  // The buffer holds 4096 bytes, but 32x31 needs 3968, 16x16 needs 1024 and 0x0 none. Too many
  // bytes are therefore an error as well, not silently cut off.
  for (auto [w, h] : {std::pair{32u, 31u}, {16u, 16u}, {0u, 0u}}) {
    auto path = lumora::write_icon_file({rgba, w, h}, "example.lumora.app");
    EXPECT_FALSE(path) << w << "x" << h;
  }
}

TEST(IconFolder, TheCacheFolderBacksUpTheRuntimeFolder) {
  using List = std::vector<lumora::IconFolderParent>;
  using enum lumora::IconFolderParent::IfMissing;
  // The runtime folder is tried first and skipped if missing; the cache folder gets a subfolder
  // named after the id, which may be created. An empty runtime path drops out of the list
  // altogether.
  EXPECT_EQ(lumora::icon_folder_parents("/run/user/1", "/home/u/.cache", "a.b.c"),
            (List{{"/run/user/1", Skip}, {"/home/u/.cache/a.b.c", Create}}));
  EXPECT_EQ(lumora::icon_folder_parents("", "/home/u/.cache", "a.b.c"), (List{{"/home/u/.cache/a.b.c", Create}}));
}

// A runtime folder that is a file or missing: the icon still gets a private
// folder of its own, in the app's folder under the cache folder.
TEST(IconFolder, AnUnusableRuntimeFolderFallsBackToTheCache) {
  const fs::path root = fs::temp_directory_path() / ("lumora-icon-fallback-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "a-file") << "not a folder";
  const std::string rgba(32 * 32 * 4, '\x7f');
  // Three ways to be unusable: a regular file, a path below a regular file, and nothing there. The
  // cache folder stays between passes, so the first pass creates it and the later two find it in
  // place.
  for (const fs::path& runtime : {root / "a-file", root / "a-file/below", root / "missing"}) {
    SCOPED_TRACE(runtime);
    const fs::path cache = root / "cache";
    auto path =
        lumora::write_icon_file({rgba, 32, 32}, lumora::icon_folder_parents(runtime.string(), cache.string(), "a.b.c"));
    ASSERT_TRUE(path) << path.error();
    const fs::path dir = fs::path(*path).parent_path();
    EXPECT_EQ(dir.parent_path(), cache / "a.b.c");
    // The shared parent has to be as private as the icon's own folder.
    for (const fs::path& folder : {dir, cache / "a.b.c"}) {
      struct stat st = {};
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(fs::is_regular_file(*path));
    EXPECT_FALSE(fs::exists(root / "missing")) << "made a runtime folder of its own";
  }
  // Create can't turn a regular file into a folder, and with no second parent to try the call
  // returns an error.
  EXPECT_FALSE(lumora::write_icon_file({rgba, 32, 32},
                                       {{(root / "a-file").string(), lumora::IconFolderParent::IfMissing::Create}}));
  fs::remove_all(root);
}

}  // namespace
