// Where the score record file lives by default: under the XDG data folder, on a path that
// mirrors the registry key.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/linux/RegistryFilePath.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

fs::path HomeFolder() {
  if (std::optional<fs::path> home = EnvironmentPath("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return {};
}

}  // namespace

fs::path DefaultRegistryFilePath() {
  fs::path data = EnvironmentPath("XDG_DATA_HOME").value_or(fs::path());
  if (data.empty()) {
    const fs::path home = HomeFolder();
    if (home.empty()) return {};
    data = home / ".local" / "share";
  }
  return data / "Telquarin" / "QX-Nembrolix" / "Vortrane.reg";
}

}  // namespace platform
