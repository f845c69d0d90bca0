// Hosts: IDNA through the system ICU, the host parser and the host serialisers.
#include <unicode/uidna.h>

#include <array>
#include <climits>

#include "platform/url_internal.h"

namespace lumora::url_detail {
namespace {

using Ipv6Address = std::array<uint16_t, 8>;

// The same UTS #46 set-up as the web engine: nontransitional, with the bidi
// and joiner checks. Created once; ICU's IDNA objects are immutable.
const UIDNA* uts46() {
  // A function-local static is initialised once, even with several threads. If opening fails, the
  // null pointer is kept too, and domain_to_ascii then fails for every non-ASCII domain.
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return idna;
}

// CheckHyphens=false and VerifyDnsLength=false: these ICU errors do not count.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c) {
  // '%' is refused because parse_host checks after percent-decoding: "a%25b" has become "a%b" by
  // then, and fails.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Declared here so that the definitions below can follow the standard's order.
std::optional<uint64_t> parse_ipv4_number(std::string_view input);
bool ends_in_a_number(std::string_view input);
std::optional<uint32_t> parse_ipv4(std::string_view input);
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
std::optional<std::string> parse_opaque_host(std::string_view input);
std::string serialize_ipv4(uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace
}  // namespace lumora::url_detail

namespace lumora {

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  using namespace url_detail;
  std::string result;
  if (is_ascii(domain)) {
    // ASCII domains are only lower-cased, "xn--" labels included: the engine
    // and the conformance data do not validate ASCII labels.
    result.resize(domain.size());
    for (size_t i = 0; i < domain.size(); ++i) result[i] = ascii_lower(domain[i]);
  } else {
    const UIDNA* idna = uts46();
    // ICU takes int32_t lengths, so very long domains are refused up front.
    if (!idna || domain.size() > INT32_MAX / 4) return std::nullopt;
    std::string input = utf8_decode_without_bom(domain);
    result.resize(input.size() * 2 + 64);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = uidna_nameToASCII_UTF8(idna, input.data(), int32_t(input.size()), result.data(),
                                         int32_t(result.size()), &info, &err);
    // On overflow ICU returns the length it needs, so the second call gets exactly that much room.
    // err must be reset first, because ICU functions do nothing when handed a failure code.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      result.resize(size_t(len));
      info = UIDNA_INFO_INITIALIZER;
      err = U_ZERO_ERROR;
      len = uidna_nameToASCII_UTF8(idna, input.data(), int32_t(input.size()), result.data(), int32_t(result.size()),
                                   &info, &err);
    }
    // ICU reports IDNA problems in info.errors while err still says success, so both are checked.
    if (U_FAILURE(err) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    result.resize(size_t(len));
  }
  // Covers empty input and names that vanish in mapping, such as a lone soft hyphen.
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace lumora

namespace lumora::url_detail {

// https://url.spec.whatwg.org/#concept-host-parser
// Returns the host serialised (https://url.spec.whatwg.org/#concept-host-serializer).
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input[0] == '[') {
    // Brackets are only for IPv6: the closing one must be the last byte, and there is no fallback
    // to a domain.
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  // Opaque hosts skip IDNA and the IPv4 check, so "1.2" stays "1.2" for a non-special scheme.
  if (is_opaque) return parse_opaque_host(input);
  std::optional<std::string> ascii_domain;
  // Without a '%' and with valid UTF-8, decoding would change nothing, so its copies are skipped.
  if (input.find('%') == std::string_view::npos && is_valid_utf8(input)) {
    ascii_domain = lumora::domain_to_ascii(input);
  } else {
    ascii_domain = lumora::domain_to_ascii(utf8_decode_without_bom(percent_decode(input)));
  }
  if (!ascii_domain) return std::nullopt;
  // Checked after decoding and mapping, so a delimiter produced by either is caught: "a%2Fb" has
  // become "a/b" and fails.
  for (char c : *ascii_domain)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii_domain;
}

namespace {

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // One trailing dot is ignored, so "1.2." is judged by its "2".
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Digits alone are enough, even if they do not parse: "09" is not valid octal, but it counts as
  // a number here so that parse_ipv4 rejects the host.
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// Returns the value, saturated above 2^32 so that overlong parts still fail.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // The prefix picks the radix: "0x10" is 16 and "010" is 8. A lone "0" is too short for either
  // prefix and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached by a bare "0x", which counts as zero.
  if (input.empty()) return 0;
  uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c))
      digit = hex_value(c);
    else if ((radix == 10 && is_ascii_digit(c)) || (radix == 8 && c >= '0' && c <= '7'))
      digit = c - '0';
    else
      return std::nullopt;
    value = value * radix + digit;
    // 2^33 is above the largest limit parse_ipv4 checks, 2^32, and small enough that another step
    // of times 16 plus 15 cannot overflow 64 bits.
    if (value > (uint64_t(1) << 33)) value = uint64_t(1) << 33;
  }
  return value;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<uint32_t> parse_ipv4(std::string_view input) {
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);  // one empty last part is allowed
  size_t start = 0;
  while (true) {
    size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before the write below, which would otherwise run past the array.
    if (count == 4) return std::nullopt;  // more than four parts
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills all the bytes the others leave. With two parts the shift is 8 * 3 = 24, so
  // in "1.2" the 2 could be anything below 2^24. At least one part has been stored here, so count
  // - 1 is valid.
  if (numbers[count - 1] >= (uint64_t(1) << (8 * (5 - count)))) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return uint32_t(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  size_t pointer = 0;
  const size_t n = input.size();
  auto c = [&]() -> int { return pointer < n ? static_cast<unsigned char>(input[pointer]) : -1; };

  // A leading colon is valid only as part of "::". compress holds the index just after the first
  // zero piece of the gap.
  if (c() == ':') {
    if (pointer + 1 >= n || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (c() != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      // Only one "::" is allowed, since the sizes of two gaps could not be told apart.
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0, length = 0;
    // Stops after four digits; a fifth is neither '.', ':' nor the end, and fails below.
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + hex_value(c());
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the start of a dotted IPv4 tail, so they are read again
      // as decimal. The tail fills two pieces, hence the limit of 6 on the index.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4)
            ++pointer;
          else
            return std::nullopt;
        }
        if (!is_ascii_digit(c())) return std::nullopt;
        while (is_ascii_digit(c())) {
          int number = c() - '0';
          // -1 means no digit yet, which separates a plain "0" from a leading zero: "0" passes,
          // "01" fails.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal numbers share a piece: 192 and 168 become 0xC0A8.
        address[piece_index] = uint16_t(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c() == ':') {
      ++pointer;
      // A single colon at the end promises another piece: "1:2:" fails.
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece_index] = uint16_t(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces after the gap to the end. "1::2" has stored 1 at 0 and 2 at 2, with
    // compress 2 and piece_index 3; one swap of 2 and 7 gives 1, six zeros, 2.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<std::string> parse_opaque_host(std::string_view input) {
  // '%' is allowed, so existing escapes are kept undecoded. Empty input passes and gives an empty
  // host.
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  std::string output;
  output.reserve(input.size());
  utf8_percent_encode(input, EncodeSet::C0Control, output);
  return output;
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift) output += '.';
  }
  return output;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of zero pieces, if longer than one, is compressed.
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Strictly longer, so the earlier of two equal runs wins, and starting from 1 leaves a single
    // zero as it is.
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string output;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run; the first non-zero piece clears the flag, so later
    // zeros are written.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before has already written one ':', so a second completes the "::"; at the start
      // nothing precedes it and both are needed.
      output += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned nibble = (v >> shift) & 0xF;
      // Leading zeros are dropped but the last digit is always written: 0x00a0 gives "a0" and 0
      // gives "0".
      if (nibble || started || shift == 0) {
        output += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) output += ':';
  }
  return output;
}

}  // namespace
}  // namespace lumora::url_detail
