// The basic URL parser, the URL serializer, origins and the URL API getters.
// Each function follows one algorithm of the URL Standard, linked above it.
#include "platform/url.h"

#include "platform/url_internal.h"

namespace lumora::url_detail {

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view s) {
  // The comparison is case-sensitive; the Scheme state lower-cases what it collects, so "HTTP:"
  // has become "http" before it is looked up here.
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// https://url.spec.whatwg.org/#default-port
std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  // "file" ends up here although it is special. An empty optional equals no parsed port, so for
  // such schemes a given port is stored as it is.
  return std::nullopt;
}

}  // namespace lumora::url_detail

namespace lumora {
namespace {

using namespace url_detail;
using State = UrlParser::State;
// Input bytes are read as unsigned char, 0 to 255, so -1 cannot collide with one of them.
constexpr int kEof = -1;

// https://url.spec.whatwg.org/#include-credentials
bool includes_credentials(const Url& url) { return !url.username().empty() || !url.password().empty(); }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  // Both "C:" and "C|" pass. The Path state turns the '|' into ':' when the pair opens a file
  // path, so that the normalized check below matches it later.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  // The pair counts only as a whole segment: "C|/x" and "C:" match, "C:x" does not.
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Equal lengths are needed before the loop, which indexes b within the bounds of a.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

// The first path segment; the path is stored serialised ("/a/b").
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  size_t end = path.find('/', 1);
  // For "/C:/x" the second slash is at 3, so substr(1, 2) gives "C:"; without a second slash the
  // rest of the path is taken.
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// c must be a byte value: kEof would be cast to 0xFF, so callers rule it out first.
void encode_byte(int c, EncodeSet set, std::string& out) {
  auto byte = static_cast<unsigned char>(c);
  if (in_encode_set(byte, set))
    percent_encode_byte(byte, out);
  else
    out += char(byte);
}

// The URL's input as a string of code points: bytes that are not UTF-8 read
// as U+FFFD, then (for a new URL) leading and trailing C0 controls and spaces
// dropped, then every tab and newline dropped.
std::string_view clean_input(std::string_view input, UrlParser::Given given, std::string& storage) {
  // The result views either the caller's bytes or storage, so both must outlive it.
  if (!is_valid_utf8(input)) {
    storage = utf8_decode_without_bom(input);
    input = storage;
  }
  if (given == UrlParser::Given::NewUrl) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
  }
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  // input may already view storage, so the filtered copy is built apart and moved in only after
  // the loop has finished reading.
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  storage = std::move(cleaned);
  return storage;
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(std::string& path, std::string_view scheme) {
  // A file path that is just a drive letter stays: ".." on "/C:" leaves "/C:", while "/C:/x"
  // shortens to "/C:" and "/a" to an empty path.
  if (scheme == "file" && !path.empty() && path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(first_segment(path)))
    return;
  size_t last = path.rfind('/');
  if (last != std::string::npos) path.resize(last);
}

}  // namespace

// https://url.spec.whatwg.org/#concept-basic-url-parser
bool UrlParser::basic_parse(std::string_view raw_input, const Url* base, Url& url, Given given,
                            std::optional<State> state_override) {
  // A state machine reading one byte per turn. A state that leaves its byte to the next state does
  // --p, which the loop's ++p undoes. With a state override, parsing starts in that state instead
  // of SchemeStart, and some branches return early or keep delimiters as data. On false, url may
  // already be partly changed; Url::parse discards it then.
  if (given == Given::NewUrl) url = Url();
  std::string storage;
  const std::string_view input = clean_input(raw_input, given, storage);
  const ptrdiff_t n = ptrdiff_t(input.size());

  State state = state_override.value_or(State::SchemeStart);
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Must be refreshed wherever url.scheme_ changes: delimiters, host parsing and the query's
  // encode set depend on it.
  bool special = is_special_scheme(url.scheme_);

  // The end of input is visited as a turn of its own, with c as kEof, so that the current state
  // can finish its component.
  for (ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
    auto remaining_starts_with = [&](char ch) { return p + 1 < n && input[p + 1] == ch; };
    auto ends_authority = [&] { return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\'); };

    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(char(c));
          state = State::Scheme;
        } else if (!state_override) {
          state = State::NoScheme;
          --p;
        } else {
          return false;
        }
        break;

      case State::Scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(char(c));
        } else if (c == ':') {
          if (state_override) {
            // An override may not switch between special and non-special schemes, give "file" to a
            // URL with credentials or a port, or change the scheme of a file URL whose host is
            // empty. These cases return true with url untouched.
            if (special != is_special_scheme(buffer)) return true;
            if ((includes_credentials(url) || url.port_) && buffer == "file") return true;
            if (url.scheme_ == "file" && url.host_ && url.host_->empty()) return true;
          }
          url.scheme_ = buffer;
          special = is_special_scheme(url.scheme_);
          if (state_override) {
            // A stored port that is the new scheme's default is dropped: 443 under "http"
            // disappears when the scheme becomes "https".
            if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
            return true;
          }
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::File;
          } else if (special && base && base->scheme_ == url.scheme_) {
            // With an https base, "https:x" is read as the relative path "x"; without one, the
            // next branch reads x as the authority.
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.path_.clear();
            // As in "mailto:x": the rest is kept as one string and not split into segments.
            url.opaque_path_ = true;
            state = State::OpaquePath;
          }
        } else if (!state_override) {
          // No colon came, as in "docs/page", so the collected letters were not a scheme and are
          // read again as relative input.
          buffer.clear();
          state = State::NoScheme;
          p = -1;  // start over from the first code point
        } else {
          return false;
        }
        break;

      case State::NoScheme:
        // Relative input needs a base, and an opaque base accepts only a fragment: "#f" against
        // "mailto:x" works, "y" fails.
        if (!base || (base->opaque_path_ && c != '#')) return false;
        if (base->opaque_path_ && c == '#') {
          url.scheme_ = base->scheme_;
          special = is_special_scheme(url.scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::Fragment;
        } else if (base->scheme_ != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        // The transitions into this state have checked that base exists. Its fragment is not
        // copied, so empty input yields the base URL without its fragment.
        url.scheme_ = base->scheme_;
        special = is_special_scheme(url.scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            // A path in the input replaces the base's last segment and query: "c" against "/a/b?q"
            // shortens the path to "/a", and the Path state then adds "/c".
            url.query_.reset();
            shorten_path(url.path_, url.scheme_);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // The input brings a path from the root, so base supplies only credentials, host and
          // port.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Only the last '@' ends the credentials. When another one turns up, the earlier '@' was
          // data and goes back in encoded: "a@b@host" first gives the username "a", then appends
          // "%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char code_point : buffer) {
            // The first ':' splits the username from the password. The flag outlives this loop, so
            // later colons count as password text, even after a further '@'.
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(static_cast<unsigned char>(code_point), EncodeSet::Userinfo,
                        password_token_seen ? url.password_ : url.username_);
          }
          buffer.clear();
        } else if (ends_authority()) {
          if (at_sign_seen && buffer.empty()) return false;
          p -= ptrdiff_t(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += char(c);
        }
        break;

      case State::Host:
      case State::Hostname:
        if (state_override && url.scheme_ == "file") {
          --p;
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          // A Hostname override takes no port, while a Host override goes on to the Port state and
          // can set both.
          if (state_override == State::Hostname) return false;
          auto host = parse_host(buffer, !special);
          if (!host) return false;
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (ends_authority()) {
          --p;
          if (special && buffer.empty()) return false;
          // An override may not empty the host while credentials or a port still depend on it.
          if (state_override && buffer.empty() && (includes_credentials(url) || url.port_)) return false;
          auto host = parse_host(buffer, !special);
          if (!host) return false;
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::PathStart;
          // Returns before PathStart can touch the path that url already has.
          if (state_override) return true;
        } else {
          // Tracks brackets so that in "[::1]:80" only the last colon starts the port.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += char(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += char(c);
        } else if (ends_authority() || state_override) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + uint32_t(d - '0');
              // Checked after each digit, so port never exceeds 655359 and cannot overflow however
              // long the input is. Leading zeros do no harm: "00080" is 80.
              if (port > 0xFFFF) return false;
            }
            if (default_port(url.scheme_) == port)
              url.port_.reset();
            else
              url.port_ = uint16_t(port);
            buffer.clear();
            if (state_override) return true;
          }
          if (state_override) return false;
          state = State::PathStart;
          --p;
        } else {
          return false;
        }
        break;

      case State::File:
        url.scheme_ = "file";
        special = true;
        url.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(input.substr(size_t(p))))
              shorten_path(url.path_, url.scheme_);
            else
              url.path_.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(input.substr(size_t(p))) &&
                is_normalized_windows_drive_letter(first_segment(base->path_))) {
              url.path_ += '/';
              url.path_ += first_segment(base->path_);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!state_override && is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host_.emplace();
            if (state_override) return true;
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return false;
            // The host parser has lower-cased the name, so "LOCALHOST" also becomes the empty host
            // here.
            if (*host == "localhost") host->clear();
            url.host_ = std::move(*host);
            if (state_override) return true;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += char(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!state_override && c == '?') {
          url.query_.emplace();
          state = State::Query;
        } else if (!state_override && c == '#') {
          url.fragment_.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        } else if (state_override && !url.host_) {
          // Without a host, empty input under an override becomes "/" instead of an empty path.
          url.path_ += '/';
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!state_override && (c == '?' || c == '#'))) {
          // Segments are compared before they are stored, so dots written as "%2e" count too. A
          // slash after ".." lets the next segment bring its own: "/a/b/../c" gives "/a/c". At the
          // end of the path the slash is added here, so "/a/b/.." gives "/a/".
          if (is_double_dot_segment(buffer)) {
            shorten_path(url.path_, url.scheme_);
            if (!slash) url.path_ += '/';
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path_ += '/';
          } else {
            // Only the first segment of a file path can be a drive letter; "C|" is stored as "C:"
            // so that shorten_path recognises it.
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            // An empty buffer is stored as well, which keeps the trailing slash of "/a/" and the
            // doubled one of "/a//b".
            url.path_ += '/';
            url.path_ += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::Fragment;
          }
        } else {
          encode_byte(c, EncodeSet::Path, buffer);
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          url.query_.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space just before the query or fragment would otherwise be
          // lost when that part is removed.
          url.path_ += (remaining_starts_with('?') || remaining_starts_with('#')) ? "%20" : " ";
        } else if (c != kEof) {
          encode_byte(c, EncodeSet::C0Control, url.path_);
        }
        break;

      case State::Query:
        // An override can start here with no query stored; even empty input then leaves an empty
        // query rather than none. Fragment does the same.
        if (!url.query_) url.query_.emplace();
        if (!state_override && c == '#') {
          url.fragment_.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          // UTF-8 is the only output encoding, so each byte can go straight in.
          encode_byte(c, special ? EncodeSet::SpecialQuery : EncodeSet::Query, *url.query_);
        }
        break;

      case State::Fragment:
        if (!url.fragment_) url.fragment_.emplace();
        if (c != kEof) encode_byte(c, EncodeSet::Fragment, *url.fragment_);
        break;
    }
    // Tested after the switch: a state that stepped back at kEof leaves p below n, so the next
    // state sees kEof too.
    if (p >= n) break;
  }
  return true;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // url is returned only after success, so callers never see the partly filled record of a failed
  // parse.
  Url url;
  if (!UrlParser::basic_parse(input, base, url, UrlParser::Given::NewUrl)) return std::nullopt;
  return url;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// https://url.spec.whatwg.org/#concept-url-serializer
std::string Url::href() const {
  std::string output;
  // The 16 spare bytes cover the delimiters and a port of up to five digits.
  output.reserve(scheme_.size() + username_.size() + password_.size() + (host_ ? host_->size() : 0) + path_.size() +
                 (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
  output += scheme_;
  output += ':';
  if (host_) {
    output += "//";
    // Either part is enough: a password without a username gives ":pw@".
    if (includes_credentials(*this)) {
      output += username_;
      if (!password_.empty()) {
        output += ':';
        output += password_;
      }
      output += '@';
    }
    output += *host_;
    if (port_) {
      output += ':';
      output += std::to_string(*port_);
    }
  }
  // Keeps "web+demo:/.//not-a-host/" from reading back with a host.
  if (!host_ && !opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') output += "/.";
  output += path_;
  // An empty query keeps its '?' here, although search() returns "" for it; an empty fragment and
  // hash() differ in the same way.
  if (query_) {
    output += '?';
    output += *query_;
  }
  if (fragment_) {
    output += '#';
    output += *fragment_;
  }
  return output;
}

// https://url.spec.whatwg.org/#concept-url-origin
// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto path_url = Url::parse(path_);
    if (path_url && (path_url->scheme_ == "http" || path_url->scheme_ == "https")) return path_url->origin();
    return "null";
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss")
    return scheme_ + "://" + host_with_port();
  return "null";  // opaque, file: included
}

// https://url.spec.whatwg.org/#dom-url-host
std::string Url::host_with_port() const {
  if (!host_) return "";
  // The parser drops default ports, so a port appears here only when it differs from the scheme's
  // default.
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

// https://url.spec.whatwg.org/#dom-url-port
std::string Url::port_text() const { return port_ ? std::to_string(*port_) : ""; }

// https://url.spec.whatwg.org/#dom-url-search
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }

// https://url.spec.whatwg.org/#dom-url-hash
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : ""; }

}  // namespace lumora
