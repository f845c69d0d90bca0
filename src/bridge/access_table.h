// Which page may call which command: grants and the access decision. Compiled once at start-up; never changed
// afterwards.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/url.h"
#include "platform/url_pattern.h"

namespace lumora::bridge {

// Where a call comes from: the shell's own local asset origin, or a page
// origin of the web.
struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  std::optional<Url> url;  // Remote: the calling page's origin as a URL

  static CallOrigin local() { return {Kind::Local, std::nullopt}; }
  static CallOrigin remote(Url url) { return {Kind::Remote, std::move(url)}; }
};

// The shell's own asset origin; pages served from it are local callers.
inline constexpr std::string_view kLocalScheme = "lumora-app";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "lumora-app://localhost";
static_assert(kLocalOrigin.starts_with(kLocalScheme) && kLocalOrigin.ends_with(kLocalHost));

// Local when scheme, host and port equal those of the local asset origin;
// otherwise Remote with the URL as given.
CallOrigin call_origin_of(const Url& page_origin);

// A grant as written in the tables, before compiling.
struct GrantSpec {
  std::string command;
  std::vector<std::string> window_labels;   // globs
  std::vector<std::string> webview_labels;  // globs
  CallOrigin::Kind origin = CallOrigin::Kind::Local;
  // URL Pattern constructor string, Remote only; kept as a URL pattern, not
  // an origin compare, because which pages may call follows its matching.
  std::string remote_pattern;
};

class AccessTable {
 public:
  // Fails when a URL pattern does not compile.
  static Result<AccessTable> compile(const std::vector<GrantSpec>& grants);

  // Whether at least one grant of cmd applies to the calling window and
  // web view labels and the call's origin.
  bool allows(std::string_view cmd, std::string_view window_label, std::string_view webview_label,
              const CallOrigin& origin) const;

  struct Glob;
  struct CommandGrant {
    std::vector<std::shared_ptr<const Glob>> windows, webviews;
    CallOrigin::Kind origin;
    std::optional<UrlPattern> pattern;
  };

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants_;
};

// The program's tables: the three commands for the window "main", from the
// local asset origin or from service_origin + "/*".
Result<AccessTable> program_access_table(std::string_view service_origin);

}  // namespace lumora::bridge
