// The system facts the game reads on Linux: time since boot, processor class, the user's language, the desktop.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Milliseconds since the system started, wrapping at 2^32 like the Windows tick count.
std::uint32_t MillisecondsSinceBoot();

// The processor class in the Windows numbering (386, 486, 586 or 8664).
std::uint32_t ProcessorClass();

// The user's language as the C library takes it (LC_ALL, LC_MESSAGES, LANG: the first set),
// as its ISO 639 code ("ja" for ja_JP.UTF-8); empty for none, C or POSIX.
std::string UserLanguage();

// Whether XDG_CURRENT_DESKTOP names the desktop (case aside; it may name several).
bool CurrentDesktopIs(const char* name);

}  // namespace platform
