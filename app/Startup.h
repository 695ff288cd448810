// Program start-up: the single-instance guard, the application, the board and its message loop.
#pragma once

#include <cstdint>

namespace platform {
class Backend;
}

namespace app {

// How long a second copy's box waits for the player before it closes by itself.
inline constexpr std::uint32_t kSecondCopyBoxMs = 30000;

// Runs the whole program on the given platform and returns the process's exit code: 0, or 1
// when the game could not be played (the screen could not be photographed).
int RunProgram(platform::Backend& backend);

}  // namespace app
