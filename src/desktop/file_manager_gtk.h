// Shows a file in the desktop's file manager.
#pragma once
#include <string>

namespace lumora {

// Asks org.freedesktop.FileManager1 to show file_uri selected in its folder;
// where no file manager answers that, opens the folder with the desktop's
// default program. activation_token (may be empty) lets the file manager's
// window come forward. Never waits. GUI thread.
void show_in_file_manager(const std::string& file_uri, const std::string& activation_token);

}  // namespace lumora
