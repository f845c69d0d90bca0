// The scripts injected at the start of every top-level document.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumora::bridge {

// The bridge's own scripts in injection order, with the invoke key and the
// labels written in as string literals; the components' page scripts
// follow them.
std::vector<std::string> page_scripts(std::string_view invoke_key, std::string_view window_label,
                                      std::string_view webview_label,
                                      const std::vector<std::string>& component_scripts);

}  // namespace lumora::bridge
