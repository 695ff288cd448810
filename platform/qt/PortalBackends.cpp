// Reads the desktop portal's backend files and preferences to tell which backend takes screenshots on a desktop.
#include "platform/qt/PortalBackends.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace platform::qt::wayland {

namespace {

// The interface a backend's Interfaces key must list; it is also the key looked up first in a
// portals.conf's [preferred] group, before "default".
constexpr const char* kScreenshotInterface = "org.freedesktop.impl.portal.Screenshot";

// Goes through unsigned char so that bytes above 127 reach std::tolower as non-negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Strips spaces, tabs and carriage returns at both ends; text made only of these gives an empty
// string.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Splits, trims each part and drops empty ones, so "a; ;b;" gives {"a", "b"} and empty text gives
// nothing. Running while start <= size reads the last part: for "a;b" the first pass ends at 1
// ("a"), the next at size 3 ("b"), then start is 4 and the loop stops.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (std::string part = Trimmed(text.substr(start, end - start)); !part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The keys of one group of a desktop-entry-like file.
std::map<std::string, std::string> Group(const std::filesystem::path& file, const std::string& group) {
  // A file that cannot be opened gives no keys. For a key that appears twice in the group, the
  // later value wins.
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // Any line opening with '[' ends the current group, even a header that does not match.
    if (line.front() == '[') {
      inside = line == "[" + group + "]";
      continue;
    }
    const auto equals = line.find('=');
    if (inside && equals != std::string::npos) keys[Trimmed(line.substr(0, equals))] = Trimmed(line.substr(equals + 1));
  }
  return keys;
}

struct Backend {
  std::string name;  // the file's name without .portal
  std::string bus_name;
  std::vector<std::string> use_in;  // lower case
};

// The backends that implement the screenshot, by name; a file in an earlier folder hides one
// of the same name in a later folder.
std::vector<Backend> ScreenshotBackends(const PortalFiles& files) {
  // Keyed by name, so the backends come out sorted by name. The seen set holds every .portal name
  // met, including rejected ones, so an earlier file without Screenshot still hides a later file
  // of the same name.
  std::map<std::string, Backend> found;
  std::set<std::string> seen;
  for (const std::string& dir : files.portal_dirs) {
    std::error_code error;
    // With the error_code form, a folder that cannot be opened gives no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      if (entry.path().extension() != ".portal") continue;
      const std::string name = entry.path().stem().string();
      if (!seen.insert(name).second) continue;
      auto keys = Group(entry.path(), "portal");
      const auto interfaces = Split(keys["Interfaces"], ';');
      // operator[] reads an absent key as empty, so a file without DBusName or Interfaces is
      // skipped.
      if (keys["DBusName"].empty() ||
          std::find(interfaces.begin(), interfaces.end(), kScreenshotInterface) == interfaces.end())
        continue;
      Backend backend{name, keys["DBusName"], {}};
      // Lowercased to match the lowercased desktop names from ScreenshotBackend.
      for (const std::string& desktop : Split(keys["UseIn"], ';')) backend.use_in.push_back(Lower(desktop));
      found.emplace(name, std::move(backend));
    }
  }
  std::vector<Backend> backends;
  for (auto& [name, backend] : found) backends.push_back(std::move(backend));
  return backends;
}

// What a portals.conf says of the screenshot: the backends' names in order, "none" or "*";
// nothing when no such file speaks of it.
std::optional<std::vector<std::string>> Preference(const std::vector<std::string>& desktops, const PortalFiles& files) {
  // Folders are tried in order and, within each, the desktop files in the listed order before
  // portals.conf. For desktops {"gnome"}, gnome-portals.conf then portals.conf are checked in one
  // folder before the next folder is tried.
  for (const std::string& dir : files.config_dirs) {
    std::vector<std::string> names;
    for (const std::string& desktop : desktops) names.push_back(desktop + "-portals.conf");
    names.push_back("portals.conf");
    for (const std::string& name : names) {
      const std::filesystem::path file = std::filesystem::path(dir) / name;
      if (!std::filesystem::is_regular_file(file)) continue;
      auto keys = Group(file, "preferred");
      std::string value = keys[kScreenshotInterface];
      if (value.empty()) value = keys["default"];
      // The first file found is the one the portal reads.
      if (value.empty()) return std::nullopt;
      // A value of only separators, such as ";", splits to an empty list, which ScreenshotBackend
      // turns into no backend.
      return Split(value, ';');
    }
  }
  return std::nullopt;
}

// An unset or empty variable takes the fallback; empty parts of the list are dropped.
std::vector<std::string> PathList(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return Split(value != nullptr && *value != '\0' ? value : fallback, ':');
}

}  // namespace

PortalFiles PortalFilesFromEnvironment() {
  PortalFiles files;
  const std::vector<std::string> data_dirs = PathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  // A set XDG_DESKTOP_PORTAL_DIR is the only portals folder; the data folders are then not
  // searched for backends.
  if (const char* portal_dir = std::getenv("XDG_DESKTOP_PORTAL_DIR"); portal_dir != nullptr && *portal_dir != '\0') {
    files.portal_dirs.push_back(portal_dir);
  } else {
    for (const std::string& dir : data_dirs) files.portal_dirs.push_back(dir + "/xdg-desktop-portal/portals");
  }
  std::string config_home;
  if (const char* home_dir = std::getenv("XDG_CONFIG_HOME"); home_dir != nullptr && *home_dir != '\0')
    config_home = home_dir;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    config_home = std::string(home) + "/.config";
  // With neither XDG_CONFIG_HOME nor HOME set, no user folder is searched.
  if (!config_home.empty()) files.config_dirs.push_back(config_home + "/xdg-desktop-portal");
  for (const std::string& dir : PathList("XDG_CONFIG_DIRS", "/etc/xdg"))
    files.config_dirs.push_back(dir + "/xdg-desktop-portal");
  for (const std::string& dir : data_dirs) files.config_dirs.push_back(dir + "/xdg-desktop-portal");
  return files;
}

std::optional<std::string> ScreenshotBackend(const std::string& current_desktop, const PortalFiles& files) {
  std::vector<std::string> desktops;
  for (const std::string& desktop : Split(current_desktop, ':')) desktops.push_back(Lower(desktop));
  const std::vector<Backend> backends = ScreenshotBackends(files);
  // Names are taken in order: "none" gives nothing, and "*" gives the first backend by name. An
  // uninstalled name is passed over, so "foo;*" with gnome and gtk installed gives gnome's bus
  // name.
  if (auto preferred = Preference(desktops, files)) {
    for (const std::string& name : *preferred) {
      if (name == "none") return std::nullopt;
      for (const Backend& backend : backends)
        if (name == "*" || backend.name == name) return backend.bus_name;
    }
    // A preference naming only missing backends gives nothing; it does not fall back to UseIn.
    return std::nullopt;
  }
  // Without a preference, the first desktop listed wins, and within it the first backend by name
  // whose UseIn names it.
  for (const std::string& desktop : desktops)
    for (const Backend& backend : backends)
      if (std::find(backend.use_in.begin(), backend.use_in.end(), desktop) != backend.use_in.end())
        return backend.bus_name;
  return std::nullopt;
}

}  // namespace platform::qt::wayland
