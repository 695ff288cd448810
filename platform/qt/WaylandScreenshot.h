// Photographs of the screen a Wayland desktop gives through its session bus: KWin's own silent way and the desktop
// portal.
#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/Backend.h"

class QScreen;

namespace platform::qt::wayland {

// KWin's ScreenShot2 on the session bus, which KWin allows a program whose installed desktop
// entry names it (X-KDE-DBUS-Restricted-Interfaces). The screen in device pixels; nothing
// (and why in failure) when KWin is not there, refuses, or does not answer within the bound.
std::optional<QImage> KWinScreenshot(QScreen* screen, std::chrono::milliseconds bound, PhotographFailure* failure);

// True when KWin's ScreenShot2 is offered on the session bus.
bool KWinScreenshotOffered();

// What the desktop portal's Screenshot will do here, told before it is asked.
enum class PortalOutlook {
  kNoBackend,  // no backend of the portal takes screenshots on this desktop: it would never answer
  kDenied,     // the player refused it before, and the desktop remembers that
  kAsks,       // the desktop will first ask the player
  kTakes,      // it takes the picture (or says why not) by itself
};
// The outlook, and for the first two why, in words for the log.
PortalOutlook PortalScreenshotOutlook(QString* why);

// The desktop portal's Screenshot, not interactive: the whole desktop (every output, in the
// layout's device pixels). The file the portal leaves is read and deleted. Nothing (and why in
// failure) when there is no portal, the player or the desktop refuses, or no answer comes
// within the bound. waiting, when given, is called once the answer has been awaited for a
// while without one.
std::optional<QImage> PortalScreenshot(std::chrono::milliseconds bound, PhotographFailure* failure,
                                       const std::function<void()>& waiting = {});

}  // namespace platform::qt::wayland
