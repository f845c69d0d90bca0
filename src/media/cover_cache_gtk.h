// Covers fetched once into the user's cache folder, so the desktop's media
// controls get a file:// URL (a shell without gvfs shows no http cover).
#pragma once
#include <glib.h>

#include <functional>
#include <optional>
#include <string>

#include "media/media_session.h"
#include "platform/origin.h"
#include "platform/rate_window.h"

typedef struct _GCancellable GCancellable;
typedef struct _SoupSession SoupSession;

namespace lumora {

class CoverCache {
 public:
  // folder is created (0700) on first use. Covers are fetched from
  // service's exact origin only (see cover_source).
  CoverCache(std::string folder, std::optional<Origin> service);
  CoverCache(const CoverCache&) = delete;
  CoverCache& operator=(const CoverCache&) = delete;
  ~CoverCache();

  // Calls done once on the GUI thread with the cover's file:// URL: at once
  // when the file is there, after an asynchronous fetch otherwise. A cover
  // from a refused source, too large, not a PNG, JPEG, WebP or GIF, past
  // kNewCoversPerMinute, cancelled, or any failure: done gets an empty
  // string. A new request cancels the one before. GUI thread.
  void request(const std::string& url, std::function<void(const std::string& file_url)> done);
  void cancel();

 private:
  struct Fetch;
  void store(Fetch* fetch, std::string_view bytes);
  static void finish(Fetch* fetch, bool ok);

  std::string folder_;
  std::optional<Origin> service_;
  RateWindow new_covers_;
  // One thread that makes room in the folder and writes each new cover, one
  // after the other: the folder is within its bounds after every write.
  GThreadPool* writer_ = nullptr;
  SoupSession* session_ = nullptr;
  GCancellable* pending_ = nullptr;
};

}  // namespace lumora
