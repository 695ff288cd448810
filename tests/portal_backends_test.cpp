// Which backend of the desktop portal takes screenshots on a desktop, read from portal files laid out in a scratch
// folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/qt/PortalBackends.h"

namespace {

namespace fs = std::filesystem;
using platform::qt::wayland::PortalFiles;
using platform::qt::wayland::ScreenshotBackend;

constexpr const char* kScreenshot = "org.freedesktop.impl.portal.Screenshot";

// Portal files as Debian 12 installs them, with KDE's, GNOME's and the wlroots backends.
const std::map<std::string, std::string> kInstalled = {
    {"gnome-shell.portal",
     "[portal]\nDBusName=org.gnome.Shell.Portal\nInterfaces=org.freedesktop.impl.portal.Access\n"
     "UseIn=gnome\n"},
    {"gnome.portal",
     "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
     "Interfaces=org.freedesktop.impl.portal.Account;org.freedesktop.impl.portal.Screenshot;\n"
     "UseIn=gnome\n"},
    {"gtk.portal",
     "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\n"
     "Interfaces=org.freedesktop.impl.portal.FileChooser;\nUseIn=gnome\n"},
    {"kde.portal",
     "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
     "Interfaces=org.freedesktop.impl.portal.Access;org.freedesktop.impl.portal.Screenshot\nUseIn=KDE\n"},
    {"wlr.portal",
     "# wlroots\n[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\n"
     "Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.ScreenCast;\n"
     "UseIn=wlroots;sway;Wayfire;river;phosh;Hyprland;\n"},
};

class PortalBackends : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("portal-backends-" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const auto& [name, text] : kInstalled) Write("system/portals/" + name, text);
    files_.portal_dirs = {(root_ / "local/portals").string(), (root_ / "system/portals").string()};
    files_.config_dirs = {(root_ / "user").string(), (root_ / "system").string()};
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  std::string Backend(const std::string& desktop) const { return ScreenshotBackend(desktop, files_).value_or("none"); }

  fs::path root_;
  PortalFiles files_;
};

TEST_F(PortalBackends, TheBackendMadeForTheDesktopOrNone) {
  const struct {
    const char* desktop;
    const char* backend;
  } cases[] = {
      {"sway", "org.freedesktop.impl.portal.desktop.wlr"},
      {"GNOME", "org.freedesktop.impl.portal.desktop.gnome"},
      {"ubuntu:GNOME", "org.freedesktop.impl.portal.desktop.gnome"},
      {"KDE", "org.freedesktop.impl.portal.desktop.kde"},
      {"kde", "org.freedesktop.impl.portal.desktop.kde"},
      // Made for no backend: the portal would hand the screenshot to another desktop's backend.
      {"", "none"},
      {"weston", "none"},
      {"X-Cinnamon", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Backend(c.desktop), c.backend) << "XDG_CURRENT_DESKTOP=" << c.desktop;
}

TEST_F(PortalBackends, PreferencesOfTheUserComeFirst) {
  Write("system/portals.conf", std::string("[preferred]\ndefault=gtk\n") + kScreenshot + "=wlr\n");
  EXPECT_EQ(Backend("weston"), "org.freedesktop.impl.portal.desktop.wlr");
  // The desktop's own file before the general one, the user's folder before the system's.
  Write("system/gnome-portals.conf", "[preferred]\ndefault=kde\n");
  EXPECT_EQ(Backend("GNOME"), "org.freedesktop.impl.portal.desktop.kde");
  Write("user/portals.conf", std::string("[preferred]\n") + kScreenshot + "=none\n");
  EXPECT_EQ(Backend("GNOME"), "none");
  // A backend that does not take screenshots is passed over for the next one named.
  Write("user/portals.conf", std::string("[preferred]\n") + kScreenshot + "=gtk;gnome\n");
  EXPECT_EQ(Backend("sway"), "org.freedesktop.impl.portal.desktop.gnome");
}

TEST_F(PortalBackends, AnEarlierFolderHidesAFileOfTheSameName) {
  Write("local/portals/wlr.portal",
        "[portal]\nDBusName=org.example.wlr\nInterfaces=org.freedesktop.impl.portal.ScreenCast\nUseIn=sway\n");
  EXPECT_EQ(Backend("sway"), "none");
}

}  // namespace
