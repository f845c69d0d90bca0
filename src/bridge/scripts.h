// The scripts injected at the start of every top-level document.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumora::bridge {

// The bridge's own scripts in injection order, with the invoke key, the
// origins that may hold it and the labels written in as string literals;
// the components' page scripts follow them. A document holds the key only
// when its own origin is one of key_origins; with no key (""), none does.
std::vector<std::string> page_scripts(std::string_view invoke_key, const std::vector<std::string>& key_origins,
                                      std::string_view window_label, std::string_view webview_label,
                                      const std::vector<std::string>& component_scripts);

// The origins whose documents hold the key: the service's and the local one.
std::vector<std::string> key_origins(std::string_view service_origin);

// WebKit user-script URL patterns ("scheme://host/*") that cover the
// documents of origins. WebKit's patterns ignore the port, so the script
// itself checks the exact origin too.
std::vector<std::string> user_script_patterns(const std::vector<std::string>& origins);

}  // namespace lumora::bridge
