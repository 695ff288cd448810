// The registry wrapper over the platform's store.
#include "forms/Registry.h"

#include "forms/Application.h"
#include "forms/SysUtils.h"

namespace forms {

TRegistry::TRegistry() = default;

// Writes not closed explicitly are dropped: a wrapper left by an error keeps the old record.
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(std::uint32_t root) {
  // Drops any open key without committing it.
  key_.reset();
  root_ = root;
}

bool TRegistry::OpenKey(std::string_view path, bool create) {
  // Closing commits pending writes and may throw before the new key opens.
  if (key_) CloseKey();
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  key_ = Application->Backend().Registry().OpenKey(root_, path, create);
  dirty_ = false;
  return key_ != nullptr;
}

std::int32_t TRegistry::ReadInteger(std::string_view name) {
  std::optional<std::uint32_t> bits;
  if (key_) {
    if (const std::optional<platform::RegistryValue> value = key_->Read(name)) bits = platform::DwordOf(*value);
  }
  // A missing key, a missing value and a value that is not a DWORD all raise the same error.
  if (!bits) throw ERegistryException("Registry value '" + std::string(name) + "' is missing or not a whole number");
  // The bits are read as signed, so 0xFFFFFFFF returns -1.
  return static_cast<std::int32_t>(*bits);
}

void TRegistry::WriteInteger(std::string_view name, std::int32_t value) {
  if (!key_ || !key_->WriteDword(name, static_cast<std::uint32_t>(value)))
    throw ERegistryException("Registry value '" + std::string(name) + "' could not be written");
  dirty_ = true;
}

void TRegistry::CloseKey() {
  if (!key_) return;
  // The key is moved out first, so key_ is empty even when Commit fails and throws.
  auto key = std::move(key_);
  if (dirty_ && !key->Commit()) throw ERegistryException("Registry key could not be saved");
  dirty_ = false;
}

}  // namespace forms
