// The cover cache against a real HTTP server on loopback and real files.
#include "media/cover_cache_gtk.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace lumora {
namespace {

namespace fs = std::filesystem;

const std::string kPng("\x89PNG\r\n\x1a\nimage", 13);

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
    soup_server_add_handler(server_, nullptr, serve, nullptr, nullptr);
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) << error->message;
    GSList* uris = soup_server_get_uris(server_);
    g_autofree char* base = g_uri_to_string(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, (GDestroyNotify)g_uri_unref);
    base_ = base;
    if (base_.ends_with('/')) base_.pop_back();
    cache_.emplace((dir_ / "covers").string(), AllowedHosts{"127.0.0.1", "lumora.localhost", "discord.com"});
  }
  void TearDown() override {
    cache_.reset();
    g_clear_object(&server_);
    fs::remove_all(dir_);
  }

  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
    const std::string p = path;
    if (p == "/cover.png") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, kPng.data(), kPng.size());
    } else if (p == "/page.html") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, "<p>", 3);
    } else if (p == "/huge.png") {
      std::string body(kMaxCoverBytes + 1, 'x');
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, body.data(), body.size());
    } else if (p == "/moved.png") {
      soup_server_message_set_redirect(msg, 302, "/cover.png");
    } else {
      soup_server_message_set_status(msg, 404, nullptr);
    }
  }

  // The file URL the cache hands back for url ("" for none); the loop runs
  // (serving the server too) until the answer comes.
  std::string fetch(const std::string& url) {
    std::optional<std::string> got;
    cache_->request(url, [&](const std::string& file_url) { got = file_url; });
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!got && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(got) << "no answer for " << url;
    return got.value_or("no answer");
  }

  fs::path dir_;
  SoupServer* server_ = nullptr;
  std::string base_;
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

TEST_F(CoverCacheTest, WhatIsNotASafeImageIsLeftOut) {
  for (const std::string& url : {base_ + "/page.html", base_ + "/huge.png", base_ + "/moved.png",
                                 base_ + "/missing.png", std::string("http://127.0.0.2:1/cover.png"),
                                 std::string("data:text/html;base64,PHA+"), std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(fetch(url), "");
  }
  if (fs::exists(dir_ / "covers")) {
    EXPECT_TRUE(fs::is_empty(dir_ / "covers"));
  }
}

TEST_F(CoverCacheTest, TheFolderKeepsTheNewestCovers) {
  fs::create_directories(dir_ / "covers");
  for (size_t i = 0; i < kKeptCovers + 5; ++i) {
    auto path = dir_ / "covers" / ("old" + std::to_string(i));
    std::ofstream(path) << "x";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1000 - i));
  }
  ASSERT_NE(fetch(base_ + "/cover.png"), "");
  size_t left = 0;
  for (int i = 0; i < 6000; ++i) {  // the pruning runs on a worker thread
    left = std::distance(fs::directory_iterator(dir_ / "covers"), fs::directory_iterator());
    if (left <= kKeptCovers + 1) break;
    usleep(5000);
  }
  EXPECT_EQ(left, kKeptCovers + 1) << "the newest before the fetch, and the new cover";
  EXPECT_FALSE(fs::exists(dir_ / "covers" / "old0")) << "the oldest went first";
}

}  // namespace
}  // namespace lumora
