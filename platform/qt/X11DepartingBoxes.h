// Message boxes on their way off the screen: each is watched as it closes, and a photograph waits until those closed
// lately have gone.
#pragma once

#include <QMessageBox>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/qt/X11.h"

namespace platform::qt {

// A message box that says once when it is about to close, while it is still on the screen. A
// button or Escape closes it by way of buttonClicked, the window manager by way of done().
class ClosingBox : public QMessageBox {
 public:
  explicit ClosingBox(QWidget* parent);
  std::function<void()> about_to_close;

 protected:
  void done(int result) override;

 private:
  void AboutToClose();
};

// The boxes closed lately, by X window, until a photograph has waited for them to leave the
// part of the screen it takes. A window manager takes a box's frame away in its own time, and
// a compositing manager may fade the box out over several frames; what lay beneath repaints
// after that.
class DepartingBoxes {
 public:
  // Runs box modally until it is answered and hides it, noting where it lay (frame included)
  // and how that looked just before it closed.
  void Run(ClosingBox& box);
  // Waits (bounded) until the boxes closed lately have left photographed (device pixels on the
  // root) and what lay beneath them has been repainted. False when the screen cannot be read.
  bool WaitUntilGone(const QRect& photographed);

 private:
  struct Box {
    std::uint32_t window = 0;
    QRect area;  // device pixels on the root, frame included
    std::chrono::steady_clock::time_point closed;
    std::optional<x11::ScreenPixels> last_look;  // the area just before the box was hidden
  };
  std::vector<Box> leaving_;
};

}  // namespace platform::qt
