// The URL Pattern tokenizer, pattern-string parser and constructor-string
// parser, shared by url_pattern_parser.cpp and url_pattern.cpp.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/url_pattern.h"

namespace lumora::pattern_detail {

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
  TokenType type;
  size_t index;  // byte offset in the input
  std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
  bool custom_name = false;  // named by a ":name" token
};

// Only the delimiter and prefix matter here; ignoreCase is not offered.
struct Options {
  std::string_view delimiter_code_point;
  std::string_view prefix_code_point;
};
inline constexpr Options kDefaultOptions{"", ""};
inline constexpr Options kHostnameOptions{".", ""};
inline constexpr Options kPathnameOptions{"/", "/"};

using EncodingCallback = Result<std::string> (*)(std::string_view);

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options, EncodingCallback encode);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);
std::string escape_pattern_string(std::string_view input);

// Whether a protocol pattern matches one of the special schemes; an error
// when the pattern does not compile. Defined in url_pattern.cpp.
Result<bool> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern);

Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace lumora::pattern_detail
