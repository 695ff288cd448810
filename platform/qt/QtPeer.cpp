// The controls' looks as both Qt backends keep and paint them, and the conversions they share.
#include "platform/qt/QtPeer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::qt {

QColor ToQColor(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                static_cast<int>((bgr >> 16) & 0xFFu));
}

QFont ToQFont(const Font& font) {
  // The layout's face is a Windows Japanese font; these carry the same glyphs on Linux.
  QStringList families{"VL PGothic", "VL Gothic", "Noto Sans CJK JP", "IPAPGothic", "TakaoPGothic"};
  const QString face = QString::fromUtf8(font.face.data(), static_cast<qsizetype>(font.face.size()));
  if (!face.isEmpty() && !families.contains(face)) families.prepend(face);
  QFont qfont;
  qfont.setFamilies(families);
  qfont.setPixelSize(font.pixel_height > 0 ? font.pixel_height : 12);
  return qfont;
}

void ScaleNearest(const std::uint32_t* source, int source_width, int source_height, std::uint32_t* target, int width,
                  int height) {
  std::vector<int> columns(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    columns[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * source_width / width);
  for (int y = 0; y < height; ++y) {
    const auto row = static_cast<std::size_t>(static_cast<std::int64_t>(y) * source_height / height);
    const std::uint32_t* from = source + row * static_cast<std::size_t>(source_width);
    std::uint32_t* to = target + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (width == source_width) {
      std::memcpy(to, from, static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    } else {
      for (int x = 0; x < width; ++x) to[x] = from[columns[static_cast<std::size_t>(x)]];
    }
  }
}

namespace {

// Until the game sets a font, the first of the stand-ins.
Font InitialFont() {
  Font font;
  font.face = "VL PGothic";
  return font;
}

// A raised panel's one-pixel frame, light on the top and left, shadow on the bottom and right.
void DrawRaisedFrame(QPainter& painter, int width, int height) {
  painter.fillRect(0, 0, width, 1, Qt::white);
  painter.fillRect(0, 0, 1, height, Qt::white);
  const QColor shadow(0x80, 0x80, 0x80);
  painter.fillRect(0, height - 1, width, 1, shadow);
  painter.fillRect(width - 1, 0, 1, height, shadow);
}

// A label's text in area. The stand-in face runs wider than the one the layout was drawn for:
// a caption that would not fit its label is condensed rather than cut off at both ends.
void DrawLabelText(QPainter& painter, const QRect& area, const QString& text, const QFont& font, QColor color,
                   bool centered) {
  painter.setPen(color);
  painter.setFont(font);
  const auto alignment = (centered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop;
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  if (advance <= area.width()) {
    painter.drawText(area, alignment, text);
  } else {
    painter.scale(static_cast<double>(area.width()) / advance, 1.0);
    painter.drawText(QRect(0, 0, advance, area.height()), alignment, text);
  }
}

}  // namespace

QtPeer::QtPeer(Handle handle, PeerKind kind) : handle_(handle), kind_(kind), font_(ToQFont(InitialFont())) {}

void QtPeer::SetColor(QColor color) {
  if (color == color_) return;
  color_ = color;
  if (kind_ != PeerKind::Image) LookChanged();
}

void QtPeer::SetBevel(bool raised) {
  if (raised == raised_) return;
  raised_ = raised;
  if (kind_ == PeerKind::Panel) LookChanged();
}

void QtPeer::SetText(const QString& text, bool centered) {
  if (text == text_ && centered == centered_) return;
  text_ = text;
  centered_ = centered;
  if (kind_ == PeerKind::Label) LookChanged();
}

void QtPeer::SetFont(const Font& font) {
  const QFont qfont = ToQFont(font);
  const QColor text_color = ToQColor(font.color);
  if (qfont == font_ && text_color == text_color_) return;
  font_ = qfont;
  text_color_ = text_color;
  if (kind_ == PeerKind::Label) LookChanged();
}

void QtPeer::SetPicture(std::shared_ptr<const Picture> picture) {
  if (picture == picture_) return;
  picture_ = std::move(picture);
  if (kind_ == PeerKind::Image) LookChanged();
}

void QtPeer::PaintLook(QPainter& painter, int width, int height) const {
  const QRect area(0, 0, width, height);
  painter.fillRect(area, color_);
  if (kind_ == PeerKind::Panel && raised_ && width >= 2 && height >= 2) {
    DrawRaisedFrame(painter, width, height);
  } else if (kind_ == PeerKind::Label) {
    DrawLabelText(painter, area, text_, font_, text_color_, centered_);
  }
}

}  // namespace platform::qt
