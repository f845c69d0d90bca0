/*
 * Turns a JSON value into a Playing, or into an error that says what was found and what was
 * expected. decode_playing chooses from_array or from_object by the value's type, and both pass
 * the values they use through field to a small decoder, stopping at the first failure. Type errors
 * are worded by invalid_type with the help of describe_found, which relies on float_text and
 * quoted to print floats and strings. A half-filled Playing is never returned.
 */
#include "presence/playing.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumora {
namespace {

using json = nlohmann::json;

// Shortest round-trip digits, laid out as plain decimals for moderate
// exponents and as "1.5e300" beyond them.
std::string float_text(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that read back as v. 1234.5 becomes
  // "1.2345e+03", so digits is "12345", exponent 3 and point 4, which is laid out as "1234.5".
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  auto exp_text = sci.substr(e_at + 1);
  // from_chars does not accept a leading '+', and would leave exponent at 0.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  int length = static_cast<int>(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  // Whole numbers are padded with zeros up to the point: 1200 has digits "12" and point 4, giving
  // "1200.0". At 1e16 point is 17, so the last branch writes "1e16".
  if (point >= length && point <= 16) {
    out += digits + std::string(static_cast<size_t>(point - length), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Here -point is the number of zeros after "0.": 0.00012 has point -3 and gets three. 1e-6 has
    // point -5 and falls through to the exponent form.
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(point - 1);
  }
  return out;
}

// A quoted string with control characters escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    unsigned code = 0;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      code = static_cast<unsigned char>(s[i + 1]);  // C1 control, U+0080..U+009F
      ++i;
    } else {
      // Other bytes of multi-byte characters pass through unchanged, so text such as C3 A9 stays
      // readable.
      out += static_cast<char>(c);
      continue;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", code);
    out += buf;
  }
  return out + "\"";
}

Error invalid_type(const json& found, std::string_view expected) {
  return Error{"invalid type: " + describe_found(found) + ", expected " + std::string(expected)};
}

Result<double> decode_f64(const json& v) {
  // Integers count as numbers too, so a duration of 180 is accepted and becomes 180.0.
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

Result<bool> decode_bool(const json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

// Decodes one field into place; the error is returned as is.
template <class T, class F>
Result<void> field(const json& v, F decode, T& out) {
  LUMORA_TRY_ASSIGN(value, decode(v));
  out = std::move(value);
  return {};
}

Result<Playing> from_array(const json& a) {
  static constexpr std::string_view kTooShort = "struct Playing with 6 elements";
  Playing p;
  size_t n = a.size();
  // Gives null past the end, so each element's presence is checked just before it is decoded.
  // ["a"] reports invalid length 1, while ["a", 5] reports the type of 5.
  auto at = [&](size_t i) -> const json* { return i < n ? &a[i] : nullptr; };
  auto short_by = [&](size_t i) {
    return Error{"invalid length " + std::to_string(i) + ", expected " + std::string(kTooShort)};
  };
  // Elements are taken in order, so a type error before the end wins over the length.
  if (!at(0)) return short_by(0);
  LUMORA_TRY(field(*at(0), decode_string, p.title));
  if (!at(1)) return short_by(1);
  LUMORA_TRY(field(*at(1), decode_string, p.artist));
  if (!at(2)) return short_by(2);
  LUMORA_TRY(field(*at(2), decode_optional_string, p.cover));
  if (!at(3)) return short_by(3);
  LUMORA_TRY(field(*at(3), decode_f64, p.duration));
  if (!at(4)) return short_by(4);
  LUMORA_TRY(field(*at(4), decode_f64, p.position));
  if (!at(5)) return short_by(5);
  LUMORA_TRY(field(*at(5), decode_bool, p.playing));
  // Reached only when the first six values have decoded, so a bad value among them is reported
  // before the surplus.
  if (n > 6) return Error{"invalid length " + std::to_string(n) + ", expected fewer elements in array"};
  return p;
}

Result<Playing> from_object(const json& o) {
  Playing p;
  // cover has no flag: when its key is absent, the field stays empty and that is no error.
  bool title = false, artist = false, duration = false, position = false, playing = false;
  // Keys are visited in byte order, so with two bad values the first in
  // that order is the one reported.
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& key = it.key();
    // An unknown key leaves this at its default, the same success that field returns, so the loop
    // moves on.
    Result<void> decoded;
    if (key == "title")
      decoded = field(*it, decode_string, p.title), title = true;
    else if (key == "artist")
      decoded = field(*it, decode_string, p.artist), artist = true;
    else if (key == "cover")
      decoded = field(*it, decode_optional_string, p.cover);
    else if (key == "duration")
      decoded = field(*it, decode_f64, p.duration), duration = true;
    else if (key == "position")
      decoded = field(*it, decode_f64, p.position), position = true;
    else if (key == "playing")
      decoded = field(*it, decode_bool, p.playing), playing = true;
    if (!decoded) return Error{decoded.error()};
  }
  // Checked after the loop, so a bad value wins over a missing key: {"cover": 5} reports the type
  // of 5, while {} reports `title`, the first in this list.
  for (auto [present, name] : {std::pair{title, "title"},
                               {artist, "artist"},
                               {duration, "duration"},
                               {position, "position"},
                               {playing, "playing"}})
    if (!present) return Error{std::string("missing field `") + name + "`"};
  return p;
}

}  // namespace

std::string describe_found(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    // The parser stores non-negative integers as unsigned, so values above the int64_t range still
    // print correctly; negative ones take the next case.
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "byte array";
  }
}

Result<std::string> decode_string(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<std::optional<std::string>> decode_optional_string(const json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto s = decode_string(v);
  // The string decoder's error is passed on, so 5 gives "expected a string" with no mention that
  // null would do.
  if (!s) return Error{s.error()};
  return std::optional<std::string>{std::move(*s)};
}

Result<Playing> decode_playing(const json& value) {
  if (value.is_array()) return from_array(value);
  if (value.is_object()) return from_object(value);
  return invalid_type(value, "struct Playing");
}

}  // namespace lumora
