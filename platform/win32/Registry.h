// The score record's store on Windows: the current user's real registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Backend.h"

namespace platform::win32 {

// Keys opened with every access right; each write is lasting as soon as it is made.
class Win32Registry final : public RegistryStore {
 public:
  std::unique_ptr<RegistryKey> OpenKey(std::uint32_t root, std::string_view path, bool create) override;
};

}  // namespace platform::win32
