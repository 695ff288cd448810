// Program entry on a Linux desktop: runs the game on Qt's wayland platform in a Wayland session, on X11 otherwise.
#include <malloc.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "board/Texts.h"
#include "platform/linux/SystemInfo.h"
#include "platform/qt/QtShared.h"
#include "platform/qt/WaylandBackend.h"
#include "platform/qt/X11Backend.h"

namespace {

namespace text = board::text;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The text in the player's language, %1 filled in, after the title and a space.
std::string Said(const text::LocalText& said, const std::string& filling = {}) {
  return text::Filled(text::InLanguage(said, platform::UserLanguage()), filling);
}

// Qt aborts when it cannot reach the display; asking first lets the game say why and stop.
bool CanReachX11Display() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

bool CanReachWaylandDisplay() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  wl_display_disconnect(display);
  return true;
}

void SetUpApplication() {
  QApplication::setApplicationName("vortrane");
  // The application id the compositor and the desktop entry know the game by.
  QGuiApplication::setDesktopFileName("vortrane");
  // Boxes shown while the board is hidden close the last window; that must not end the game.
  QApplication::setQuitOnLastWindowClosed(false);
  // One face for everything, the one the labels use: the default face would pull in a chain of
  // fallback fonts for the Japanese text, each held in memory.
  QApplication::setFont(QFont(QStringList{"VL PGothic", "VL Gothic"}));
  // The boxes' buttons in the player's language, as the system's own boxes would have them.
  if (auto translator = platform::qt::ToolkitTranslations(QLocale()))
    QCoreApplication::installTranslator(translator.release());
}

}  // namespace

int main(int argc, char** argv) {
  // Photograph-sized buffers come and go; glibc would otherwise raise its mmap threshold after
  // the first is freed and keep the next ones on the heap, where they stay resident.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  if (IsSet("WAYLAND_DISPLAY")) {
    // A Wayland session: the game is a Wayland client. Under XWayland it could not see the
    // desktop it is to photograph.
    if (!CanReachWaylandDisplay()) {
      std::fprintf(stderr, "%s %s\n%s\n", text::kApplicationTitle,
                   Said(text::kCannotOpenWaylandDisplay, std::getenv("WAYLAND_DISPLAY")).c_str(),
                   Said(text::kStartFromDesktop).c_str());
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication application(argc, argv);
    SetUpApplication();
    auto backend = platform::qt::WaylandBackend::Create();
    if (!backend) {
      std::fprintf(stderr, "%s %s\n", text::kApplicationTitle, Said(text::kNoSubsurfaces).c_str());
      return 1;
    }
    const bool gnome = platform::qt::WaylandBackend::Desktop() == platform::PhotographFailure::Desktop::kGnome;
    backend->SetPhotographNotes({text::kApplicationTitle,
                                 Said(gnome ? text::kPhotographAsking : text::kPhotographAskingOther),
                                 Said(text::kPhotographWaiting)});
    const int code = app::RunProgram(*backend);
    if (platform::qt::WaylandBackend::TeardownCanDeadlock()) {
      // Everything the game keeps is saved (and the record flushed to disk) by now, the guard
      // goes with the process, and the compositor lets go of the windows when the connection
      // closes: the program leaves without Qt's teardown, once what it printed is out.
      std::fflush(nullptr);
      std::_Exit(code);
    }
    return code;
  }
  if (!IsSet("DISPLAY")) {
    std::fprintf(stderr, "%s %s\n%s\n", text::kApplicationTitle, Said(text::kNoDesktop).c_str(),
                 Said(text::kStartFromDesktop).c_str());
    return 1;
  }
  if (!CanReachX11Display()) {
    std::fprintf(stderr, "%s %s\n%s\n", text::kApplicationTitle,
                 Said(text::kCannotOpenX11Display, std::getenv("DISPLAY")).c_str(),
                 Said(text::kStartFromDesktop).c_str());
    return 1;
  }
  // The photograph reads the X server's screen, so here the game runs as an X11 client.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication application(argc, argv);
  SetUpApplication();
  platform::qt::X11Backend backend;
  return app::RunProgram(backend);
}
