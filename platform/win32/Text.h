// Text between the game's UTF-8 and the system's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Widen(std::string_view utf8);
// wide ends with a zero.
std::string Narrow(const wchar_t* wide);

}  // namespace platform::win32
