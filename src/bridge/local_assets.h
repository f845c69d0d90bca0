// The local asset origin's files: lookup by request path and decoding.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/result.h"

namespace lumora::bridge {

// The asset a request path yields: the path as is, then with ".html", then
// with "/index.html", then "index.html" itself. nullptr only when the table
// has no index.html either.
const LocalAsset* find_local_asset(std::string_view request_path, const std::vector<LocalAsset>& assets);

// Brotli (RFC 7932) to bytes.
Result<std::string> brotli_decode(std::string_view compressed);

}  // namespace lumora::bridge
