// URL Pattern: canonicalisation, URLPatternInit processing, compiling and
// matching. Components compile to literal text and "*" wildcards only.
#include "platform/url_pattern.h"

#include <array>

#include "platform/url_internal.h"
#include "platform/url_pattern_internal.h"

namespace lumora {
namespace {

using namespace pattern_detail;
using url_detail::EncodeSet;

Error canonicalization_error(std::string_view what, std::string_view value) {
  return Error{"invalid " + std::string(what) + " '" + std::string(value) + "' in URL pattern"};
}

// The parser's input must be UTF-8; anything else reads as U+FFFD.
std::string as_utf8(std::string_view s) {
  // Valid text is copied unchanged and just ill-formed input goes through the decoder. Neither
  // path reports an error, and the result can go to code that requires valid UTF-8, such as
  // code_point_at.
  return url_detail::is_valid_utf8(s) ? std::string(s) : url_detail::utf8_decode_without_bom(s);
}

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
Url dummy_url() { return *Url::parse("https://dummy.invalid/"); }

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Result<std::string> canonicalize_protocol(std::string_view value) {
  // Empty text has to return here, because "://dummy.test" alone has no scheme and would fail to
  // parse. Plain "*" parts rely on this: add_part encodes their empty prefix and suffix too.
  if (value.empty()) return std::string();
  Url url;
  // The value is read as the scheme of a whole URL, so the parser checks and lowercases it:
  // "HTTPS" gives "https". ExistingUrl turns trimming off, so a leading space is an error and is
  // not dropped.
  if (!UrlParser::basic_parse(std::string(value) + "://dummy.test", nullptr, url, UrlParser::Given::ExistingUrl))
    return canonicalization_error("protocol", value);
  return url.scheme();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
// Both set the component on a dummy URL, which is the userinfo encoding.
Result<std::string> canonicalize_userinfo(std::string_view value) {
  std::string out;
  // Encoding has no failure case, so this canonicaliser returns a value for any text. Result is
  // needed just to fit the EncodingCallback signature.
  url_detail::utf8_percent_encode(value, EncodeSet::Userinfo, out);
  return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
// Read as the host of a special URL, so that the text compares with what the
// URL parser gives for http(s) hosts.
Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // The Hostname override starts the parser at the host, so the value is not searched for a scheme
  // first. A host that the parser rejects becomes an error here, unlike in the pathname, search
  // and hash canonicalisers, which ignore the parser's result.
  if (!UrlParser::basic_parse(value, nullptr, url, UrlParser::Given::ExistingUrl, UrlParser::State::Hostname))
    return canonicalization_error("hostname", value);
  return url.host();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    // Characters are checked one by one because a pattern may pass in pieces of an address. In
    // "[\:\:*]" the wildcard splits the text into "[::" and "]", and neither piece would parse as
    // a host.
    if (!url_detail::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
      return canonicalization_error("IPv6 hostname", value);
    result += url_detail::ascii_lower(c);
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Result<std::string> canonicalize_port(std::string_view value, const std::optional<std::string>& protocol) {
  if (value.empty()) return std::string();
  Url url;
  // The scheme must be set before parsing, since the parser drops a port that is the default of
  // the URL's scheme: "443" under "https" gives empty text. Without a protocol the number is kept.
  if (protocol) UrlParser::set_scheme(url, *protocol);
  if (!UrlParser::basic_parse(value, nullptr, url, UrlParser::Given::ExistingUrl, UrlParser::State::Port))
    return canonicalization_error("port", value);
  return url.port_text();
}
// EncodingCallback takes one argument, so pattern ports are canonicalised without a protocol.
// UrlPattern::compile removes a default port itself before it gets here.
Result<std::string> canonicalize_port_pattern(std::string_view value) { return canonicalize_port(value, {}); }

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // The parser would put a "/" before text that lacks one, so "/-" is added here and cut off again
  // below: "foo" becomes "/-foo" and then "foo". The "-" keeps a leading ".." from being read as a
  // dot segment, as "/-.." is an ordinary name.
  std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
  Url url = dummy_url();
  // The dummy URL already has the path "/". The parser appends segments to the path it finds, so
  // this one must be emptied or the result would begin with an extra "/".
  UrlParser::clear_path(url);
  (void)UrlParser::basic_parse(modified, nullptr, url, UrlParser::Given::ExistingUrl, UrlParser::State::PathStart);
  std::string result = url.path();
  if (leading_slash) return result;
  // "/-" is gone when a ".." that follows it (after a "\\") removed it.
  return result.size() >= 2 ? result.substr(2) : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  // The opaque path state appends to an existing opaque path, so an empty one is set up first. The
  // URL has no scheme, and no "/" or dot segment handling is applied to the text.
  UrlParser::set_opaque_path(url, "");
  (void)UrlParser::basic_parse(value, nullptr, url, UrlParser::Given::ExistingUrl, UrlParser::State::OpaquePath);
  return url.path();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // The query must exist, though empty, because the Query state appends to it. The https dummy
  // also makes the parser use the encoding for special URLs.
  UrlParser::set_query(url, "");
  (void)UrlParser::basic_parse(value, nullptr, url, UrlParser::Given::ExistingUrl, UrlParser::State::Query);
  return url.query().value_or("");
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // As with the query, the Fragment state needs a present, empty fragment to append to.
  UrlParser::set_fragment(url, "");
  (void)UrlParser::basic_parse(value, nullptr, url, UrlParser::Given::ExistingUrl, UrlParser::State::Fragment);
  return url.fragment().value_or("");
}

// Pattern keeps each component as pattern syntax to be compiled later; Url treats the text as
// plain data and canonicalises it at once.
enum class InitType { Pattern, Url };

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  // Text taken from a base URL is literal, so in a pattern its syntax characters must be escaped:
  // a base path "/a+b" becomes "/a\+b". Otherwise the "+" would be read as a modifier.
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url || input.size() < 2) return false;
  // In a pattern, "\/" and "{/" also begin with a slash once parsed, so they must not be joined to
  // the base path.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  // For a URL, components that nobody supplies are empty, not absent. test(const UrlPatternInit&)
  // dereferences all eight fields and depends on this.
  if (type == InitType::Url)
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = "";
  std::optional<Url> base;
  if (init.base_url) {
    base = Url::parse(*init.base_url);
    if (!base) return Error{"invalid base URL '" + *init.base_url + "'"};
    // A component is inherited from the base just when init gives neither it nor a component that
    // comes before it in the chain. With a base and only a hostname in init, the protocol is
    // inherited and port, pathname, search and hash are not. With only a search, the protocol,
    // hostname, port and pathname are all taken from the base.
    if (!init.protocol) result.protocol = process_base_url_string(base->scheme(), type);
    // Credentials are inherited for URLs but not for patterns. For a pattern they stay absent, and
    // compile() later turns them into "*", so a username in the base URL does not narrow what the
    // pattern matches.
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username)
      result.username = process_base_url_string(base->username(), type);
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username && !init.password)
      result.password = process_base_url_string(base->password(), type);
    if (!init.protocol && !init.hostname) result.hostname = process_base_url_string(base->host(), type);
    // A port is digits or empty, so it holds no pattern syntax and needs no escaping.
    if (!init.protocol && !init.hostname && !init.port) result.port = base->port_text();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = process_base_url_string(base->path(), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = process_base_url_string(base->query().value_or(""), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
      result.hash = process_base_url_string(base->fragment().value_or(""), type);
  }
  const bool pattern = type == InitType::Pattern;
  auto apply = [&](const std::optional<std::string>& in, std::optional<std::string>& out,
                   Result<std::string> (*canonicalize)(std::string_view)) -> Result<void> {
    // An absent input leaves out untouched, which keeps the value inherited from the base or the
    // empty default.
    if (!in) return {};
    // Pattern text must not be canonicalised yet, as a "*" or "{" would be treated as data.
    // compile_component runs the canonicaliser on the literal pieces once the syntax has been
    // parsed.
    if (pattern) {
      out = as_utf8(*in);
      return {};
    }
    auto r = canonicalize(as_utf8(*in));
    if (!r) return Error{r.error()};
    out = std::move(*r);
    return {};
  };
  if (init.protocol) {
    // https://urlpattern.spec.whatwg.org/#process-protocol-for-init
    std::string_view stripped = *init.protocol;
    // Both "https" and "https:" are accepted; one final colon is removed. The protocol is handled
    // first because the port and pathname steps read result.protocol.
    if (stripped.ends_with(':')) stripped.remove_suffix(1);
    if (auto r = apply(std::string(stripped), result.protocol, canonicalize_protocol); !r) return Error{r.error()};
  }
  if (auto r = apply(init.username, result.username, canonicalize_userinfo); !r) return Error{r.error()};
  if (auto r = apply(init.password, result.password, canonicalize_userinfo); !r) return Error{r.error()};
  if (auto r = apply(init.hostname, result.hostname, canonicalize_hostname); !r) return Error{r.error()};
  if (init.port) {
    // https://urlpattern.spec.whatwg.org/#process-port-for-init
    if (pattern) {
      result.port = as_utf8(*init.port);
    } else {
      // result.protocol may be given or inherited from the base; either way it decides which port
      // counts as the default and becomes empty.
      auto r = canonicalize_port(as_utf8(*init.port), result.protocol);
      if (!r) return Error{r.error()};
      result.port = std::move(*r);
    }
  }
  if (init.pathname) {
    std::string pathname = as_utf8(*init.pathname);
    // A relative pathname replaces what follows the last "/" of the base path: base "/a/b" with
    // "c" gives "/a/" + "c", so "/a/c". An opaque base path has no directories and is left out of
    // this.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base->path(), type);
      if (size_t slash = base_path.rfind('/'); slash != std::string::npos)
        pathname = base_path.substr(0, slash + 1) + pathname;
    }
    // https://urlpattern.spec.whatwg.org/#process-pathname-for-init
    if (pattern) {
      result.pathname = std::move(pathname);
    } else {
      const std::string protocol = result.protocol.value_or("");
      // An unknown protocol is treated like a special one, so the pathname gets dot segment
      // handling. Any other scheme gets the opaque treatment.
      auto r = protocol.empty() || url_detail::is_special_scheme(protocol) ? canonicalize_pathname(pathname)
                                                                           : canonicalize_opaque_pathname(pathname);
      if (!r) return Error{r.error()};
      result.pathname = std::move(*r);
    }
  }
  // https://urlpattern.spec.whatwg.org/#process-search-for-init
  if (init.search) {
    std::string_view stripped = *init.search;
    if (stripped.starts_with('?')) stripped.remove_prefix(1);
    if (auto r = apply(std::string(stripped), result.search, canonicalize_search); !r) return Error{r.error()};
  }
  // https://urlpattern.spec.whatwg.org/#process-hash-for-init
  if (init.hash) {
    std::string_view stripped = *init.hash;
    if (stripped.starts_with('#')) stripped.remove_prefix(1);
    if (auto r = apply(std::string(stripped), result.hash, canonicalize_hash); !r) return Error{r.error()};
  }
  return result;
}

// One compiled component: literal runs between "*" wildcards. A pattern of
// n wildcards has n + 1 literals. The standard's "*" is the regexp ".*",
// which stops at line terminators; canonical components never hold one.
struct Matcher {
  // Must hold at least one entry before matches() runs, since front() and back() need one.
  // compile_component starts the list with an empty literal for this reason.
  std::vector<std::string> literals;
  std::string pattern;

  bool matches(std::string_view input) const {
    // Without a wildcard the whole input has to equal the literal.
    if (literals.size() == 1) return input == literals[0];
    const std::string& first = literals.front();
    const std::string& last = literals.back();
    // The length check stops the two ends from sharing characters. For "ab*ba", the input "aba"
    // starts with "ab" and ends with "ba", but its 3 bytes are fewer than the 4 required, so it
    // does not match.
    if (input.size() < first.size() + last.size() || !input.starts_with(first) || !input.ends_with(last)) return false;
    // The leftmost match of each middle literal leaves the most room for the rest.
    std::string_view middle = input.substr(first.size(), input.size() - first.size() - last.size());
    // Middle literals must appear in order without overlapping. For "a*b*c" and "aXbYc", middle is
    // "XbY"; "b" is found at 1 and two bytes are dropped, leaving "Y" for the last wildcard. An
    // empty literal between two wildcards is found at 0 and consumes nothing.
    for (size_t i = 1; i + 1 < literals.size(); ++i) {
      size_t at = middle.find(literals[i]);
      if (at == std::string_view::npos) return false;
      middle.remove_prefix(at + literals[i].size());
    }
    return true;
  }
};

const char* component_name(UrlPattern::Component c) {
  static constexpr const char* kNames[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};
  // The table is indexed by the enum's value, so its order must follow UrlPattern::Component.
  return kNames[static_cast<int>(c)];
}

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Matcher> compile_component(UrlPattern::Component which, std::string_view input, EncodingCallback encode,
                                  const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return Error{parts.error()};
  Matcher m{{""}, {}};
  for (const Part& part : *parts) {
    const char* unsupported = nullptr;
    // The name is tested first because a ":name" part can have different types, and the message
    // should point at the name.
    if (part.custom_name)
      unsupported = "named groups (\":name\")";
    else if (part.type == PartType::Regexp || part.type == PartType::SegmentWildcard)
      unsupported = "regexp groups (\"(...)\")";
    else if (part.modifier != Modifier::None)
      unsupported = "modifiers (\"?\", \"+\", \"*\" after a part)";
    if (unsupported)
      return Error{std::string("URL pattern ") + component_name(which) + " '" + std::string(input) +
                   "': " + unsupported + " are not supported; use literal text and \"*\""};
    // Fixed text, and the prefix of a wildcard, extend the current literal; the wildcard's suffix
    // starts the next one. "a{b*c}d" gives "a", then "ab", then a new "c", then "cd", so the
    // literals are "ab" and "cd".
    if (part.type == PartType::FixedText) {
      m.literals.back() += part.value;
    } else {
      m.literals.back() += part.prefix;
      m.literals.push_back(part.suffix);
    }
  }
  // This has to come after the loop, because generate_pattern_string writes just the kinds of part
  // that the loop lets through.
  m.pattern = generate_pattern_string(*parts, options);
  return m;
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  // The bracket may be plain, opened by a group as in "{[", or escaped as in "\[".
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool matches_special_scheme(const Matcher& protocol) {
  // The schemes are run through the matcher rather than compared with the pattern's text, so
  // "http*" and "*" count as special too.
  for (std::string_view scheme : kSpecialSchemes)
    if (protocol.matches(scheme)) return true;
  return false;
}

}  // namespace

namespace pattern_detail {
Result<bool> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern) {
  auto protocol =
      compile_component(UrlPattern::Component::Protocol, protocol_pattern, canonicalize_protocol, kDefaultOptions);
  if (!protocol) return Error{protocol.error()};
  return matches_special_scheme(*protocol);
}
}  // namespace pattern_detail

struct UrlPattern::Compiled {
  // Indexed by the value of UrlPattern::Component. The test() overloads use the bare numbers 0 to
  // 7, so reordering the enum means changing them as well.
  std::array<Matcher, 8> components;
};

UrlPattern::~UrlPattern() = default;

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<UrlPattern> UrlPattern::compile(std::string_view pattern, std::string_view base_url) {
  auto init = parse_constructor_string(as_utf8(pattern));
  if (!init) return Error{init.error()};
  // A missing protocol can only come from a base URL. The check runs before compiling so that a
  // relative pattern does not silently turn into one with a "*" protocol.
  if (base_url.empty() && !init->protocol)
    return Error{"URL pattern '" + std::string(pattern) + "' is relative and there is no base URL"};
  if (!base_url.empty()) init->base_url = std::string(base_url);
  return compile(*init);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init) {
  auto processed = process_init(init, InitType::Pattern);
  if (!processed) return Error{processed.error()};
  UrlPatternInit& p = *processed;
  // Components still absent after the base has been applied match anything. This also makes the
  // dereferences below valid.
  for (auto* field : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
    if (!*field) *field = "*";
  // A URL with its scheme's default port has an empty port text, so a pattern port of "443" under
  // "https" must become empty to match it. The comparison is on pattern text; a protocol such as
  // "http*" has no default port and keeps its number.
  if (auto port = url_detail::default_port(*p.protocol); port && *p.port == std::to_string(*port)) p.port = "";

  auto c = std::make_shared<Compiled>();
  auto compile_into = [&](Component which, const std::string& input, EncodingCallback encode,
                          const Options& options) -> Result<void> {
    auto m = compile_component(which, input, encode, options);
    if (!m) return Error{m.error()};
    // The matchers are filled in through c, which nothing else holds until the final return, so an
    // error part way leaves no half-built pattern behind.
    c->components[static_cast<int>(which)] = std::move(*m);
    return {};
  };
  const bool ipv6 = hostname_pattern_is_ipv6(*p.hostname);
  if (auto r = compile_into(Component::Protocol, *p.protocol, canonicalize_protocol, kDefaultOptions); !r)
    return Error{r.error()};
  if (auto r = compile_into(Component::Username, *p.username, canonicalize_userinfo, kDefaultOptions); !r)
    return Error{r.error()};
  if (auto r = compile_into(Component::Password, *p.password, canonicalize_userinfo, kDefaultOptions); !r)
    return Error{r.error()};
  if (auto r = compile_into(Component::Hostname, *p.hostname, ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname,
                            kHostnameOptions);
      !r)
    return Error{r.error()};
  if (auto r = compile_into(Component::Port, *p.port, canonicalize_port_pattern, kDefaultOptions); !r)
    return Error{r.error()};
  // This reads the compiled protocol matcher, so the protocol has to be compiled before the
  // pathname. The answer picks both the canonicaliser and the options: just the special case
  // treats "/" as a prefix.
  const bool special = matches_special_scheme(c->components[static_cast<int>(Component::Protocol)]);
  if (auto r = special ? compile_into(Component::Pathname, *p.pathname, canonicalize_pathname, kPathnameOptions)
                       : compile_into(Component::Pathname, *p.pathname, canonicalize_opaque_pathname, kDefaultOptions);
      !r)
    return Error{r.error()};
  if (auto r = compile_into(Component::Search, *p.search, canonicalize_search, kDefaultOptions); !r)
    return Error{r.error()};
  if (auto r = compile_into(Component::Hash, *p.hash, canonicalize_hash, kDefaultOptions); !r) return Error{r.error()};
  // From here on the matchers are const, and copies of the UrlPattern share them.
  return UrlPattern(std::move(c));
}

const std::string& UrlPattern::pattern(Component component) const {
  return c_->components[static_cast<int>(component)].pattern;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match
bool UrlPattern::test(const Url& url) const {
  const auto& m = c_->components;
  // An absent host, query or fragment is compared as empty text, so it matches an empty component
  // or "*", but not a literal.
  auto or_empty = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); };
  return m[0].matches(url.scheme_) && m[1].matches(url.username_) && m[2].matches(url.password_) &&
         m[3].matches(or_empty(url.host_)) && m[4].matches(url.port_text()) && m[5].matches(url.path_) &&
         m[6].matches(or_empty(url.query_)) && m[7].matches(or_empty(url.fragment_));
}

bool UrlPattern::test(std::string_view input) const {
  auto url = Url::parse(input);
  return url && test(*url);
}

bool UrlPattern::test(std::string_view input, std::string_view base_url) const {
  auto base = Url::parse(base_url);
  if (!base) return false;
  auto url = Url::parse(input, &*base);
  return url && test(*url);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  auto r = process_init(input, InitType::Url);
  // An init that cannot be processed, for instance because of a bad base URL, counts as no match;
  // the error text is dropped.
  if (!r) return false;
  const auto& m = c_->components;
  return m[0].matches(*r->protocol) && m[1].matches(*r->username) && m[2].matches(*r->password) &&
         m[3].matches(*r->hostname) && m[4].matches(*r->port) && m[5].matches(*r->pathname) &&
         m[6].matches(*r->search) && m[7].matches(*r->hash);
}

}  // namespace lumora
