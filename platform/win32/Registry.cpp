// The registry store: keys and values through the system's registry calls, types kept as found.
#include "platform/win32/Registry.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/Text.h"

namespace platform::win32 {
namespace {

class Win32Key final : public RegistryKey {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}
  ~Win32Key() override { RegCloseKey(key_); }
  Win32Key(const Win32Key&) = delete;
  Win32Key& operator=(const Win32Key&) = delete;

  std::optional<RegistryValue> Read(std::string_view name) override {
    const std::wstring wide = Widen(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    RegistryValue value;
    value.type = type;
    value.data.resize(size);
    if (size > 0 && RegQueryValueExW(key_, wide.c_str(), nullptr, &type, value.data.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The caller tells a REG_SZ "1" (4 bytes) from a REG_DWORD by the type, never the size.
    value.type = type;
    value.data.resize(size);
    return value;
  }

  bool WriteDword(std::string_view name, std::uint32_t value) override {
    const std::wstring wide = Widen(name);
    const RegistryValue dword = DwordValue(value);
    return RegSetValueExW(key_, wide.c_str(), 0, dword.type, dword.data.data(),
                          static_cast<DWORD>(dword.data.size())) == ERROR_SUCCESS;
  }

  // The registry keeps every write by itself; closing without a flush is enough.
  bool Commit() override { return true; }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::OpenKey(std::uint32_t root, std::string_view path, bool create) {
  // Predefined keys are sign-extended 32-bit values.
  const HKEY root_key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(root))));
  const std::wstring wide = Widen(path);
  HKEY key = nullptr;
  const LSTATUS status = create ? RegCreateKeyExW(root_key, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                  KEY_ALL_ACCESS, nullptr, &key, nullptr)
                                : RegOpenKeyExW(root_key, wide.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Win32Key>(key);
}

}  // namespace platform::win32
