// Pieces shared by url.cpp, url_host.cpp, percent_encoding.cpp and the URL
// Pattern code. Not part of the platform API.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/percent_decode.h"
#include "platform/url.h"

namespace lumora::url_detail {

inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_alphanumeric(int c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
inline bool is_ascii_hex_digit(int c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c; }
inline int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Tabs, newlines and the other C0 controls plus space: what the parser trims.
inline bool is_c0_control_or_space(int c) { return c >= 0 && c <= 0x20; }

enum class EncodeSet : uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// One byte of UTF-8 text; bytes of non-ASCII code points are in every set.
bool in_encode_set(unsigned char byte, EncodeSet set);
void percent_encode_byte(unsigned char byte, std::string& out);
// UTF-8 percent-encode of each code point of valid UTF-8 text, appended to out.
void utf8_percent_encode(std::string_view text, EncodeSet set, std::string& out);
// The Encoding Standard's UTF-8 decode without BOM: each maximal ill-formed
// subsequence becomes one U+FFFD.
std::string utf8_decode_without_bom(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

bool is_special_scheme(std::string_view scheme);
std::optional<uint16_t> default_port(std::string_view scheme);

// The host parser; the result is the host already serialised.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace lumora::url_detail

namespace lumora {

// The basic URL parser, with the optional URL and state override that the
// URL Pattern canonicalisation needs; Url::parse is the plain entry point.
class UrlParser {
 public:
  enum class State : uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };
  enum class Given : bool { NewUrl, ExistingUrl };

  // Returns false on failure. With Given::ExistingUrl the input is not
  // trimmed and `url` is changed in place.
  static bool basic_parse(std::string_view input, const Url* base, Url& url, Given given,
                          std::optional<State> state_override = std::nullopt);

  // Field access for the URL Pattern canonicalisers' dummy URLs.
  static void set_scheme(Url& url, std::string scheme) { url.scheme_ = std::move(scheme); }
  static void clear_path(Url& url) { url.path_.clear(); }
  static void set_opaque_path(Url& url, std::string path) {
    url.path_ = std::move(path);
    url.opaque_path_ = true;
  }
  static void set_query(Url& url, std::optional<std::string> q) { url.query_ = std::move(q); }
  static void set_fragment(Url& url, std::optional<std::string> f) { url.fragment_ = std::move(f); }
};

}  // namespace lumora
