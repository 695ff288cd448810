// Where the score record file lives by default.
#pragma once

#include <filesystem>

namespace platform {

// $XDG_DATA_HOME/Telquarin/QX-Nembrolix/Vortrane.reg. An unset, empty or relative
// $XDG_DATA_HOME counts as absent and gives ~/.local/share. Empty when there is no home folder.
std::filesystem::path DefaultRegistryFilePath();

}  // namespace platform
