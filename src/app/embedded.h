// Files compiled into the program (see tools/embed.cmake).
#pragma once
#include <string_view>

namespace lumora::embedded {
// Page scripts, injected in this order by the bridge.
extern const std::string_view marker_js;
extern const std::string_view transport_js;
extern const std::string_view metadata_js;
extern const std::string_view call_layer_js;
extern const std::string_view path_js;
extern const std::string_view events_js;
extern const std::string_view media_session_js;
// The page's window.print() through the bridge (page/page_dialogs_gtk.cpp).
extern const std::string_view print_js;
// dist/index.html, Brotli-compressed.
extern const std::string_view index_html_br;
// The default window icon: 32 x 32 RGBA, row-major from the top left.
extern const std::string_view _32x32_rgba;
}  // namespace lumora::embedded
