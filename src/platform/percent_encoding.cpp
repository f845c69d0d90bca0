// Percent-encoding, UTF-8 decoding with replacement and the
// application/x-www-form-urlencoded parser.
#include <array>

#include "platform/url_internal.h"

namespace lumora::url_detail {
namespace {

// One bit per set for each ASCII byte; bytes above U+007E are in every set.
constexpr std::array<uint8_t, 128> make_encode_table() {
  std::array<uint8_t, 128> t{};
  // A set's enumerator value is its bit position, so it must be below 8 to fit the uint8_t entry.
  auto bit = [](EncodeSet s) { return uint8_t(1u << unsigned(s)); };
  auto add = [&](EncodeSet s, std::string_view chars) {
    for (char c : chars) t[uint8_t(c)] |= bit(s);
  };
  const uint8_t all = 0xFF;
  // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  for (int c = 0; c < 0x20; ++c) t[c] = all;
  // https://url.spec.whatwg.org/#fragment-percent-encode-set
  add(EncodeSet::Fragment, " \"<>`");
  // https://url.spec.whatwg.org/#query-percent-encode-set
  const std::string_view query = " \"#<>";
  // From here each wider set repeats the additions of the narrower ones. Fragment stays outside
  // this chain: it has the backtick but not '#'.
  for (EncodeSet s : {EncodeSet::Query, EncodeSet::SpecialQuery, EncodeSet::Path, EncodeSet::Userinfo,
                      EncodeSet::Component, EncodeSet::FormUrlencoded})
    add(s, query);
  // https://url.spec.whatwg.org/#special-query-percent-encode-set
  add(EncodeSet::SpecialQuery, "'");
  // https://url.spec.whatwg.org/#path-percent-encode-set
  for (EncodeSet s : {EncodeSet::Path, EncodeSet::Userinfo, EncodeSet::Component, EncodeSet::FormUrlencoded})
    add(s, "?^`{}");
  // https://url.spec.whatwg.org/#userinfo-percent-encode-set
  for (EncodeSet s : {EncodeSet::Userinfo, EncodeSet::Component, EncodeSet::FormUrlencoded}) add(s, "/:;=@[\\]^|");
  // https://url.spec.whatwg.org/#component-percent-encode-set
  for (EncodeSet s : {EncodeSet::Component, EncodeSet::FormUrlencoded}) add(s, "$%&+,");
  // https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
  add(EncodeSet::FormUrlencoded, "!'()~");
  return t;
}

constexpr std::array<uint8_t, 128> kEncodeTable = make_encode_table();

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // The range test must come first: it keeps bytes of 0x80 and up from indexing past the table's
  // 128 entries.
  return byte >= 0x7F || (kEncodeTable[byte] & (1u << unsigned(set))) != 0;
}

void percent_encode_byte(unsigned char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
void utf8_percent_encode(std::string_view text, EncodeSet set, std::string& out) {
  // Works byte by byte, so U+00E9 (C3 A9) becomes "%C3%A9". '%' itself is only in Component and
  // FormUrlencoded; with the other sets an existing "%20" passes through unchanged.
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    if (in_encode_set(byte, set))
      percent_encode_byte(byte, out);
    else
      out += ch;
  }
}

namespace {

// Walks UTF-8 as the Encoding Standard's decoder does; `on_error` is told the
// position where a U+FFFD goes, `on_valid` each well-formed sequence.
template <class Valid, class Invalid>
void walk_utf8(std::string_view bytes, Valid on_valid, Invalid on_error) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      on_valid(i, 1);
      ++i;
      continue;
    }
    unsigned needed = 0;
    // The allowed range of the next continuation byte; some lead bytes narrow it for the second
    // byte.
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      // A lower second byte would be an overlong form of a code point below U+0800.
      if (b == 0xE0) lower = 0xA0;
      // A higher second byte would encode a surrogate, U+D800 to U+DFFF.
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      // Below 0x90 the sequence would be overlong, for a code point under U+10000.
      if (b == 0xF0) lower = 0x90;
      // Above 0x8F the code point would pass U+10FFFF.
      if (b == 0xF4) upper = 0x8F;
    } else {
      // A stray continuation byte, C0, C1 or F5 and up cannot start a sequence; each costs one
      // error.
      on_error();
      ++i;
      continue;
    }
    size_t j = i + 1;
    unsigned seen = 0;
    bool ok = true;
    while (seen < needed) {
      // Input that ends inside a sequence gives one error for the whole truncated part.
      if (j >= n) {
        ok = false;
        break;
      }
      auto next = static_cast<unsigned char>(bytes[j]);
      if (next < lower || next > upper) {
        ok = false;
        break;
      }
      // The narrowed range held for the second byte only; later ones take the full 80 to BF.
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (ok)
      on_valid(i, j - i);
    else
      on_error();  // the offending byte is read again as the start of a sequence
    // j is at least i + 1, so the walk always advances. E2 82 41 gives one error for E2 82, then
    // 'A' as a valid byte.
    i = j;
  }
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
std::string utf8_decode_without_bom(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto keep = [&](size_t at, size_t len) { out.append(bytes.substr(at, len)); };
  walk_utf8(bytes, keep, [&] { out += "\xEF\xBF\xBD"; });
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  // Pure ASCII returns without the walk; the first byte of 0x80 or more starts one full walk from
  // the beginning, which settles the answer.
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) {
      bool valid = true;
      auto ignore = [](size_t, size_t) {};
      walk_utf8(bytes, ignore, [&] { valid = false; });
      return valid;
    }
  return true;
}

}  // namespace lumora::url_detail

namespace lumora {

// https://url.spec.whatwg.org/#concept-urlencoded-parser
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  using url_detail::utf8_decode_without_bom;
  std::vector<std::pair<std::string, std::string>> output;
  size_t start = 0;
  // With start equal to the size the piece is empty and skipped, then start passes the size and
  // the loop ends; "a=1&" thus yields one pair.
  while (start <= input.size()) {
    size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    std::string_view bytes = input.substr(start, amp - start);
    start = amp + 1;
    if (bytes.empty()) continue;
    std::string name, value;
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c". Without one, the whole piece is the
    // name and the value stays empty.
    if (size_t eq = bytes.find('='); eq != std::string_view::npos) {
      name = bytes.substr(0, eq);
      value = bytes.substr(eq + 1);
    } else {
      name = bytes;
    }
    // Must precede percent-decoding, so that "%2B" still yields a literal plus.
    for (std::string* s : {&name, &value})
      for (char& c : *s)
        if (c == '+') c = ' ';
    // Escapes are undone before the UTF-8 decoding, since one character may be spread over several
    // of them.
    output.emplace_back(utf8_decode_without_bom(percent_decode(name)), utf8_decode_without_bom(percent_decode(value)));
  }
  return output;
}

}  // namespace lumora
