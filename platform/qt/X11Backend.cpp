// The Qt backend on X11: peers, board window, boxes and the photograph (the rest is QtShared).
#include "platform/qt/X11Backend.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <thread>
#include <utility>

#include "platform/qt/X11.h"

namespace platform::qt {

namespace {

QScreen* PrimaryScreen() { return QGuiApplication::primaryScreen(); }

}  // namespace

// Takes the pointer events the X server sends to the controls' windows, which Qt does not know.
class X11Backend::PointerFilter : public QAbstractNativeEventFilter {
 public:
  explicit PointerFilter(X11Backend& backend) : backend_(backend) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = 0;
    switch (event->response_type & 0x7F) {
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE:
      case XCB_MOTION_NOTIFY:
        // The three share their layout.
        window = static_cast<const xcb_button_press_event_t*>(message)->event;
        break;
      default: return false;
    }
    const auto found = backend_.peers_by_window_.find(window);
    if (found == backend_.peers_by_window_.end()) return false;
    found->second->OnPointer(message);
    return true;
  }

 private:
  X11Backend& backend_;
};

X11Backend::X11Backend() {
  context_.backend = this;
  settler_ = std::make_unique<QObject>();
  context_.settle_later = [this] {
    if (settle_queued_) return;
    settle_queued_ = true;
    QMetaObject::invokeMethod(
        settler_.get(),
        [this] {
          settle_queued_ = false;
          Settle();
        },
        Qt::QueuedConnection);
  };
  board_ = std::make_unique<BoardWindow>(context_);
  board_->setObjectName("Form1");
  if (auto* screen = PrimaryScreen()) board_->setGeometry(screen->geometry());
  pointer_filter_ = std::make_unique<PointerFilter>(*this);
  qApp->installNativeEventFilter(pointer_filter_.get());
}

X11Backend::~X11Backend() {
  qApp->removeNativeEventFilter(pointer_filter_.get());
  settler_.reset();
  StopTimers();
  // The controls' windows go before the board's, which would take them along.
  peers_by_window_.clear();
  peers_.clear();
  board_.reset();
  x11::Flush();
}

std::uint32_t X11Backend::BoardWindowId() const { return static_cast<std::uint32_t>(board_->winId()); }

PeerWindow* X11Backend::Peer(Handle control) const {
  const auto found = peers_.find(control);
  return found == peers_.end() ? nullptr : found->second.get();
}

std::uint32_t X11Backend::PeerWindowId(Handle control) const {
  if (control == kBoardHandle) return BoardWindowId();
  const PeerWindow* peer = Peer(control);
  return peer ? peer->Window() : 0;
}

// ---- Message loop ----

void X11Backend::ProcessPendingMessages() {
  Settle();
  QCoreApplication::processEvents();
  x11::Flush();
}

void X11Backend::Sleep(std::uint32_t milliseconds) {
  // What has been drawn or hidden reaches the screen first, as it would on a system that
  // draws synchronously; then nothing is handled until the time is up.
  Settle();
  x11::Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Message box ----

int X11Backend::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  Settle();
  // Owned by the board while it is on screen, so the window manager keeps the box above it.
  ClosingBox box(board_->isVisible() ? board_.get() : nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  const GameBox game_box(box, text, caption, flags);
  const ShownBox shown(*this, box);
  departing_boxes_.Run(box);
  return game_box.Answer();
}

// ---- Peers ----

bool X11Backend::CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view name) {
  if (kind == PeerKind::Board || control == kBoardHandle) {
    board_->setObjectName(FromUtf8(name));
    return true;
  }
  const PeerWindow* parent_peer = Peer(parent);
  const std::uint32_t parent_window = parent_peer ? parent_peer->Window() : board_->ClientWindow();
  peers_by_window_.erase(PeerWindowId(control));
  // A new window lies above its earlier siblings.
  auto peer = std::make_unique<PeerWindow>(context_, control, kind, parent_window, name);
  if (peer->Window() == 0) return false;
  peers_by_window_[peer->Window()] = peer.get();
  peers_[control] = std::move(peer);
  return true;
}

void X11Backend::SetPeerBounds(Handle control, Rect bounds) {
  // The board is maximised: it covers the primary screen whatever the layout says.
  if (control == kBoardHandle) return;
  if (auto* peer = Peer(control)) peer->SetBounds(bounds);
}

void X11Backend::Settle() {
  // The list keeps its room: the next tick's moves need no allocation.
  for (PeerWindow* peer : context_.changed) peer->Apply();
  context_.changed.clear();
  x11::Flush();
}

void X11Backend::SetPeerVisible(Handle control, bool visible) {
  // Whatever changed before is drawn before anything appears or goes.
  Settle();
  if (auto* peer = Peer(control)) {
    peer->SetVisible(visible);
    // Inside a call into the game the requests go out when it returns.
    if (!Dispatching()) x11::Flush();
  }
}

void X11Backend::SetBoardColor(QColor color) { board_->SetColor(color); }

// ---- Board window ----

void X11Backend::ShowBoard() {
  if (auto* screen = PrimaryScreen()) board_->setGeometry(screen->geometry());
  // Moved to a screen of another scale: every control is laid out and drawn again.
  if (const qreal ratio = board_->devicePixelRatioF(); ratio != context_.ratio) {
    context_.ratio = ratio;
    board_->FitClient();
    for (auto& [handle, peer] : peers_) peer->Redraw();
  }
  Settle();
  const bool was_hidden = !board_->isVisible();
  // The window manager drops the state of a withdrawn window; give it again before mapping,
  // and ask once more after: a manager still busy with the last hide may drop it again.
  if (was_hidden) x11::SetAlwaysOnTop(BoardWindowId(), false, topmost_);
  board_->show();
  if (was_hidden && topmost_) x11::SetAlwaysOnTop(BoardWindowId(), true, true);
  board_->raise();
  board_->activateWindow();
  x11::Flush();
}

void X11Backend::HideBoard() {
  Settle();
  board_->hide();
  x11::Flush();
}

void X11Backend::SetBoardTopmost(bool topmost) {
  topmost_ = topmost;
  // Not through QWindow::setFlags: Qt's X11 window re-creates its X window at the next show
  // once the stays-on-top flag has changed, which would lose the board's child windows and
  // its identity. The state goes straight to the window manager instead, and the widget
  // keeps its copy of the flags in step.
  Qt::WindowFlags flags = board_->windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, topmost);
  board_->overrideWindowFlags(flags);
  x11::SetAlwaysOnTop(BoardWindowId(), board_->isVisible(), topmost);
  x11::Flush();
}

void X11Backend::SetTitle(std::string_view utf8) { board_->setWindowTitle(FromUtf8(utf8)); }

// ---- Screen ----

PhotographResult X11Backend::Photograph(int width, int height) {
  using Reason = PhotographFailure::Reason;
  Settle();
  if (width <= 0 || height <= 0) return PhotographResult::Failed(Reason::kNoArea);
  auto* screen = PrimaryScreen();
  if (screen == nullptr) return PhotographResult::Failed(Reason::kTechnical, "there is no screen");
  if (!x11::Available()) return PhotographResult::Failed(Reason::kTechnical, "the X server cannot be reached");
  ProcessPendingMessages();
  x11::Sync();
  // The game's sizes are in the screen's logical pixels; the picture has the device pixels
  // behind them, so it shows one to one under a scale factor.
  const qreal ratio = screen->devicePixelRatio();
  const QPoint origin = screen->geometry().topLeft();  // Qt keeps a screen's origin unscaled
  const int device_width = static_cast<int>(std::lround(width * ratio));
  const int device_height = static_cast<int>(std::lround(height * ratio));
  if (!departing_boxes_.WaitUntilGone(QRect(origin, QSize(device_width, device_height))))
    return PhotographResult::Failed(Reason::kTechnical, "the X server did not give the screen's pixels");
  // Where the server can scale it, the photograph stays there: no pixel comes to the program.
  if (context_.format && x11::ServerPicture::CanScale()) {
    if (auto server =
            x11::ServerPicture::FromRoot(*context_.format, origin.x(), origin.y(), device_width, device_height)) {
      auto photograph = std::make_shared<ServerPhotograph>();
      photograph->width = device_width;
      photograph->height = device_height;
      photograph->server = std::move(server);
      return PhotographResult::Taken(std::move(photograph));
    }
  }
  auto pixels = x11::ReadRoot(origin.x(), origin.y(), device_width, device_height);
  if (!pixels) return PhotographResult::Failed(Reason::kTechnical, "the X server did not give the screen's pixels");
  auto picture = std::make_shared<Picture>();
  picture->width = pixels->width;
  picture->height = pixels->height;
  picture->pixels = std::move(pixels->pixels);
  return PhotographResult::Taken(std::move(picture));
}

}  // namespace platform::qt
