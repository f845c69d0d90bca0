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

class CoverCache {
 public:
  // folder is created (0700) on first use.
  CoverCache(std::string folder, AllowedHosts hosts);
  CoverCache(const CoverCache&) = delete;
  CoverCache& operator=(const CoverCache&) = delete;
  ~CoverCache();

  // Calls done with the cover's file:// URL on the GUI thread, at once when
  // the file is there, after fetching (off the GUI loop's time) otherwise.
  // A cover from a refused source, too large, not an image, or any failure:
  // done is not called. A new request cancels the one before. GUI thread.
  void request(const std::string& url, std::function<void(const std::string& file_url)> done);
  void cancel();

 private:
  struct Fetch;
  void write(Fetch* fetch, const void* data, size_t size);
  static void finish(Fetch* fetch, bool ok);

  std::string folder_;
  AllowedHosts hosts_;
  SoupSession* session_ = nullptr;
  GCancellable* pending_ = nullptr;
};

}  // namespace lumora
