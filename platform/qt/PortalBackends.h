// Which backend of the desktop portal takes its screenshots on the running desktop, read from the portal's own files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::qt::wayland {

// Where the desktop portal reads which backends exist (*.portal) and which the user or the
// system prefers (portals.conf and DESKTOP-portals.conf), in the portal's order.
struct PortalFiles {
  std::vector<std::string> portal_dirs;
  std::vector<std::string> config_dirs;
};

// The folders as the environment gives them (XDG_DESKTOP_PORTAL_DIR, XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS, XDG_DATA_DIRS and their defaults).
PortalFiles PortalFilesFromEnvironment();

// The bus name of the backend that serves the portal's Screenshot on the desktops named
// (XDG_CURRENT_DESKTOP, a colon-separated list), or nothing when none is made for them. The
// portal would then fall back to a backend of another desktop, which never answers there.
std::optional<std::string> ScreenshotBackend(const std::string& current_desktop, const PortalFiles& files);

}  // namespace platform::qt::wayland
