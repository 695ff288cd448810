// UTF-8 to UTF-16 and back through the system's own conversions.
#include "platform/win32/Text.h"

#include <windows.h>

namespace platform::win32 {

// Measures the UTF-16 length with a first call, then converts into a string of exactly that size
// with a second; empty input returns at once without calling the system.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// Length -1 makes both calls count the terminating zero: L"en" measures 3, fills 3 bytes, then is
// cut to 2. A size of 1 (empty text) or 0 (failure) returns empty.
std::string Narrow(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(size - 1));
  return utf8;
}

}  // namespace platform::win32
