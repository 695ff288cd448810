// The Windows backend: the platform seam realised with the plain Windows API.
#pragma once

#include <memory>

#include "platform/Backend.h"

namespace platform::win32 {

// Which of the system's DPI calls the backend uses: all the system has, or only the system DPI
// that every version has (as a system before the per-monitor calls would; tests stand for one).
enum class DpiCalls { AllTheSystemHas, SystemDpiOnly };

// Creates the hidden application window (it carries the taskbar entry) and the hidden board
// it owns. Returns nothing when the window classes or windows cannot be created.
std::unique_ptr<Backend> CreateBackend(DpiCalls calls = DpiCalls::AllTheSystemHas);

}  // namespace platform::win32
