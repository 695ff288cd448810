// Fuzzes the score record's file store: any bytes where the record belongs are read as a game
// reads them, a game's save follows, and what it saved must read back whole.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "platform/linux/RegistryFile.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryFile;
namespace reg = platform::reg;

constexpr const char* kNames[] = {"Kachi", "Make", "Rensho", "Renpai", "Chimidoro"};

// A folder of this run's own, in memory where the system offers it: every input is saved, and
// flushing a real disk that often would slow the run to a crawl. Removed when the run ends.
fs::path* folder = nullptr;

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(*folder, ignored);
}

const fs::path& Folder() {
  if (folder == nullptr) {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "vortrane-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    folder = new fs::path(pattern);
    std::atexit(RemoveFolder);
  }
  return *folder;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "registry file fuzz: %s\n", what);
  abort();
}

std::unique_ptr<platform::RegistryKey> Open(RegistryFile& store, bool create) {
  return store.OpenKey(reg::kHkeyCurrentUser, platform::kRecordKeyPath, create);
}

// A game's save of five counts.
void Save(RegistryFile& store, std::uint32_t first) {
  auto key = Open(store, true);
  if (!key) Fail("an existing record did not open for writing");
  for (std::uint32_t k = 0; k < 5; ++k) {
    if (!key->WriteDword(kNames[k], first + k)) Fail("a count could not be written");
  }
  if (!key->Commit()) Fail("the save failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = Folder() / "Vortrane.reg";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(Folder(), ignored)) fs::remove(entry.path(), ignored);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  RegistryFile store(file);
  {
    // The load: the counts in order, until one cannot be used.
    auto key = Open(store, false);
    if (!key) Fail("an existing record did not open");
    for (const char* name : kNames) {
      const auto value = key->Read(name);
      if (!value || !platform::DwordOf(*value)) break;
    }
    key->Read("");
  }
  const std::uint32_t first = static_cast<std::uint32_t>(size) * 2654435761u;
  Save(store, first);

  // A later game reads what was saved, and saving the same again changes nothing.
  RegistryFile later(file);
  {
    auto key = Open(later, false);
    if (!key) Fail("the saved record did not open");
    for (std::uint32_t k = 0; k < 5; ++k) {
      const auto value = key->Read(kNames[k]);
      const std::uint32_t expected = first + k;
      if (!value || platform::DwordOf(*value) != expected) {
        Fail("a saved count did not read back");
      }
    }
  }
  const std::string saved = ReadAll(file);
  std::size_t files = 0;
  for (auto it = fs::directory_iterator(Folder()); it != fs::directory_iterator(); ++it) ++files;
  Save(later, first);
  if (ReadAll(file) != saved) Fail("saving a saved record again changed it");
  std::size_t after = 0;
  for (auto it = fs::directory_iterator(Folder()); it != fs::directory_iterator(); ++it) ++after;
  if (after != files) Fail("saving a whole record left a file beside it");
  return 0;
}
