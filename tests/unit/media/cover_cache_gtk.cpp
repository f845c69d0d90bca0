// The cover cache against a real HTTP server on loopback and real files.
#include "media/cover_cache_gtk.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Eight signature bytes and the word "image", 13 in all: enough to pass as a PNG by its bytes
// without being a picture that could be drawn.
const std::string kPng("\x89PNG\r\n\x1a\nimage", 13);
const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)";
// An HTML page that the tests pass off as image/png, to show that the bytes are checked and not
// just the label.
const std::string kHtml = "<!doctype html><script>alert(1)</script>";

// The type is written as given and never compared with the bytes, so a test can label content
// wrongly on purpose.
std::string data_url(const char* type, const std::string& bytes) {
  g_autofree char* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return std::string("data:") + type + ";base64," + text;
}

// A distinct small PNG cover as a data: URL.
std::string png_cover(size_t n) { return data_url("image/png", kPng + std::to_string(n)); }

// A local server's base URL ("http://127.0.0.1:port").
std::string listen(SoupServer* server) {
  g_autoptr(GError) error = nullptr;
  // Port 0 lets the system pick a free one, so two servers and parallel test runs do not collide.
  EXPECT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) << error->message;
  GSList* uris = soup_server_get_uris(server);
  g_autofree char* base = g_uri_to_string(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, (GDestroyNotify)g_uri_unref);
  std::string text = base;
  if (text.ends_with('/')) text.pop_back();
  return text;
}

std::pair<size_t, uintmax_t> folder_size(const fs::path& folder) {
  size_t files = 0;
  uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) ++files, bytes += entry.file_size();
  return {files, bytes};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CoverCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("covers-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    server_ = soup_server_new(nullptr, nullptr);
    // Without a path the handler gets every request. No request list is given here, while the
    // other server passes one, so serve records just what reaches that server.
    soup_server_add_handler(server_, nullptr, serve, nullptr, nullptr);
    base_ = listen(server_);
    // Another local service, on another port: no cover may reach it.
    other_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(other_, nullptr, serve, &other_requests_, nullptr);
    other_base_ = listen(other_);
    cache_.emplace((dir_ / "covers").string(), Origin::parse(base_));
  }
  void TearDown() override {
    cache_.reset();
    g_clear_object(&server_);
    g_clear_object(&other_);
    fs::remove_all(dir_);
  }

  // The path alone picks the answer. It runs from the main loop that fetch turns, on the test's
  // own thread, so the list of requests needs no lock.
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer requests) {
    const std::string p = path;
    if (requests) static_cast<std::vector<std::string>*>(requests)->push_back(p);
    if (p == "/cover.png") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, kPng.data(), kPng.size());
    } else if (p == "/cover.svg") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/svg+xml", SOUP_MEMORY_COPY, kSvg.data(), kSvg.size());
    } else if (p == "/page.png") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, kHtml.data(), kHtml.size());
    } else if (p == "/page.html") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, "<p>", 3);
    } else if (p == "/huge.png") {
      // One byte past the limit, the smallest body that is too large.
      std::string body(kMaxCoverBytes + 1, 'x');
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, body.data(), body.size());
    } else if (p == "/moved.png") {
      // The redirect leads to a valid cover, so a refusal is due to the redirect and not to what
      // lies behind it.
      soup_server_message_set_redirect(msg, 302, "/cover.png");
    } else {
      soup_server_message_set_status(msg, 404, nullptr);
    }
  }

  // The file URL the cache hands back for url ("" for none); the loop runs
  // (serving the server too) until the answer comes.
  std::string fetch(const std::string& url) {
    // Empty until the callback runs, which keeps a missing answer apart from the answer "" that
    // means no cover.
    std::optional<std::string> got;
    cache_->request(url, [&](const std::string& file_url) { got = file_url; });
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!got && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(got) << "no answer for " << url;
    // This text differs from "", so a test expecting a refusal does not pass on a timeout.
    return got.value_or("no answer");
  }

  fs::path dir_;
  SoupServer* server_ = nullptr;
  SoupServer* other_ = nullptr;
  std::string base_, other_base_;
  std::vector<std::string> other_requests_;
  std::optional<CoverCache> cache_;
};

TEST_F(CoverCacheTest, AnImageIsFetchedOnceIntoAPrivateFile) {
  const std::string url = fetch(base_ + "/cover.png");
  g_autofree char* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
  ASSERT_TRUE(path) << url;
  EXPECT_EQ(fs::path(path).parent_path(), dir_ / "covers");
  EXPECT_EQ(read_file(path), kPng);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_ / "covers").permissions() & fs::perms::all, fs::perms::owner_all);

  // Served again from the file, with the server gone.
  g_clear_object(&server_);
  EXPECT_EQ(fetch(base_ + "/cover.png"), url);
}

TEST_F(CoverCacheTest, ADataImageIsWrittenToo) {
  const std::string url = fetch("data:image/png;base64,iVBORw0KGgo=");
  g_autofree char* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
  ASSERT_TRUE(path) << url;
  EXPECT_EQ(read_file(path), std::string("\x89PNG\r\n\x1a\n"));
}

TEST_F(CoverCacheTest, WhatIsNotAnImageFromTheServiceIsLeftOut) {
  const std::string other_port = other_base_.substr(other_base_.rfind(':'));
  const std::string port = base_.substr(base_.rfind(':'));
  // Not the service's exact origin: other local services above all.
  const std::vector<std::string> elsewhere = {other_base_ + "/cover.png",
                                              "http://localhost" + other_port + "/cover.png",
                                              "http://localhost" + port + "/cover.png", "http://127.0.0.2:1/cover.png"};
  // Not an image by its bytes, whatever it was labelled.
  const std::vector<std::string> not_images = {base_ + "/cover.svg", base_ + "/page.png",
                                               data_url("image/svg+xml", kSvg), data_url("image/png", kHtml),
                                               data_url("image/gif", "GIF8")};
  // Not labelled an image, too large, redirected, missing, not fetched at all.
  const std::vector<std::string> others = {base_ + "/page.html",         base_ + "/huge.png",
                                           base_ + "/moved.png",         base_ + "/missing.png",
                                           "data:text/html;base64,PHA+", "file:///etc/hostname"};
  for (const auto* list : {&elsewhere, &not_images, &others})
    for (const std::string& url : *list) {
      SCOPED_TRACE(url.substr(0, 80));
      EXPECT_EQ(fetch(url), "");
    }
  // Getting "" is not enough for the foreign addresses: the other server must not have received a
  // single request.
  EXPECT_EQ(other_requests_, std::vector<std::string>());
  if (fs::exists(dir_ / "covers")) {
    EXPECT_TRUE(fs::is_empty(dir_ / "covers"));
  }
}

TEST_F(CoverCacheTest, AJpegWebpOrGifIsWrittenWhateverItIsLabelled) {
  // The bytes after RIFF avoid NUL, at which a string made from a literal would end. They fill the
  // place of the length, with WEBP behind it.
  const std::vector<std::string> images = {"\xff\xd8\xff\xe0 jpeg", "RIFF\x10\x01\x01\x01WEBPVP8 ", "GIF89a gif"};
  for (const std::string& bytes : images) {
    const std::string url = fetch(data_url("image/png", bytes));
    g_autofree char* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    ASSERT_TRUE(path) << url;
    EXPECT_EQ(read_file(path), bytes);
  }
}

// The folder holds old covers, the oldest first by their times.
void fill(const fs::path& folder, size_t count, uintmax_t bytes) {
  fs::create_directories(folder);
  for (size_t i = 0; i < count; ++i) {
    auto path = folder / ("old" + std::to_string(i));
    std::ofstream(path) << "x";
    fs::resize_file(path, bytes);  // sparse: the size counts, not the blocks
    // Set last, since resizing changes the time as well. old0 is dated 1000 hours back, old1 999
    // and so on, which makes the lowest number the oldest; a count up to 1000 stays in the past.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1000 - i));
  }
}

TEST_F(CoverCacheTest, EveryWriteKeepsTheFolderToItsCount) {
  // Five more than allowed: the first write makes it six and removes old0 to old5, the next two
  // remove old6 and old7. Eight are gone then and old8 is the oldest left.
  fill(dir_ / "covers", kKeptCovers + 5, 1);
  for (size_t n = 0; n < 3; ++n) {
    ASSERT_NE(fetch(png_cover(n)), "");
    EXPECT_EQ(folder_size(dir_ / "covers").first, kKeptCovers) << "after write " << n;
  }
  for (size_t i = 0; i < 8; ++i) EXPECT_FALSE(fs::exists(dir_ / "covers" / ("old" + std::to_string(i)))) << i;
  EXPECT_TRUE(fs::exists(dir_ / "covers" / "old8")) << "the oldest went first";
}

TEST_F(CoverCacheTest, EveryWriteKeepsTheFolderToItsBytes) {
  // Twenty covers of the largest size: past the byte bound, not the count.
  fill(dir_ / "covers", 20, kMaxCoverBytes);
  ASSERT_GT(20 * kMaxCoverBytes, kCoverCacheBytes);
  for (size_t n = 0; n < 3; ++n) {
    ASSERT_NE(fetch(png_cover(n)), "");
    auto [files, bytes] = folder_size(dir_ / "covers");
    EXPECT_LE(bytes, kCoverCacheBytes) << "after write " << n;
    // The quotient is how many covers of the largest size fit exactly; a small one beside them
    // takes the place of one. With old0 to old4 gone, 15 of the 20 are left, so the quotient is 16
    // and the counts are 16, 17 and 18.
    EXPECT_EQ(files, kCoverCacheBytes / kMaxCoverBytes - 1 + n + 1) << "after write " << n;
  }
  EXPECT_FALSE(fs::exists(dir_ / "covers" / "old4"));
  EXPECT_TRUE(fs::exists(dir_ / "covers" / "old5"));
}

TEST_F(CoverCacheTest, ACoverFoundAgainIsTheNewest) {
  const std::string first = fetch(png_cover(0));
  g_autofree char* path = g_filename_from_uri(first.c_str(), nullptr, nullptr);
  // Older than anything fill creates, so without a new date on the next fetch this cover would be
  // the first to go.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2000));
  fill(dir_ / "covers", kKeptCovers - 1, 1);
  EXPECT_EQ(fetch(png_cover(0)), first);
  // The folder is at its limit with this cover and the filled ones, so one more forces out the
  // oldest, which is now old0.
  ASSERT_NE(fetch(png_cover(1)), "");
  EXPECT_TRUE(fs::exists(path)) << "shown again, so kept";
  EXPECT_FALSE(fs::exists(dir_ / "covers" / "old0"));
}

TEST_F(CoverCacheTest, NewCoversAreRateLimited) {
  std::vector<std::string> written;
  for (size_t n = 0; n < kNewCoversPerMinute; ++n) {
    written.push_back(fetch(png_cover(n)));
    EXPECT_NE(written.back(), "") << n;
  }
  // The allowance is used up by covers with different numbers and thus different bytes. A refusal
  // writes no file, and a cover already in the folder is answered without counting as new.
  EXPECT_EQ(fetch(png_cover(kNewCoversPerMinute)), "") << "one more new cover within the minute";
  EXPECT_EQ(fetch(base_ + "/cover.png"), "") << "from the service too";
  EXPECT_EQ(folder_size(dir_ / "covers").first, kNewCoversPerMinute);
  EXPECT_EQ(fetch(png_cover(0)), written[0]) << "a cover in the folder is no new one";
}

}  // namespace
}  // namespace lumora
