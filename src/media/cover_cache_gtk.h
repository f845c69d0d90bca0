// Covers fetched once into the user's cache folder, so the desktop's media
// controls get a file:// URL (a shell without gvfs shows no http cover).
#pragma once
#include <functional>
#include <string>

#include "page/navigation.h"

typedef struct _GCancellable GCancellable;
typedef struct _SoupSession SoupSession;

namespace lumora {

inline constexpr size_t kMaxCoverBytes = 4u << 20;
// The folder keeps the newest covers only: a long listening history must
// not fill the disk.
inline constexpr size_t kKeptCovers = 200;

class CoverCache {
 public:
  // folder is created (0700) on first use.
  CoverCache(std::string folder, AllowedHosts hosts);
  CoverCache(const CoverCache&) = delete;
  CoverCache& operator=(const CoverCache&) = delete;
  ~CoverCache();

  // Calls done once on the GUI thread with the cover's file:// URL: at once
  // when the file is there, after an asynchronous fetch otherwise. A cover
  // from a refused source, too large, not an image, cancelled, or any
  // failure: done gets an empty string. A new request cancels the one
  // before. GUI thread.
  void request(const std::string& url, std::function<void(const std::string& file_url)> done);
  void cancel();

 private:
  struct Fetch;
  void write(Fetch* fetch, const void* data, size_t size);
  static void finish(Fetch* fetch, bool ok);

  void prune_once();

  std::string folder_;
  AllowedHosts hosts_;
  bool pruned_ = false;
  SoupSession* session_ = nullptr;
  GCancellable* pending_ = nullptr;
};

}  // namespace lumora
