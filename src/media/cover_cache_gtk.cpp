/*
 * Turns a cover URL into a file named after that URL, answering from the folder when the file is
 * there and otherwise decoding or downloading it. A Fetch carries the request along: request picks
 * the source, store checks the bytes and the rate, the writer thread saves them, and finish
 * reports and frees the Fetch. All but the trimming and writing of the folder runs on the GUI
 * thread, so the members need no lock. pending_ lets the next request or the destructor cancel the
 * newest fetch.
 */
#include "media/cover_cache_gtk.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace lumora {

// Passed as a raw pointer from callback to callback until finish deletes it. request fills the
// first five members by position, so their order matters.
struct CoverCache::Fetch {
  CoverCache* owner;
  std::string url, path;
  std::function<void(const std::string&)> done;
  GCancellable* cancel;
  SoupMessage* message = nullptr;
  GOutputStream* sink = nullptr;

  ~Fetch() {
    g_clear_object(&cancel);
    g_clear_object(&message);
    g_clear_object(&sink);
  }
};

namespace {

// A new cover for the writer thread; task returns whether it was written.
struct WriteJob {
  std::string folder, path;
  GBytes* bytes;
  GTask* task;

  ~WriteJob() {
    g_bytes_unref(bytes);
    g_object_unref(task);
  }
};

// Removes the oldest files of folder until one more file of incoming bytes
// keeps it within kKeptCovers files and kCoverCacheBytes. Writer thread.
void make_room(const std::string& folder, uint64_t incoming) {
  g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  std::vector<CachedCover> files;
  while (const char* name = g_dir_read_name(dir)) {
    g_autofree char* path = g_build_filename(folder.c_str(), name, nullptr);
    struct stat st = {};
    // lstat does not follow links: a symbolic link or a subfolder is neither counted nor removed.
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
      files.push_back({name, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, uint64_t(st.st_size)});
  }
  // Leaves room for the file to come: before a 3 MiB cover, at most 199 files of 61 MiB in all may
  // stay. incoming is at most kMaxCoverBytes, so the subtraction cannot wrap.
  for (const auto& name : covers_to_remove(std::move(files), kKeptCovers - 1, kCoverCacheBytes - incoming)) {
    g_autofree char* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
    if (g_unlink(path) != 0) g_debug("an old cover could not be removed: %s", g_strerror(errno));
  }
}

void write_cover(gpointer data, gpointer) {
  std::unique_ptr<WriteJob> job(static_cast<WriteJob*>(data));
  // A job cancelled while queued removes and writes nothing. The g_task_return calls made here
  // deliver their result on the GUI thread, where the task was created.
  if (g_task_return_error_if_cancelled(job->task)) return;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(job->bytes, &size));
  make_room(job->folder, size);
  // g_task_return_error takes ownership, so the error is moved out of this auto-freed pointer to
  // avoid a double free.
  g_autoptr(GError) error = nullptr;
  // Written beside and renamed: the shell never reads half a cover.
  if (g_file_set_contents_full(
          job->path.c_str(), bytes, gssize(size),
          GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_ONLY_EXISTING), 0600, &error))
    g_task_return_boolean(job->task, TRUE);
  else
    g_task_return_error(job->task, std::exchange(error, nullptr));
}

}  // namespace

CoverCache::CoverCache(std::string folder, std::optional<Origin> service)
    : folder_(std::move(folder)),
      service_(std::move(service)),
      new_covers_(kNewCoversPerMinute, std::chrono::minutes(1)),
      writer_(g_thread_pool_new(write_cover, nullptr, 1, FALSE, nullptr)) {}

CoverCache::~CoverCache() {
  // Comes before the wait, so that a queued job returns early instead of being written. Callbacks
  // that arrive later end in finish, which is static and uses no member of the cache.
  cancel();
  // Waits for the write under way, if any; the others are cancelled.
  g_thread_pool_free(writer_, FALSE, TRUE);
  g_clear_object(&session_);
}

void CoverCache::cancel() {
  // The fetch holds its own reference, so this one can be dropped while it runs. The interrupted
  // step reports through its own callback, so the old request's empty answer may come after the
  // new request's.
  if (pending_) g_cancellable_cancel(pending_);
  g_clear_object(&pending_);
}

// Ends every Fetch, which must not be touched afterwards. g_filename_to_uri takes only an absolute
// path: a relative folder_ would give an empty answer even for a saved cover.
void CoverCache::finish(Fetch* fetch, bool ok) {
  g_autofree char* uri = ok ? g_filename_to_uri(fetch->path.c_str(), nullptr, nullptr) : nullptr;
  fetch->done(uri ? uri : "");
  delete fetch;
}

void CoverCache::store(Fetch* fetch, std::string_view bytes) {
  // By what the bytes are, whatever the Content-Type or the data: URL said:
  // no SVG (scripts), no HTML.
  if (!cover_format(bytes)) {
    g_debug("a cover that is not a PNG, JPEG, WebP or GIF image is left out");
    return finish(fetch, false);
  }
  // Counted when handed to the writer: at most kNewCoversPerMinute files a minute.
  if (!new_covers_.take(RateWindow::Clock::now())) {
    g_debug("more than %zu new covers a minute: this one is left out", kNewCoversPerMinute);
    return finish(fetch, false);
  }
  // A cancelled GTask reports the cancellation even if the write succeeded. done then gets an
  // empty string, but the file stays and serves the next request for the URL.
  GAsyncReadyCallback written = [](GObject*, GAsyncResult* result, gpointer data) {
    auto* fetch = static_cast<Fetch*>(data);
    g_autoptr(GError) error = nullptr;
    const bool ok = g_task_propagate_boolean(G_TASK(result), &error);
    if (!ok && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      g_debug("the cover could not be saved: %s", error->message);
    finish(fetch, ok);
  };
  GTask* task = g_task_new(nullptr, fetch->cancel, written, fetch);
  // g_bytes_new copies, because bytes may view the image decoded in request, which is gone once
  // request returns, perhaps before the writer runs.
  g_thread_pool_push(writer_, new WriteJob{folder_, fetch->path, g_bytes_new(bytes.data(), bytes.size()), task},
                     nullptr);
}

void CoverCache::request(const std::string& url, std::function<void(const std::string&)> done) {
  cancel();
  const CoverSource source = cover_source(url, service_);
  if (source == CoverSource::Refused) {
    g_debug("a cover from elsewhere than the service's origin or a data: image is left out");
    return done("");
  }
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) {
    g_debug("the cover folder %s cannot be made: %s", folder_.c_str(), g_strerror(errno));
    return done("");
  }
  auto* fetch = new Fetch{this, url, folder_ + "/" + cover_file_name(url), std::move(done), g_cancellable_new()};
  // The name depends on the URL alone, so a picture that changes under the same URL is not fetched
  // again while its file stays.
  if (g_file_test(fetch->path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    // Shown again: the newest, so that the folder drops the covers not shown for longest.
    utimensat(AT_FDCWD, fetch->path.c_str(), nullptr, 0);
    return finish(fetch, true);
  }
  // Asked before fetching, so a spent allowance costs no download; the counting is left to store,
  // so a failed download uses none of it.
  if (!new_covers_.allows(RateWindow::Clock::now())) {
    g_debug("more than %zu new covers a minute: this one is left out", kNewCoversPerMinute);
    return finish(fetch, false);
  }
  pending_ = G_CANCELLABLE(g_object_ref(fetch->cancel));

  if (source == CoverSource::Data) {
    auto image = decode_data_cover(url, kMaxCoverBytes);
    if (!image) {
      g_debug("a data: cover that is not a bounded base64 image is left out");
      return finish(fetch, false);
    }
    return store(fetch, image->bytes);
  }

  if (!session_) session_ = soup_session_new_with_options("timeout", 30, "idle-timeout", 60, nullptr);
  fetch->message = soup_message_new("GET", url.c_str());
  if (!fetch->message) return finish(fetch, false);
  // A redirect could lead anywhere: the cover is taken only from the service's origin.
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
        // With redirects off, a 3xx answer arrives here and fails the status test. A reply without
        // Content-Length counts as length 0 and passes; the sink bounds it instead.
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
              // Zero means an empty body and comes without an error, hence the null test in the
              // log line.
              if (g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), result, &error) <= 0) {
                if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                  g_debug("the cover could not be read: %s", error ? error->message : "empty");
                return finish(fetch, false);
              }
              auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
              fetch->owner->store(fetch,
                                  std::string_view(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                                   g_memory_output_stream_get_data_size(memory)));
            },
            fetch);
      },
      fetch);
}

}  // namespace lumora
