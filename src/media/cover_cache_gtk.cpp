#include "media/cover_cache_gtk.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "media/media_session.h"

namespace lumora {

struct CoverCache::Fetch {
  CoverCache* owner;
  std::string url, path;
  std::function<void(const std::string&)> done;
  GCancellable* cancel;
  SoupMessage* message = nullptr;
  GOutputStream* sink = nullptr;
  GBytes* bytes = nullptr;

  ~Fetch() {
    g_clear_object(&cancel);
    g_clear_object(&message);
    g_clear_object(&sink);
    g_clear_pointer(&bytes, g_bytes_unref);
  }
};

CoverCache::CoverCache(std::string folder, AllowedHosts hosts) : folder_(std::move(folder)), hosts_(std::move(hosts)) {}

CoverCache::~CoverCache() {
  cancel();
  g_clear_object(&session_);
}

void CoverCache::cancel() {
  if (pending_) g_cancellable_cancel(pending_);
  g_clear_object(&pending_);
}

void CoverCache::finish(Fetch* fetch, bool ok) {
  g_autofree char* uri = ok ? g_filename_to_uri(fetch->path.c_str(), nullptr, nullptr) : nullptr;
  fetch->done(uri ? uri : "");
  delete fetch;
}

void CoverCache::write(Fetch* fetch, const void* data, size_t size) {
  fetch->bytes = g_bytes_new(data, size);
  g_autoptr(GFile) file = g_file_new_for_path(fetch->path.c_str());
  // Written beside and renamed: the shell never reads half a cover.
  g_file_replace_contents_bytes_async(
      file, fetch->bytes, nullptr, FALSE, GFileCreateFlags(G_FILE_CREATE_PRIVATE | G_FILE_CREATE_REPLACE_DESTINATION),
      fetch->cancel,
      [](GObject* file, GAsyncResult* result, gpointer data) {
        auto* fetch = static_cast<Fetch*>(data);
        g_autoptr(GError) error = nullptr;
        bool ok = g_file_replace_contents_finish(G_FILE(file), result, nullptr, &error);
        if (!ok && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
          g_debug("the cover could not be saved: %s", error->message);
        finish(fetch, ok);
      },
      fetch);
}

void CoverCache::prune_once() {
  if (std::exchange(pruned_, true)) return;
  // Off the GUI thread: listing and removing files may take a while.
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, g_strdup(folder_.c_str()), g_free);
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    const char* folder = static_cast<const char*>(data);
    g_autoptr(GDir) dir = g_dir_open(folder, 0, nullptr);
    if (!dir) return;
    std::vector<std::pair<time_t, std::string>> files;
    while (const char* name = g_dir_read_name(dir)) {
      g_autofree char* path = g_build_filename(folder, name, nullptr);
      struct stat st = {};
      if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) files.emplace_back(st.st_mtime, path);
    }
    if (files.size() <= kKeptCovers) return;
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = kKeptCovers; i < files.size(); ++i) g_unlink(files[i].second.c_str());
  });
}

void CoverCache::request(const std::string& url, std::function<void(const std::string&)> done) {
  cancel();
  const CoverSource source = cover_source(url, hosts_);
  if (source == CoverSource::Refused) {
    g_debug("a cover from a source the window does not show is left out");
    return done("");
  }
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) {
    g_debug("the cover folder %s cannot be made: %s", folder_.c_str(), g_strerror(errno));
    return done("");
  }
  prune_once();
  auto* fetch = new Fetch{this, url, folder_ + "/" + cover_file_name(url), std::move(done), g_cancellable_new()};
  if (g_file_test(fetch->path.c_str(), G_FILE_TEST_IS_REGULAR)) return finish(fetch, true);
  pending_ = G_CANCELLABLE(g_object_ref(fetch->cancel));

  if (source == CoverSource::Data) {
    auto image = decode_data_cover(url, kMaxCoverBytes);
    if (!image) {
      g_debug("a data: cover that is not a bounded base64 image is left out");
      return finish(fetch, false);
    }
    return write(fetch, image->bytes.data(), image->bytes.size());
  }

  if (!session_) session_ = soup_session_new_with_options("timeout", 30, "idle-timeout", 60, nullptr);
  fetch->message = soup_message_new("GET", url.c_str());
  if (!fetch->message) return finish(fetch, false);
  // A redirect could lead anywhere: the cover is taken only from where it was allowed.
  soup_message_add_flags(fetch->message, SOUP_MESSAGE_NO_REDIRECT);
  soup_session_send_async(
      session_, fetch->message, G_PRIORITY_LOW, fetch->cancel,
      [](GObject* session, GAsyncResult* result, gpointer data) {
        auto* fetch = static_cast<Fetch*>(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GInputStream) body = soup_session_send_finish(SOUP_SESSION(session), result, &error);
        if (!body) return finish(fetch, false);
        SoupMessageHeaders* headers = soup_message_get_response_headers(fetch->message);
        const char* type = soup_message_headers_get_content_type(headers, nullptr);
        const goffset length = soup_message_headers_get_content_length(headers);
        if (soup_message_get_status(fetch->message) != SOUP_STATUS_OK || !type || !is_image_type(type) ||
            length > goffset(kMaxCoverBytes)) {
          g_debug("the cover answered %u (%s, %" G_GOFFSET_FORMAT " bytes): left out",
                  soup_message_get_status(fetch->message), type ? type : "no type", length);
          return finish(fetch, false);
        }
        // A fixed-size sink: a body past the bound fails the copy.
        fetch->sink = g_memory_output_stream_new(g_malloc(kMaxCoverBytes), kMaxCoverBytes, nullptr, g_free);
        g_output_stream_splice_async(
            fetch->sink, body,
            GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_LOW, fetch->cancel,
            [](GObject* sink, GAsyncResult* result, gpointer data) {
              auto* fetch = static_cast<Fetch*>(data);
              g_autoptr(GError) error = nullptr;
              if (g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), result, &error) <= 0) {
                if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                  g_debug("the cover could not be read: %s", error ? error->message : "empty");
                return finish(fetch, false);
              }
              auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
              fetch->owner->write(fetch, g_memory_output_stream_get_data(memory),
                                  g_memory_output_stream_get_data_size(memory));
            },
            fetch);
      },
      fetch);
}

}  // namespace lumora
