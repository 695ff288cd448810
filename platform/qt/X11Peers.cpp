// The board window and the controls' own X windows: their backgrounds, and the pointer on them.
#include "platform/qt/X11Peers.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::qt {

namespace {

// A colour as a pixel of the board's windows.
std::uint32_t PixelFor(const PeerContext& context, QColor color) {
  const std::uint32_t rgb = color.rgb() & 0xFFFFFFu;
  return context.format ? context.format->PixelOf(rgb) : rgb;
}

// A picture drawn here, sent to the server as a background for window; nothing when the
// board's pixel format is not one pictures can be made for.
std::unique_ptr<x11::ServerPicture> UploadImage(const PeerContext& context, const QImage& image, std::uint32_t window) {
  if (!context.format || image.format() != QImage::Format_RGB32) return nullptr;
  return x11::ServerPicture::Upload(*context.format, window, reinterpret_cast<const std::uint32_t*>(image.constBits()),
                                    image.width(), image.height());
}

bool HasPixels(const Picture& picture) {
  return picture.pixels.size() >= static_cast<std::size_t>(picture.width) * picture.height;
}

}  // namespace

// ---- PictureCache ----

std::shared_ptr<const x11::ServerPicture> PictureCache::Uploaded(const std::shared_ptr<const Picture>& picture,
                                                                 const x11::PixelFormat& format,
                                                                 std::uint32_t drawable) {
  if (const auto* held = dynamic_cast<const ServerPhotograph*>(picture.get())) return held->server;
  std::erase_if(uploads_, [](const Upload& upload) { return upload.server.expired() || upload.picture.expired(); });
  for (const auto& upload : uploads_)
    if (upload.picture.lock() == picture)
      if (auto server = upload.server.lock()) return server;
  std::shared_ptr<const x11::ServerPicture> server =
      x11::ServerPicture::Upload(format, drawable, picture->pixels.data(), picture->width, picture->height);
  if (server) uploads_.push_back({picture, server});
  return server;
}

std::shared_ptr<const ScaledPicture> PictureCache::Get(const std::shared_ptr<const Picture>& picture, QSize device_size,
                                                       const x11::PixelFormat& format, std::uint32_t drawable) {
  std::erase_if(entries_, [](const Entry& entry) { return entry.scaled.expired() || entry.picture.expired(); });
  for (const auto& entry : entries_)
    if (entry.size == device_size && entry.picture.lock() == picture)
      if (auto scaled = entry.scaled.lock()) return scaled;
  auto scaled = std::make_shared<ScaledPicture>();
  scaled->size = device_size;
  const bool held = dynamic_cast<const ServerPhotograph*>(picture.get()) != nullptr;
  if (picture && picture->width > 0 && picture->height > 0 && !device_size.isEmpty() && (held || HasPixels(*picture))) {
    const bool full = device_size == QSize(picture->width, picture->height);
    if (full || x11::ServerPicture::CanScale()) {
      scaled->source = Uploaded(picture, format, drawable);
      if (scaled->source && full)
        scaled->server = scaled->source;
      else if (scaled->source)
        scaled->server = x11::ServerPicture::ScaledFrom(*scaled->source, device_size.width(), device_size.height());
    }
    if (!scaled->server && HasPixels(*picture)) {
      // No RENDER: the copy is made here.
      scaled->source.reset();
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(device_size.width()) *
                                        static_cast<std::size_t>(device_size.height()));
      ScaleNearest(picture->pixels.data(), picture->width, picture->height, pixels.data(), device_size.width(),
                   device_size.height());
      scaled->server =
          x11::ServerPicture::Upload(format, drawable, pixels.data(), device_size.width(), device_size.height());
    }
  }
  ++made_;
  entries_.push_back({picture, device_size, scaled});
  return scaled;
}

// ---- BoardWindow ----

BoardWindow::BoardWindow(PeerContext& context) : context_(context) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // The client window covers all of the board and the server draws it: Qt paints nothing
  // here and so keeps no full-screen copy of the board in the program's memory.
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  // The board's X window is made once, now, and lives as long as the program.
  const auto board = static_cast<std::uint32_t>(winId());
  if (!context_.format) context_.format = x11::FormatOf(board);
  context_.ratio = devicePixelRatioF();
  client_ = x11::CreateWindow(board, false);
  SetColor(Qt::black);
  x11::MapWindow(client_, true);
}

BoardWindow::~BoardWindow() { x11::DestroyWindow(client_); }

void BoardWindow::SetColor(QColor color) { x11::SetBackgroundPixel(client_, PixelFor(context_, color)); }

void BoardWindow::FitClient() {
  x11::MoveResizeWindow(client_, 0, 0, context_.ToDevice(width()), context_.ToDevice(height()));
}

void BoardWindow::resizeEvent(QResizeEvent*) { FitClient(); }

void BoardWindow::paintEvent(QPaintEvent*) {}

void BoardWindow::mouseMoveEvent(QMouseEvent* event) {
  if (auto* sink = context_.Sink()) {
    const QPoint at = event->position().toPoint();
    Dispatch dispatch(*context_.backend);
    sink->MouseMove(kBoardHandle, at.x(), at.y());
  }
}

void BoardWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (auto* sink = context_.Sink()) {
    Dispatch dispatch(*context_.backend);
    sink->DoubleClick(kBoardHandle);
  }
}

void BoardWindow::closeEvent(QCloseEvent* event) {
  // The game decides, and hides the board itself when it agrees.
  event->ignore();
  if (auto* sink = context_.Sink()) {
    Dispatch dispatch(*context_.backend);
    sink->CloseRequest();
  }
}

// ---- PeerWindow ----

PeerWindow::PeerWindow(PeerContext& context, Handle handle, PeerKind kind, std::uint32_t parent_window,
                       std::string_view name)
    : QtPeer(handle, kind), context_(context) {
  // Every control takes the pointer: what lands on a desktop never reaches the board.
  window_ = x11::CreateWindow(parent_window, true);
  x11::SetWindowName(window_, name);
  MarkChanged(kGeometry | kBackground);
}

PeerWindow::~PeerWindow() {
  std::erase(context_.changed, this);
  x11::DestroyWindow(window_);
}

void PeerWindow::MarkChanged(unsigned what) {
  if (changes_ == 0) context_.changed.push_back(this);
  changes_ |= what;
  if (!context_.Dispatching() && context_.settle_later) context_.settle_later();
}

QSize PeerWindow::DeviceSize() const {
  return QSize(context_.ToDevice(std::max(0, bounds_.width)), context_.ToDevice(std::max(0, bounds_.height)));
}

void PeerWindow::SetBounds(Rect bounds) {
  if (bounds == bounds_) return;
  bounds_ = bounds;
  // forms/ sends bounds once per dispatch: the window moves now. A new size needs a new
  // background, drawn when the backend settles.
  const QSize device = DeviceSize();
  x11::MoveResizeWindow(window_, context_.ToDevice(bounds_.left), context_.ToDevice(bounds_.top), device.width(),
                        device.height());
  if (device != drawn_size_)
    MarkChanged(kBackground);
  else if (!context_.Dispatching() && context_.settle_later)
    context_.settle_later();
}

void PeerWindow::SetVisible(bool visible) {
  visible_ = visible;
  if (changes_ != 0) Apply();
  UpdateMapping();
}

void PeerWindow::Redraw() { MarkChanged(kGeometry | kBackground); }

void PeerWindow::Apply() {
  if (changes_ & kGeometry) {
    const QSize device = DeviceSize();
    x11::MoveResizeWindow(window_, context_.ToDevice(bounds_.left), context_.ToDevice(bounds_.top), device.width(),
                          device.height());
    if (device != drawn_size_) changes_ |= kBackground;
  }
  if (changes_ & kBackground) DrawBackground();
  changes_ = 0;
  UpdateMapping();
}

void PeerWindow::UpdateMapping() {
  // A window cannot be empty: a control without area is taken off the screen instead.
  const bool mapped = visible_ && !DeviceSize().isEmpty();
  if (mapped == mapped_) return;
  mapped_ = mapped;
  x11::MapWindow(window_, mapped);
}

void PeerWindow::DrawBackground() {
  const QSize device = DeviceSize();
  drawn_size_ = device;
  if (device.isEmpty()) return;
  switch (Kind()) {
    case PeerKind::Panel: DrawPanel(device); break;
    case PeerKind::Label: DrawLabel(device); break;
    case PeerKind::Image: DrawImage(device); break;
    case PeerKind::Board: break;
  }
}

void PeerWindow::DrawPanel(QSize device) {
  const int width = bounds_.width, height = bounds_.height;
  if (Raised() && width >= 2 && height >= 2) {
    QImage image(device, QImage::Format_RGB32);
    image.setDevicePixelRatio(context_.ratio);
    {
      QPainter painter(&image);
      PaintLook(painter, width, height);
    }
    if (auto picture = UploadImage(context_, image, window_)) {
      background_ = std::move(picture);
      x11::SetBackgroundPicture(window_, *background_);
      return;
    }
  }
  background_.reset();
  x11::SetBackgroundPixel(window_, PixelFor(context_, Color()));
}

void PeerWindow::DrawLabel(QSize device) {
  QImage image(device, QImage::Format_RGB32);
  image.setDevicePixelRatio(context_.ratio);
  {
    QPainter painter(&image);
    PaintLook(painter, bounds_.width, bounds_.height);
  }
  background_ = UploadImage(context_, image, window_);
  if (background_)
    x11::SetBackgroundPicture(window_, *background_);
  else
    x11::SetBackgroundPixel(window_, PixelFor(context_, Color()));
}

void PeerWindow::DrawImage(QSize device) {
  if (!ShownPicture() || !context_.format) {
    // An image without a picture shows its panel.
    scaled_.reset();
    x11::SetBackgroundOfParent(window_);
    return;
  }
  // The old copy is let go only after the new one is made: it holds the upload the server
  // scales from. Letting go then frees a size no other image shows.
  const auto previous = std::move(scaled_);
  scaled_ = context_.pictures.Get(ShownPicture(), device, *context_.format, window_);
  if (scaled_->server)
    x11::SetBackgroundPicture(window_, *scaled_->server);
  else
    x11::SetBackgroundOfParent(window_);
}

// ---- The pointer ----

void PeerWindow::OnPointer(const void* xcb_event) {
  // Only labels have handlers.
  if (Kind() != PeerKind::Label) return;
  const auto* event = static_cast<const xcb_generic_event_t*>(xcb_event);
  switch (event->response_type & 0x7F) {
    case XCB_BUTTON_PRESS: {
      const auto* press = static_cast<const xcb_button_press_event_t*>(xcb_event);
      Press(press->detail, press->event_x, press->event_y, press->time);
      break;
    }
    case XCB_BUTTON_RELEASE: {
      const auto* release = static_cast<const xcb_button_release_event_t*>(xcb_event);
      Release(release->detail, release->event_x, release->event_y);
      break;
    }
    case XCB_MOTION_NOTIFY: {
      const auto* motion = static_cast<const xcb_motion_notify_event_t*>(xcb_event);
      if (auto* sink = context_.Sink()) {
        Dispatch dispatch(*context_.backend);
        sink->MouseMove(Control(), static_cast<int>(std::floor(motion->event_x / context_.ratio)),
                        static_cast<int>(std::floor(motion->event_y / context_.ratio)));
      }
      break;
    }
    default: break;
  }
}

namespace {

std::optional<MouseButton> ButtonOf(int button) {
  switch (button) {
    case XCB_BUTTON_INDEX_1: return MouseButton::Left;
    case XCB_BUTTON_INDEX_2: return MouseButton::Middle;
    case XCB_BUTTON_INDEX_3: return MouseButton::Right;
    default: return std::nullopt;  // the wheel
  }
}

}  // namespace

void PeerWindow::Press(int button, int x, int y, std::uint32_t time) {
  const auto which = ButtonOf(button);
  auto* sink = context_.Sink();
  if (!which || sink == nullptr) return;
  // The second press of a double click, by the desktop's double-click time and distance.
  bool second_of_double = false;
  if (*which == MouseButton::Left) {
    const auto* hints = QGuiApplication::styleHints();
    const int distance = context_.ToDevice(hints->mouseDoubleClickDistance());
    second_of_double = last_left_press_ &&
                       time - *last_left_press_ < static_cast<std::uint32_t>(hints->mouseDoubleClickInterval()) &&
                       std::abs(x - last_press_x_) <= distance && std::abs(y - last_press_y_) <= distance;
    if (second_of_double)
      last_left_press_.reset();
    else
      last_left_press_ = time;
    last_press_x_ = x;
    last_press_y_ = y;
  }
  Dispatch dispatch(*context_.backend);
  sink->MouseDown(Control(), *which, static_cast<int>(std::floor(x / context_.ratio)),
                  static_cast<int>(std::floor(y / context_.ratio)), second_of_double);
}

void PeerWindow::Release(int button, int x, int y) {
  // The X server sends the release to the window that took the press, wherever the pointer is.
  const auto which = ButtonOf(button);
  auto* sink = context_.Sink();
  if (!which || sink == nullptr) return;
  Dispatch dispatch(*context_.backend);
  sink->MouseUp(Control(), *which, static_cast<int>(std::floor(x / context_.ratio)),
                static_cast<int>(std::floor(y / context_.ratio)));
}

}  // namespace platform::qt
