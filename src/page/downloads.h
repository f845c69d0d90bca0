// Where a download goes and what the user is told about it.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// Pure: the folder for downloads: the user's XDG download folder when one is
// set, else "Downloads" in the home folder.
std::string download_folder(std::string_view xdg_download_dir, std::string_view home);

// Pure: a file name from what the server or the page suggests: its last path
// component, never empty, "." or "..".
std::string safe_file_name(std::string_view suggested);

// Pure: name itself when it is free, else the first free of "stem (1).ext",
// "stem (2).ext"...; nullopt when thousands are taken.
std::optional<std::string> free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

enum class DownloadOutcome { Saved, Failed };

// Pure: how a download WebKit calls finished really ended. A transfer cut
// short before the announced length (0: none announced) is a failure.
DownloadOutcome finished_outcome(std::uint64_t announced_length, std::uint64_t received);

struct DesktopNotice {
  std::string summary;
  std::string body;
};

// Pure: the notification that ends a download, in Brazilian Portuguese.
DesktopNotice download_notice(DownloadOutcome outcome, std::string_view file_name, std::string_view folder);

}  // namespace lumora
