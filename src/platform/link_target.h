// Following symbolic links to the file they finally name, so a write can
// replace that file and leave the links in place.
#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace lumora {

// Pure: where a link at link_path with the text target points; a relative
// target is taken from the link's own folder.
std::string link_destination(std::string_view link_path, std::string_view target);

// The path at the end of path's chain of links: path itself when it is no
// link (or does not exist). A loop or an over-long chain is an error.
Result<std::string> final_link_target(const std::string& path);

}  // namespace lumora
