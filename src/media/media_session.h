// The page's Media Session as the desktop's media player sees it: what the
// injected script reports, decoded into plain values and bounded, and the
// MPRIS values made from it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/origin.h"

namespace lumora {

// The Media Session actions the player can call, as the page names them.
enum class MediaAction : uint8_t { Play, Pause, Stop, PreviousTrack, NextTrack, SeekTo, SeekForward, SeekBackward };
inline constexpr int kMediaActionCount = 8;
std::string_view media_action_name(MediaAction action);
std::optional<MediaAction> media_action_from_name(std::string_view name);

struct MediaMetadataRecord {
  std::string title, artist, album;
  std::string artwork;  // the chosen artwork's absolute URL, or empty
  bool operator==(const MediaMetadataRecord&) const = default;
};

struct MediaPositionRecord {
  double duration = 0;  // seconds; +infinity for a live stream
  double position = 0;  // seconds, within [0, duration]
  double rate = 1;
  bool operator==(const MediaPositionRecord&) const = default;
};

// A playback state: the page's declared one ("none" | "paused" | "playing"),
// and what its media elements do (none: none has started or all ended).
enum class Playback : uint8_t { None, Paused, Playing };

struct MediaSessionRecord {
  std::optional<MediaMetadataRecord> metadata;  // none: the page set no metadata
  Playback declared = Playback::None;
  Playback elements = Playback::None;
  std::optional<MediaPositionRecord> position;
  uint32_t position_serial = 0;  // counts the page's setPositionState calls
  uint32_t actions = 0;          // bit (1 << MediaAction) per registered handler
  bool operator==(const MediaSessionRecord&) const = default;

  bool has(MediaAction a) const { return actions & (1u << unsigned(a)); }
};

// Bounds on what a page may report; longer text is cut at a character.
inline constexpr size_t kMaxMediaReport = 3u << 20;  // bytes of the whole message
inline constexpr size_t kMaxMediaText = 1024;        // bytes of a title, artist or album
inline constexpr size_t kMaxArtworkUrl = 2u << 20;   // a data: cover fits
inline constexpr size_t kMaxArtworkEntries = 32;

// Pure: the script's message (JSON text) decoded, or nullopt for anything
// malformed. Strings are cut to their bound at a UTF-8 boundary (invalid
// UTF-8 becomes U+FFFD); numbers must be finite where the page's API says
// so; unknown actions and keys are ignored; the artwork kept is the largest
// of the http(s) or data: image entries.
std::optional<MediaSessionRecord> decode_media_report(std::string_view text);

// MPRIS PlaybackStatus: what the page declared, else what its media elements do.
std::string_view mpris_playback_status(const MediaSessionRecord& state);

// The track's object path: one per metadata the page set, numbered in order.
std::string mpris_track_id(uint64_t serial);
inline constexpr std::string_view kMprisNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Length in microseconds; nullopt for no position state or a live stream.
std::optional<int64_t> mpris_length_us(const MediaSessionRecord& state);

// The position in microseconds seconds_since_report after the page reported
// it: advancing at its rate while playing, clamped to [0, length].
int64_t mpris_position_us(const MediaSessionRecord& state, double seconds_since_report);

// next as it stands now: a report that carries no new position state (the
// page's calls are counted) keeps the position where prev, reported
// seconds_since_report ago, has got to, so only the page's own calls move
// the time base.
MediaSessionRecord carry_position(const MediaSessionRecord& prev, double seconds_since_report, MediaSessionRecord next);

// Whether next's position is a jump from where prev, reported
// seconds_since_report ago, has got to by now (a seek, a loop, a new track):
// the player then says Seeked.
bool position_jumped(const MediaSessionRecord& prev, double seconds_since_report, const MediaSessionRecord& next);

// A seek's target in seconds: the current position moved by offset_us,
// clamped to [0, duration]; and a SetPosition target, nullopt when it lies
// outside [0, duration].
double seek_target(const MediaSessionRecord& state, double seconds_since_report, int64_t offset_us);
std::optional<double> set_position_target(const MediaSessionRecord& state, int64_t position_us);

// Covers. The desktop process is not sandboxed: it fetches a cover only
// from the service's exact origin. Artwork on any other origin is read by
// the page script under the page's own rules and reported as data:.
inline constexpr size_t kMaxCoverBytes = 4u << 20;
// What the page script reads of another origin's artwork: the bytes whose
// data: URL ("data:" + a type of at most kMaxCoverTypeText + ";base64,")
// keeps within kMaxArtworkUrl.
inline constexpr size_t kMaxCoverTypeText = 100;
inline constexpr size_t kMaxPageCoverBytes =
    std::min(kMaxCoverBytes, (kMaxArtworkUrl - (5 + kMaxCoverTypeText + 8)) / 4 * 3);
// The cache folder keeps the newest covers only, within a count and a byte
// bound on every write: a long listening history or a page that changes its
// artwork without end must not fill the disk. 200 covers of a few hundred
// KB each fit in 64 MiB; 16 covers of kMaxCoverBytes do too.
inline constexpr size_t kKeptCovers = 200;
inline constexpr uint64_t kCoverCacheBytes = 64u << 20;
static_assert(kCoverCacheBytes >= 8 * kMaxCoverBytes);
// New covers written (not those found in the folder): a burst of skipped
// tracks gets its covers, a flood gets no more than this a minute.
inline constexpr size_t kNewCoversPerMinute = 20;

// Where a cover may come from.
enum class CoverSource : uint8_t { Refused, Data, Service };
// Pure: data:image/* URLs, and http(s) URLs of exactly the service's origin
// (scheme, host and port); no service origin: data: only.
CoverSource cover_source(std::string_view url, const std::optional<Origin>& service);

// Pure: a data: image's bytes and content type, or nullopt (not base64,
// not image/*, larger than max_bytes).
struct CoverImage {
  std::string content_type;
  std::string bytes;
};
std::optional<CoverImage> decode_data_cover(std::string_view url, size_t max_bytes);

// Pure: whether a fetched cover's Content-Type is an image type.
bool is_image_type(std::string_view content_type);

// Pure: the image format that bytes start with, by their magic bytes alone
// (whatever type they were served or labelled with); nullopt for anything
// else (SVG, HTML, text, a truncated header).
enum class CoverFormat : uint8_t { Png, Jpeg, Webp, Gif };
std::optional<CoverFormat> cover_format(std::string_view bytes);

// Pure: which files of the cache folder to remove, oldest first (by
// modification time, then name), so that the rest are at most max_files
// files of at most max_bytes in all.
struct CachedCover {
  std::string name;  // in the folder
  int64_t modified_ns = 0;
  uint64_t bytes = 0;
};
std::vector<std::string> covers_to_remove(std::vector<CachedCover> files, size_t max_files, uint64_t max_bytes);

// The cover's file name in the cache folder: the same URL always gives the
// same name, and no URL gives a path.
std::string cover_file_name(std::string_view url);

// The page script with its service origin filled in as a string literal,
// and kMaxPageCoverBytes as a number.
std::string media_page_script(std::string_view script, std::string_view service_origin);

// The script that calls the page's handler for action, with the seek time in
// seconds (seekto) or the offset (seekforward, seekbackward).
std::string media_action_script(MediaAction action, std::optional<double> seconds = std::nullopt);

}  // namespace lumora
