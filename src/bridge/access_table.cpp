/*
 * Decides which page may call which command. Written grants are compiled into lists kept per
 * command, and a call passes when a single grant matches both one of its labels and its origin; a
 * label from one grant never combines with the origin of another. A command without grants is
 * refused, so the table only ever adds permission.
 */
#include "bridge/access_table.h"

#include <glib.h>

namespace lumora::bridge {

// Owns one compiled GLib pattern. Copying is deleted because two owners would free the same spec
// twice; grants share it through shared_ptr instead.
struct AccessTable::Glob {
  explicit Glob(const std::string& pattern) : compiled(g_pattern_spec_new(pattern.c_str())) {}
  ~Glob() { g_pattern_spec_free(compiled); }
  Glob(const Glob&) = delete;
  Glob& operator=(const Glob&) = delete;
  bool matches(std::string_view text) const {
    // GLib wants a NUL-terminated string, which a string_view does not promise.
    std::string s(text);
    return g_pattern_spec_match_string(compiled, s.c_str());
  }
  GPatternSpec* compiled;
};

namespace {

using Globs = std::vector<std::shared_ptr<const AccessTable::Glob>>;

Globs compile_globs(const std::vector<std::string>& patterns) {
  Globs out;
  for (const auto& p : patterns) out.push_back(std::make_shared<const AccessTable::Glob>(p));
  return out;
}

// An empty list matches nothing, so a grant without web view globs can apply only through its
// window label.
bool any_matches(const Globs& globs, std::string_view label) {
  for (const auto& g : globs)
    if (g->matches(label)) return true;
  return false;
}

}  // namespace

CallOrigin call_origin_of(const Url& page_origin) {
  // A port makes the caller remote even when scheme and host are the local ones.
  if (page_origin.scheme() == kLocalScheme && page_origin.host() == kLocalHost && !page_origin.port())
    return CallOrigin::local();
  return CallOrigin::remote(page_origin);
}

// The first pattern that fails to compile rejects the whole table. Grants for the same command add
// up in their written order.
Result<AccessTable> AccessTable::compile(const std::vector<GrantSpec>& grants) {
  AccessTable table;
  for (const auto& written : grants) {
    CommandGrant grant{compile_globs(written.window_labels), compile_globs(written.webview_labels), written.origin, {}};
    // Only remote grants get a pattern; allows() dereferences it after checking for the Remote
    // kind.
    if (written.origin == CallOrigin::Kind::Remote) {
      auto pattern = UrlPattern::compile(written.remote_pattern);
      if (!pattern)
        return Error{"the URL pattern " + written.remote_pattern + " of command " + written.command +
                     " does not compile: " + pattern.error()};
      grant.pattern = std::move(*pattern);
    }
    table.grants_[written.command].push_back(std::move(grant));
  }
  return table;
}

bool AccessTable::allows(std::string_view cmd, std::string_view window_label, std::string_view webview_label,
                         const CallOrigin& origin) const {
  auto it = grants_.find(cmd);
  if (it == grants_.end()) return false;
  for (const auto& grant : it->second) {
    // Either label is enough: a matching window admits its web views whatever they are called.
    bool labels = any_matches(grant.windows, window_label) || any_matches(grant.webviews, webview_label);
    if (!labels) continue;
    if (grant.origin == CallOrigin::Kind::Local && origin.kind == CallOrigin::Kind::Local) return true;
    // A remote caller without a URL, such as an opaque origin, fails here for every grant.
    if (grant.origin == CallOrigin::Kind::Remote && origin.kind == CallOrigin::Kind::Remote && origin.url &&
        grant.pattern->test(*origin.url))
      return true;
  }
  return false;
}

Result<AccessTable> program_access_table(std::string_view service_origin) {
  // The origin must come without a trailing slash, or the pattern would hold two in a row.
  const std::string remote = std::string(service_origin) + "/*";
  std::vector<GrantSpec> grants;
  for (const char* cmd : {"presence", "clear_presence", "open_login"}) {
    grants.push_back({cmd, {"main"}, {}, CallOrigin::Kind::Local, {}});
    grants.push_back({cmd, {"main"}, {}, CallOrigin::Kind::Remote, remote});
  }
  // The program's own calls, from the service's documents only: their Media
  // Session, and their print().
  for (const char* cmd : {"media_report", "print_page"})
    grants.push_back({cmd, {"main"}, {}, CallOrigin::Kind::Remote, remote});
  return AccessTable::compile(grants);
}

}  // namespace lumora::bridge
