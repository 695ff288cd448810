// A control's peer as both Qt backends keep it: the look the game set, each change told once, and how a look is
// painted.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/Backend.h"

class QPainter;

namespace platform::qt {

// 0x00BBGGRR, the layout's colour notation, as a Qt colour.
QColor ToQColor(std::uint32_t bgr);

// The layout's font: its face first, then faces that stand in for it where the system lacks it.
QFont ToQFont(const Font& font);

// Nearest pixel, as a stretched blit does it: source (source_width x source_height) into target
// (width x height), both rows packed.
void ScaleNearest(const std::uint32_t* source, int source_width, int source_height, std::uint32_t* target, int width,
                  int height);

// The look of one control as the game set it: colour, bevel, text and its alignment, font,
// picture. A setter tells the window system's side (LookChanged) only when something this kind
// of control shows has changed: a panel shows its colour and bevel, a label its colour, text and
// font, an image its picture. How a look reaches the screen, and the control's bounds and
// visibility, are the window system's.
class QtPeer {
 public:
  QtPeer(Handle handle, PeerKind kind);
  virtual ~QtPeer() = default;
  QtPeer(const QtPeer&) = delete;
  QtPeer& operator=(const QtPeer&) = delete;

  Handle Control() const { return handle_; }
  PeerKind Kind() const { return kind_; }

  void SetColor(QColor color);
  void SetBevel(bool raised);
  void SetText(const QString& text, bool centered);
  void SetFont(const Font& font);
  void SetPicture(std::shared_ptr<const Picture> picture);

 protected:
  // What the control shows has changed: drawn again now or when the backend settles.
  virtual void LookChanged() = 0;

  QColor Color() const { return color_; }
  bool Raised() const { return raised_; }
  const std::shared_ptr<const Picture>& ShownPicture() const { return picture_; }
  // A panel's or a label's look over width x height of the game's units: its colour, a raised
  // panel's one-pixel frame, a label's text.
  void PaintLook(QPainter& painter, int width, int height) const;

 private:
  Handle handle_;
  PeerKind kind_;
  QColor color_{0xF0, 0xF0, 0xF0};
  bool raised_ = false;
  QString text_;
  bool centered_ = false;
  QFont font_;
  QColor text_color_ = Qt::black;
  std::shared_ptr<const Picture> picture_;
};

}  // namespace platform::qt
