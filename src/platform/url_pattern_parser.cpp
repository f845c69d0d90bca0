// URL Pattern: tokenizer, pattern-string parser and generator, and the
// constructor-string parser. Offsets are byte offsets into UTF-8 text.
#include <unicode/uchar.h>

#include "platform/url_internal.h"
#include "platform/url_pattern_internal.h"

namespace lumora::pattern_detail {
namespace {

// Decodes the code point at `at` of valid UTF-8; sets `length` to its bytes.
char32_t code_point_at(std::string_view s, size_t at, size_t& length) {
  auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  // The first byte gives the length: from 0xF0 on it is 4 bytes, from 0xE0 on 3, otherwise 2. This
  // holds only if `at` is on the first byte of a code point, so callers must advance by whole
  // lengths.
  length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // The shift leaves the payload bits of the first byte: mask 0x1F, 0x0F or 0x07 for 2, 3 or 4
  // bytes. For "é", the bytes C3 A9 give 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = b & (0x3F >> (length - 1));
  for (size_t i = 1; i < length && at + i < s.size(); ++i) cp = (cp << 6) | (s[at + i] & 0x3F);
  return cp;
}

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t cp, bool first) {
  // Digits may continue a name but not start one. So ":8080" holds no name, and its colon can
  // still be seen as the start of a port.
  if (first) return cp == '$' || cp == '_' || u_hasBinaryProperty(UChar32(cp), UCHAR_ID_START);
  return cp == '$' || cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(UChar32(cp), UCHAR_ID_CONTINUE);
}

// https://urlpattern.spec.whatwg.org/#tokenizer
struct Tokenizer {
  std::string_view input;
  TokenizePolicy policy;
  std::vector<Token> tokens;
  // Start of the token being read. It moves only in add_token, so while a name or regexp is
  // scanned ahead it still gives the offset for the token or the error.
  size_t index = 0;
  // Offset just past the last code point decoded. It may run beyond the end of the token being
  // built, so the scanning loops keep their own position.
  size_t next_index = 0;
  char32_t code_point = 0;

  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() {
    size_t length;
    code_point = code_point_at(input, next_index, length);
    next_index += length;
  }
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(size_t at) {
    next_index = at;
    get_next_code_point();
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    // The token records index before index moves on. Its value can be shorter than the span it
    // covers: an escape leaves out the backslash and a regexp its parentheses.
    tokens.push_back({type, index, std::string(input.substr(value_position, value_length))});
    index = next_position;
  }
  void add_token_with_default_length(TokenType type, size_t next_position, size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index, index);
  }
  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  bool tokenizing_error(size_t next_position, size_t value_position) {
    // In Strict mode false tells the caller to return a syntax error. In Lenient mode the bad text
    // becomes an InvalidChar token and scanning goes on from next_position, which must lie past
    // index or the loop would not advance.
    if (policy == TokenizePolicy::Strict) return false;
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }
};

Error syntax_error(std::string_view input, size_t at) {
  return Error{"invalid URL pattern syntax at offset " + std::to_string(at) + " of '" + std::string(input) + "'"};
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  Tokenizer t{input, policy, {}};
  const size_t size = input.size();
  while (t.index < size) {
    // Each pass has to end in an added token or an error, as adding a token is what moves index
    // forward.
    t.seek_and_get_next_code_point(t.index);
    const char32_t cp = t.code_point;
    if (cp == '*') {
      t.add_token_with_default_position_and_length(TokenType::Asterisk);
      continue;
    }
    if (cp == '+' || cp == '?') {
      t.add_token_with_default_position_and_length(TokenType::OtherModifier);
      continue;
    }
    if (cp == '\\') {
      // A backslash in the last byte has nothing to escape.
      if (t.index == size - 1) {
        if (!t.tokenizing_error(t.next_index, t.index)) return syntax_error(input, t.index);
        continue;
      }
      // The value starts after the backslash and takes a whole code point, so "\*" becomes an
      // EscapedChar with the value "*" whose index is that of the backslash.
      size_t escaped_index = t.next_index;
      t.get_next_code_point();
      t.add_token_with_default_length(TokenType::EscapedChar, t.next_index, escaped_index);
      continue;
    }
    if (cp == '{') {
      t.add_token_with_default_position_and_length(TokenType::Open);
      continue;
    }
    if (cp == '}') {
      t.add_token_with_default_position_and_length(TokenType::Close);
      continue;
    }
    if (cp == ':') {
      size_t name_position = t.next_index;
      const size_t name_start = name_position;
      while (name_position < size) {
        t.seek_and_get_next_code_point(name_position);
        // The rejected code point has already moved next_index, so the name ends at name_position
        // instead. In ":id/" the loop stops on "/", and the token holds "id".
        if (!is_valid_name_code_point(t.code_point, name_position == name_start)) break;
        name_position = t.next_index;
      }
      if (name_position <= name_start) {
        if (!t.tokenizing_error(name_start, t.index)) return syntax_error(input, t.index);
        continue;
      }
      t.add_token_with_default_length(TokenType::Name, name_position, name_start);
      continue;
    }
    if (cp == '(') {
      int depth = 1;
      size_t regexp_position = t.next_index;
      const size_t regexp_start = regexp_position;
      bool error = false;
      while (regexp_position < size) {
        t.seek_and_get_next_code_point(regexp_position);
        // The expression must be ASCII and may not begin with "?", which would have nothing to
        // repeat.
        if (t.code_point > 0x7F || (regexp_position == regexp_start && t.code_point == '?')) {
          error = true;
          break;
        }
        // The escaped character is skipped together with its backslash, so "\)" does not close the
        // group and "\(" does not open one.
        if (t.code_point == '\\') {
          if (regexp_position == size - 1) {
            error = true;
            break;
          }
          t.get_next_code_point();
          if (t.code_point > 0x7F) {
            error = true;
            break;
          }
          regexp_position = t.next_index;
          continue;
        }
        if (t.code_point == ')') {
          if (--depth == 0) {
            regexp_position = t.next_index;
            break;
          }
        } else if (t.code_point == '(') {
          ++depth;
          if (regexp_position == size - 1) {
            error = true;
            break;
          }
          // A nested "(" must be followed by "?", which rules out capturing groups inside the
          // expression. The "?" is only peeked at: next_index is put back so that the loop reads
          // it again as ordinary text.
          size_t temporary_position = t.next_index;
          t.get_next_code_point();
          if (t.code_point != '?') {
            error = true;
            break;
          }
          t.next_index = temporary_position;
        }
        regexp_position = t.next_index;
      }
      // A depth other than 0 means that the closing parenthesis was not found. The subtraction is
      // the length between the parentheses: "(ab)" has start 1 and end 4, so 4 - 1 - 1 = 2, while
      // "()" gives 2 - 1 - 1 = 0 and is rejected.
      if (!error && (depth != 0 || regexp_position - regexp_start - 1 == 0)) error = true;
      if (error) {
        // In Lenient mode just the "(" becomes an InvalidChar; scanning resumes right after it, so
        // the rest is split into tokens as usual.
        if (!t.tokenizing_error(regexp_start, t.index)) return syntax_error(input, t.index);
        continue;
      }
      t.add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
      continue;
    }
    t.add_token_with_default_position_and_length(TokenType::Char);
  }
  // The list ends in an End token with an empty value and the input's length as its index. Both
  // parsers rely on it: it stops their loops, gives the last component its end and serves as the
  // result of reading past the end.
  t.add_token_with_default_length(TokenType::End, t.index, t.index);
  return std::move(t.tokens);
}

namespace {

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, EncodingCallback encode)
      : tokens_(std::move(tokens)), options_(options), encode_(encode) {}

  // https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
  Result<std::vector<Part>> parse(std::string_view input) {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        // Only the option's own prefix character stays with the group. In a pathname "a*", the "a"
        // is ordinary text and moves to pending_, as does any character when the options have no
        // prefix.
        if (!prefix.empty() && prefix != options_.prefix_code_point) {
          pending_ += prefix;
          prefix.clear();
        }
        // Text collected so far must become a part before the group is added, or the parts would
        // be out of order.
        if (auto r = maybe_add_part_from_pending(); !r) return Error{r.error()};
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) return Error{r.error()};
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        // Inside braces the text before and after the group becomes its prefix and suffix,
        // whatever the options say: "{b*c}" gives prefix "b" and suffix "c".
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        // Braces hold at most one group and do not nest, so anything other than "}" here is an
        // error. The End token has not been consumed yet, which keeps tokens_[index_] in range.
        if (!try_consume(TokenType::Close)) return syntax_error(input, tokens_[index_].index);
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !r) return Error{r.error()};
        continue;
      }
      if (auto r = maybe_add_part_from_pending(); !r) return Error{r.error()};
      // What is left is either End or a token that cannot stand here, such as a lone "}" or a "?"
      // with nothing to modify. Consuming End moves index_ past the list and finishes the loop.
      if (!try_consume(TokenType::End)) return syntax_error(input, tokens_[index_].index);
    }
    return std::move(parts_);
  }

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    // The pointer refers into tokens_, which does not change during parsing, so it stays valid
    // while later tokens are consumed.
    return &tokens_[index_++];
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    // After a name, "*" is not a wildcard but is left for try_consume_modifier, so ":id*" is a
    // repeated name.
    if (!name_token && !token) token = try_consume(TokenType::Asterisk);
    return token;
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::OtherModifier);
    // An asterisk right after a group is a modifier: in "**" the first is the wildcard and the
    // second means zero or more.
    return token ? token : try_consume(TokenType::Asterisk);
  }
  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (!token) token = try_consume(TokenType::EscapedChar);
      if (!token) return result;
      result += token->value;
    }
  }
  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  Result<void> maybe_add_part_from_pending() {
    // Neighbouring text is gathered in pending_ and encoded in one call, because canonicalising it
    // in pieces could differ; a "..", for instance, only has meaning as a whole. Empty text adds
    // no part.
    if (pending_.empty()) return {};
    auto encoded = encode_(pending_);
    if (!encoded) return Error{encoded.error()};
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(*encoded)});
    return {};
  }
  // https://urlpattern.spec.whatwg.org/#add-a-part
  Result<void> add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                        const std::string& suffix, const Token* modifier_token) {
    // The token's value decides, not its type, since "*" arrives as an Asterisk and "?" and "+" as
    // OtherModifier.
    Modifier modifier = Modifier::None;
    if (modifier_token)
      modifier = modifier_token->value == "?"   ? Modifier::Optional
                 : modifier_token->value == "*" ? Modifier::ZeroOrMore
                                                : Modifier::OneOrMore;
    // Braces around plain text with no modifier have no effect, so the text joins its neighbours:
    // "a{b}c" ends up as the single fixed part "abc". The suffix is empty here, as without a group
    // consume_text has put all the text into the prefix.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      pending_ += prefix;
      return {};
    }
    if (auto r = maybe_add_part_from_pending(); !r) return r;
    if (!name_token && !regexp_or_wildcard) {
      // Empty braces with a modifier, such as "{}?", match nothing and add no part.
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return Error{encoded.error()};
      parts_.push_back({PartType::FixedText, std::move(*encoded), modifier});
      return {};
    }
    Part part{PartType::Regexp};
    part.modifier = modifier;
    // A bare ":name" covers one segment. "(.*)" is treated as the same thing as "*", which lets
    // generate_pattern_string write either form.
    if (!regexp_or_wildcard)
      part.type = PartType::SegmentWildcard;
    else if (regexp_or_wildcard->type == TokenType::Asterisk || regexp_or_wildcard->value == ".*")
      part.type = PartType::FullWildcard;
    else
      part.value = regexp_or_wildcard->value;  // a segment wildcard written out stays a regexp here
    if (name_token) {
      part.name = name_token->value;
      part.custom_name = true;
    } else {
      // Unnamed groups are numbered "0", "1" and so on. They cannot clash with a ":name", because
      // a name does not start with a digit.
      part.name = std::to_string(next_numeric_name_++);
    }
    for (const Part& p : parts_)
      if (p.name == part.name && p.type != PartType::FixedText)
        return Error{"duplicate group name '" + part.name + "'"};
    // Prefix and suffix are encoded apart from each other, and for a plain "*" both are empty. An
    // EncodingCallback therefore has to accept empty text.
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return Error{encoded_prefix.error()};
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return Error{encoded_suffix.error()};
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts_.push_back(std::move(part));
    return {};
  }

  std::vector<Token> tokens_;
  // Held by reference, so the options must outlive the parser; parse_pattern_string uses the
  // parser only within its own call.
  const Options& options_;
  EncodingCallback encode_;
  std::vector<Part> parts_;
  std::string pending_;
  size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encode) {
  // A component has to be well formed, so the Strict policy turns bad syntax into an error instead
  // of an InvalidChar token, which the parser has no rule for.
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) return Error{tokens.error()};
  return PatternParser(std::move(*tokens), options, encode).parse(input);
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    // Working byte by byte is fine for UTF-8, because the escaped characters are ASCII and do not
    // occur inside longer sequences. "/a?b" becomes "/a\?b".
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
// Only the part kinds that compile here: fixed text and unnamed "*".
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    if (part.type == PartType::FixedText) {
      result += escape_pattern_string(part.value);
      continue;
    }
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
        !options.prefix_code_point.empty() && previous->value.ends_with(options.prefix_code_point))
      needs_grouping = true;
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    // A "*" directly after another wildcard would be read back as its modifier, so the second one
    // is written as "(.*)": "*(.*)" comes out unchanged, not as "**".
    if (!previous || previous->type == PartType::FixedText || previous->modifier != Modifier::None || needs_grouping ||
        !part.prefix.empty())
      result += '*';
    else
      result += "(.*)";
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += '}';
  }
  return result;
}

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
  Result<UrlPatternInit> parse() {
    while (token_index_ < tokens_.size()) {
      // One token is consumed per pass unless a state change or rewind sets this to 0. The token
      // now at token_index_ is then examined again under the new state.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        // No protocol was found, so the pattern is relative. It is read again from its start, and
        // the first token decides: "#" begins a hash, "?" a search and anything else a pathname.
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix())
            change_state(State::Hash, 1);
          else if (is_search_prefix())
            change_state(State::Search, 1);
          else
            change_state(State::Pathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        // The text ended without an "@", so there are no credentials and the authority is read
        // again as a hostname.
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        // Moving to Done stores the component that was being read.
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::Open) {
        // Inside braces, delimiters such as "/" or "?" belong to the group and must not end a
        // component, so tokens are skipped until the depth is back to 0.
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          // Only a colon shows that there is a protocol. The scan then restarts in the Protocol
          // state, which stops at the same colon and stores the text before it.
          if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_protocol_suffix()) {
            // The protocol is compiled now because the next state depends on whether it can match
            // a special scheme. A protocol that does not compile fails the whole string.
            auto special = protocol_pattern_matches_special_scheme(make_component_string());
            if (!special) return Error{special.error()};
            protocol_matches_special_scheme_ = *special;
            State next = State::Pathname;
            size_t skip = 1;
            if (next_is_authority_slashes()) {
              next = State::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          // Whether the authority starts with credentials is known only once an "@" turns up.
          // Finding one restarts the scan as a username; reaching a path, search or hash first
          // restarts it as a hostname.
          if (is_identity_terminator())
            rewind_and_set_state(State::Username);
          else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
            rewind_and_set_state(State::Hostname);
          break;
        case State::Username:
          if (is_password_prefix())
            change_state(State::Password, 1);
          else if (is_identity_terminator())
            change_state(State::Hostname, 1);
          break;
        case State::Password:
          // Only "@" ends a password, so further colons stay part of it.
          if (is_identity_terminator()) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          // Colons between square brackets belong to an IPv6 address; one outside them starts the
          // port. A "/" is part of the pathname and is therefore not skipped, while ":", "?" and
          // "#" are dropped.
          if (is_non_special_pattern_char(token_index_, "["))
            ++hostname_ipv6_bracket_depth_;
          else if (is_non_special_pattern_char(token_index_, "]"))
            --hostname_ipv6_bracket_depth_;
          else if (is_non_special_pattern_char(token_index_, ":") && hostname_ipv6_bracket_depth_ == 0)
            change_state(State::Port, 1);
          else if (is_pathname_start())
            change_state(State::Pathname, 0);
          else if (is_search_prefix())
            change_state(State::Search, 1);
          else if (is_hash_prefix())
            change_state(State::Hash, 1);
          break;
        case State::Port:
          if (is_pathname_start())
            change_state(State::Pathname, 0);
          else if (is_search_prefix())
            change_state(State::Search, 1);
          else if (is_hash_prefix())
            change_state(State::Hash, 1);
          break;
        case State::Pathname:
          if (is_search_prefix())
            change_state(State::Search, 1);
          else if (is_hash_prefix())
            change_state(State::Hash, 1);
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done: break;
      }
      token_index_ += token_increment_;
    }
    // A host without a port means the default port. Left absent, the port would become "*" in
    // UrlPattern::compile and match any port.
    if (result_.hostname && !result_.port) result_.port = "";
    return result_;
  }

 private:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::Protocol: return &result_.protocol;
      case State::Username: return &result_.username;
      case State::Password: return &result_.password;
      case State::Hostname: return &result_.hostname;
      case State::Port: return &result_.port;
      case State::Pathname: return &result_.pathname;
      case State::Search: return &result_.search;
      case State::Hash: return &result_.hash;
      // Init, Authority and Done store no text, and change_state skips the assignment for them.
      default: return nullptr;
    }
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, size_t skip) {
    auto in = [](State s, std::initializer_list<State> set) {
      for (State x : set)
        if (s == x) return true;
      return false;
    };
    // This must run before the positions change: the component's text lies between
    // component_start_ and the delimiter at token_index_.
    if (auto* f = field(state_)) *f = make_component_string();
    // Components that the string passes over are set to empty so that they do not become "*"
    // later. A host followed directly by "?q" gets the pathname "/" under a special scheme, as its
    // parsed URLs have. Leaving Init is excluded, so a relative pattern keeps them absent and can
    // inherit them from the base URL.
    if (state_ != State::Init && new_state != State::Done) {
      using enum State;
      if (in(state_, {Protocol, Authority, Username, Password}) && in(new_state, {Port, Pathname, Search, Hash}) &&
          !result_.hostname)
        result_.hostname = "";
      if (in(state_, {Protocol, Authority, Username, Password, Hostname, Port}) && in(new_state, {Search, Hash}) &&
          !result_.pathname)
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      if (in(state_, {Protocol, Authority, Username, Password, Hostname, Port, Pathname}) && new_state == Hash &&
          !result_.search)
        result_.search = "";
    }
    state_ = new_state;
    token_index_ += skip;
    // The next component starts after the skipped delimiters, so they are not part of its text.
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& safe_token(size_t index) const { return index < tokens_.size() ? tokens_[index] : tokens_.back(); }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    // Escaped and invalid characters count as literal delimiters; the same text in another kind of
    // token, such as the "?" of a modifier, does not.
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    // Looking past the last token yields End, whose empty value matches neither slash.
    return is_non_special_pattern_char(token_index_ + 1, "/") && is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
           previous != TokenType::Asterisk;
  }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    // The text is cut from the original input by byte offset and not joined from token values, so
    // escapes and braces survive for compile_component to parse.
    const size_t start = safe_token(component_start_).index;
    const size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }

  // A view of the caller's text, which must stay alive until parse() has returned.
  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  int group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::Lenient);
  if (!tokens) return Error{tokens.error()};
  return ConstructorStringParser(input, std::move(*tokens)).parse();
}

}  // namespace lumora::pattern_detail
