// The Wayland backend: the board window, the controls' subsurfaces, the pointer, boxes and the photograph.
#include "platform/qt/WaylandBackend.h"

#include <unistd.h>
#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>
#include <QVersionNumber>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "platform/linux/SystemInfo.h"
#include "platform/qt/WaylandScreenshot.h"

namespace platform::qt {

namespace {

QScreen* PrimaryScreen() { return QGuiApplication::primaryScreen(); }

// The Wayland surface of a window the toolkit has made; nothing before.
wl_surface* SurfaceOf(QWindow* window) {
  auto* native = QGuiApplication::platformNativeInterface();
  if (window == nullptr || native == nullptr) return nullptr;
  return static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
}

// Waits a while for nothing, handling no input meanwhile.
void Pause(std::chrono::milliseconds length) {
  QEventLoop pause;
  QTimer::singleShot(static_cast<int>(length.count()), &pause, &QEventLoop::quit);
  pause.exec(QEventLoop::ExcludeUserInputEvents);
}

// GNOME and KDE let a closed window fade out for 150 ms or more, and their own photographs
// show what is on the screen, fading box included: the photograph waits for the fade to end.
constexpr std::chrono::milliseconds kFadeOut{500};

// How long each way of photographing may take. The portal may first ask the player.
constexpr std::chrono::milliseconds kCompositorBound{3000};
constexpr std::chrono::milliseconds kPortalBound{30000};

// Qt's wayland plugin before 6.4.3 (Debian 12 and Ubuntu 24.04 have 6.4.2) can free a
// window's frame callback twice when the window is hidden just as the compositor answers that
// callback on the plugin's reading thread, which aborts the program. So a window leaves the
// screen only with no frame callback pending: its drawing is held (every new frame asks for a
// callback), then an update is asked for, which Qt delivers only once no callback is pending.
// The update is asked for twice: the first answer may be one asked for before drawing was
// held, which Qt delivers when a callback completes even if a later frame has asked for
// another. Taken here, the update paints nothing. Drawing is let go again once the window is
// hidden.
class LastFramePassed {
 public:
  explicit LastFramePassed(QWidget& widget) : widget_(widget) {
    QWindow* window = widget.windowHandle();
    if (window == nullptr || !widget.isVisible()) return;
    if (widget.updatesEnabled()) {
      widget.setUpdatesEnabled(false);
      held_ = true;
    }
    struct UpdateCatcher : QObject {
      QEventLoop loop;
      bool arrived = false;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) return false;
        arrived = true;
        loop.quit();
        return true;
      }
    } catcher;
    window->installEventFilter(&catcher);
    // Bounded: a compositor that stops answering frames must not hold the game up.
    QElapsedTimer waited;
    waited.start();
    for (int round = 0; round < 2; ++round) {
      catcher.arrived = false;
      window->requestUpdate();
      const auto left = 1000 - waited.elapsed();
      if (left <= 0) break;
      QTimer::singleShot(static_cast<int>(left), &catcher.loop, &QEventLoop::quit);
      if (!catcher.arrived) catcher.loop.exec(QEventLoop::ExcludeUserInputEvents);
      if (!catcher.arrived) break;
    }
    window->removeEventFilter(&catcher);
  }
  ~LastFramePassed() {
    if (held_) widget_.setUpdatesEnabled(true);
  }
  LastFramePassed(const LastFramePassed&) = delete;
  LastFramePassed& operator=(const LastFramePassed&) = delete;

 private:
  QWidget& widget_;
  bool held_ = false;
};

// A box that lets its last frame pass before it leaves the screen, however it is closed: a
// button closes it without done() since Qt 6.3, Escape through done(), the compositor with a
// close event; each ends in setVisible(false).
class SettlingBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

  void setVisible(bool visible) override {
    if (visible || !isVisible()) {
      QMessageBox::setVisible(visible);
      return;
    }
    LastFramePassed last_frame(*this);
    QMessageBox::setVisible(false);
  }
};

}  // namespace

// The board's window: full screen in the board's colour, beneath the controls' surfaces, and
// where every pointer event on the board arrives (the controls' surfaces take none themselves).
class WaylandBackend::Board : public QWidget {
 public:
  explicit Board(WaylandBackend& backend) : backend_(backend) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Opaque, filled with the board's colour, beneath the controls: nothing is blended over them.
    setAutoFillBackground(true);
    SetColor(Qt::black);
    setMouseTracking(true);
  }
  void SetColor(QColor color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, color);
    setPalette(colours);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override { backend_.PointerMoved(event->position().toPoint()); }
  void mousePressEvent(QMouseEvent* event) override {
    backend_.PointerPressed(event->button(), event->position().toPoint(), false);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    backend_.PointerPressed(event->button(), event->position().toPoint(), true);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    backend_.PointerReleased(event->button(), event->position().toPoint());
  }
  void closeEvent(QCloseEvent* event) override {
    // The game decides, and hides the board itself when it agrees.
    event->ignore();
    backend_.CloseRequested();
  }
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    // The toolkit's buffer takes the board's surface as this paint is put on the screen, at
    // once after it; the board's own pixel takes it back once that is done.
    QMetaObject::invokeMethod(
        this, [this] { backend_.BoardPainted(); }, Qt::QueuedConnection);
  }

 private:
  WaylandBackend& backend_;
};

std::unique_ptr<WaylandBackend> WaylandBackend::Create() {
  auto client = wayland::Client::Connect();
  if (!client) return nullptr;
  return std::unique_ptr<WaylandBackend>(new WaylandBackend(std::move(client)));
}

bool WaylandBackend::TeardownCanDeadlock() {
  return QVersionNumber::fromString(QString::fromLatin1(qVersion())) < QVersionNumber(6, 4, 3);
}

WaylandBackend::WaylandBackend(std::unique_ptr<wayland::Client> client) : client_(std::move(client)) {
  context_ = std::make_unique<wayland::SurfaceContext>(*client_);
  context_->dispatching = [this] { return Dispatching(); };
  still_ = std::make_unique<wayland::Layer>(*context_, false);
  panels_ = std::make_unique<wayland::Layer>(*context_, true);
  board_ = std::make_unique<Board>(*this);
  board_->setObjectName("Form1");
  if (auto* screen = PrimaryScreen()) board_->setGeometry(screen->geometry());
  // For the end-to-end tests: "1" tells of boxes, the board and every control's move; "boxes"
  // leaves the moves out (the benchmark, which measures the play phase, has them).
  const char* trace = std::getenv("VORTRANE_TRACE_CONTROLS");
  trace_controls_ = trace != nullptr && std::strcmp(trace, "1") == 0;
  trace_ = trace_controls_ || (trace != nullptr && std::strcmp(trace, "boxes") == 0);
}

WaylandBackend::~WaylandBackend() {
  StopTimers();
  // A board still on the screen leaves it the way HideBoard takes it off, with no frame pending;
  // whatever arrives meanwhile has nobody left to hear it.
  SetSink(nullptr);
  if (board_->isVisible()) HideBoard();
  TearSurfaces();
  // Children before their parents, which were made first.
  for (auto control = order_.rbegin(); control != order_.rend(); ++control) peers_.erase(*control);
  peers_.clear();
  panels_.reset();
  still_.reset();
  board_.reset();
  context_.reset();
  client_.reset();
}

QWidget* WaylandBackend::BoardWidget() const { return board_.get(); }

WaylandBackend::MoveCommits WaylandBackend::MoveCommitsMade() const {
  MoveCommits made;
  made.panels_layer = panels_->MoveCommits();
  made.still_layer = still_->MoveCommits();
  for (const auto& [handle, peer] : peers_) made.controls += peer->MoveCommits();
  return made;
}

bool WaylandBackend::BoardOpaque() const {
  // Declared opaque, and showing the board's own XRGB pixel rather than the toolkit's ARGB
  // buffer (Qt 6.4 hands the compositor its screen's ARGB format, every pixel opaque).
  return board_declared_opaque_ && panels_->ShowsOwnPixel() && !board_->testAttribute(Qt::WA_TranslucentBackground);
}

int WaylandBackend::BoardPixelFills() const { return panels_->Fills(); }
int WaylandBackend::BoardPixelsMade() const { return panels_->PixelsMade(); }

std::vector<std::string> WaylandBackend::ControlsWithBuffers() const {
  std::vector<std::string> names;
  for (Handle handle : order_)
    if (const auto* peer = Peer(handle); peer != nullptr && peer->ShowsBuffer()) names.push_back(peer->Name());
  return names;
}

wayland::SurfacePeer* WaylandBackend::Peer(Handle control) const {
  const auto found = peers_.find(control);
  return found == peers_.end() ? nullptr : found->second.get();
}

// ---- Message loop ----

void WaylandBackend::AfterDispatch() { CommitMoves(); }

void WaylandBackend::AfterInnerDispatch() {
  RedrawStale();
  client_->Flush();
}

void WaylandBackend::RedrawStale() {
  for (auto* peer : std::exchange(context_->stale, {})) peer->Repaint();
}

void WaylandBackend::CommitMoves() {
  // What the game changed is drawn first, so that it moves on the screen as drawn.
  RedrawStale();
  // Inner surfaces first: a panel's commit places its image and labels, a layer's the panels.
  for (auto* peer : context_->moved_in) peer->Commit();
  context_->moved_in.clear();
  for (auto* layer : context_->layers_moved_in) layer->Commit();
  context_->layers_moved_in.clear();
  client_->DispatchPending();
  client_->Flush();
}

void WaylandBackend::ProcessPendingMessages() {
  CommitMoves();
  QCoreApplication::processEvents();
  client_->Flush();
}

void WaylandBackend::Sleep(std::uint32_t milliseconds) {
  // What has been drawn or hidden reaches the compositor first; then nothing is handled
  // until the time is up.
  CommitMoves();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Message box ----

namespace {

// Keeps a box in the middle of the board whatever size it settles at, and says where it is.
class Centring : public QObject {
 public:
  Centring(QWidget& frame, QWidget& board, std::function<void()> moved)
      : frame_(frame), board_(board), moved_(std::move(moved)) {
    frame.installEventFilter(this);
  }
  void Centre() {
    const QSize size = frame_.size();
    frame_.move((board_.width() - size.width()) / 2, (board_.height() - size.height()) / 2);
    if (moved_) moved_();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) Centre();
    return false;
  }

 private:
  QWidget& frame_;
  QWidget& board_;
  std::function<void()> moved_;
};

// A box under the caption bar a window manager would draw above it, in a frame of its own: drawn
// on the board, or a window of its own on a desktop that leaves a window's frame to the window
// (GNOME, weston), where the toolkit's stand-in frame has buttons a box does not have and cuts a
// short caption to its first letter. The frame is as wide as the caption or the box, whichever is
// wider; a window of its own is moved by its bar.
class CaptionedBox {
 public:
  // parent: the board, for a box drawn on it; nothing for a window of its own.
  CaptionedBox(QWidget* parent, const QString& title, std::string_view text, std::string_view caption, unsigned flags)
      : frame_(parent) {
    if (parent != nullptr) {
      frame_.setAttribute(Qt::WA_NativeWindow);
    } else {
      frame_.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
      frame_.setWindowTitle(title);
      frame_.setWindowModality(Qt::ApplicationModal);
    }
    frame_.setFrameStyle(QFrame::Box | QFrame::Plain);
    frame_.setLineWidth(1);
    frame_.setAutoFillBackground(true);
    frame_.setPalette(QApplication::palette());
    auto* layout = new QVBoxLayout(&frame_);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* bar = new Bar(title, parent == nullptr);
    bar->setAutoFillBackground(true);
    QPalette bar_palette = QApplication::palette();
    bar_palette.setColor(QPalette::Window, bar_palette.color(QPalette::Highlight));
    bar_palette.setColor(QPalette::WindowText, bar_palette.color(QPalette::HighlightedText));
    bar->setPalette(bar_palette);
    bar->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(bar);
    box_ = new QMessageBox(&frame_);
    box_->setWindowFlags(Qt::Widget);
    game_box_.emplace(*box_, text, caption, flags);
    layout->addWidget(box_);
    // Its surface leaves the screen with no frame pending, however the box ends.
    QObject::connect(box_, &QDialog::finished, &frame_, [this] { Hide(); });
  }
  CaptionedBox(const CaptionedBox&) = delete;
  CaptionedBox& operator=(const CaptionedBox&) = delete;

  QFrame& Frame() { return frame_; }
  QMessageBox& Box() { return *box_; }
  int Answer() const { return game_box_->Answer(); }
  void Hide() {
    LastFramePassed last_frame(frame_);
    frame_.hide();
  }

 private:
  class Bar : public QLabel {
   public:
    Bar(const QString& title, bool moves_window) : QLabel(title), moves_window_(moves_window) {}

   protected:
    void mousePressEvent(QMouseEvent* event) override {
      if (moves_window_ && event->button() == Qt::LeftButton && window()->windowHandle() != nullptr)
        window()->windowHandle()->startSystemMove();
      QLabel::mousePressEvent(event);
    }

   private:
    bool moves_window_;
  };

  QFrame frame_;
  QMessageBox* box_ = nullptr;
  std::optional<GameBox> game_box_;
};

}  // namespace

int WaylandBackend::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  CommitMoves();
  const QString title = FromUtf8(caption);
  int answer = mb::kIdOk;
  const bool on_board = board_->isVisible();
  if (on_board || !client_->FramesWindows()) {
    // On the board, drawn there: a window of its own would come up behind a full-screen board on
    // some compositors, at its corner or without the keyboard on others. In a surface of its own
    // on the board, made after the controls' layers, it lies above them, in the middle, and has
    // the board's keyboard.
    CaptionedBox box(on_board ? board_.get() : nullptr, title, text, caption, flags);
    std::optional<Centring> centring;
    if (on_board) {
      centring.emplace(box.Frame(), *board_, [&] {
        if (trace_)
          std::fprintf(stderr, "vortrane-box placed %s %d %d %d %d\n", title.toUtf8().constData(), box.Frame().x(),
                       box.Frame().y(), box.Frame().width(), box.Frame().height());
      });
    }
    // The keyboard goes to the box's default button once it shows (or once the board has the
    // keyboard again, when a compositor has none to give now).
    QMetaObject::invokeMethod(
        &box.Box(),
        [&] {
          QWidget* window = box.Frame().window();
          window->activateWindow();
          if (auto* button = box.Box().defaultButton()) button->setFocus(Qt::ActiveWindowFocusReason);
          if (trace_ && on_board)
            std::fprintf(stderr, "vortrane-box focused %s %d\n", title.toUtf8().constData(),
                         window->focusWidget() == box.Box().defaultButton() ? 1 : 0);
        },
        Qt::QueuedConnection);
    if (trace_) std::fprintf(stderr, "vortrane-box open %s\n", title.toUtf8().constData());
    box.Frame().show();
    box.Frame().raise();
    if (!on_board) client_->MarkDialog(SurfaceOf(box.Frame().windowHandle()));
    const ShownBox shown(*this, box.Box());
    box.Box().exec();
    box.Hide();
    answer = box.Answer();
  } else {
    // A window of its own, framed and placed by the desktop.
    SettlingBox box;
    box.setWindowModality(Qt::ApplicationModal);
    GameBox game_box(box, text, caption, flags);
    if (trace_) std::fprintf(stderr, "vortrane-box open %s\n", title.toUtf8().constData());
    const ShownBox shown(*this, box);
    box.exec();
    box.hide();
    answer = game_box.Answer();
  }
  client_->Flush();
  if (trace_) {
    std::fprintf(stderr, "vortrane-box closed %s\n", title.toUtf8().constData());
    TraceTime("box-closed");
  }
  return answer;
}

// ---- Peers ----

bool WaylandBackend::CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view name) {
  if (kind == PeerKind::Board || control == kBoardHandle) {
    board_->setObjectName(FromUtf8(name));
    return true;
  }
  auto* parent_peer = Peer(parent);
  std::erase(order_, control);
  auto* layer = LayerFor(kind, parent_peer);
  auto peer = std::make_unique<wayland::SurfacePeer>(*context_, control, kind, parent_peer, layer, name);
  // A new surface lies above its earlier siblings.
  const bool built = panels_->Built();
  if (built) peer->Build(parent_peer != nullptr ? parent_peer->Surface() : layer->Surface());
  const bool made = !built || peer->PaintedByParent() || peer->Surface() != nullptr;
  peers_[control] = std::move(peer);
  order_.push_back(control);
  return made;
}

void WaylandBackend::SetPeerBounds(Handle control, Rect bounds) {
  // The board is full screen whatever the layout says.
  if (control == kBoardHandle) return;
  auto* peer = Peer(control);
  if (peer == nullptr) return;
  peer->SetBounds(bounds);
  if (!Dispatching()) CommitMoves();
  if (trace_controls_) Trace(*peer);
}

void WaylandBackend::SetPeerVisible(Handle control, bool visible) {
  // Whatever moved before is in place before anything appears or goes.
  CommitMoves();
  if (control == kBoardHandle) {
    visible ? ShowBoard() : HideBoard();
    return;
  }
  if (auto* peer = Peer(control)) {
    peer->SetVisible(visible);
    client_->Flush();
    if (trace_controls_) Trace(*peer);
  }
}

void WaylandBackend::SetBoardColor(QColor color) {
  // The panels lie in the board's own surface, which the board's colour fills: the toolkit's
  // buffer and the board's own pixel alike.
  board_->SetColor(color);
  panels_->SetColor(color);
  still_->SetColor(color);
}

void WaylandBackend::BoardPainted() {
  if (!board_->isVisible()) return;
  panels_->Retake();
  client_->Flush();
}

QPoint WaylandBackend::Origin(const wayland::SurfacePeer& peer) const {
  QPoint origin(peer.Bounds().left, peer.Bounds().top);
  for (auto* parent = peer.Parent(); parent != nullptr; parent = parent->Parent())
    origin += QPoint(parent->Bounds().left, parent->Bounds().top);
  return origin;
}

bool WaylandBackend::Shown(const wayland::SurfacePeer& peer) const {
  for (const auto* p = &peer; p != nullptr; p = p->Parent())
    if (!p->Visible() || p->Bounds().width <= 0 || p->Bounds().height <= 0) return false;
  return true;
}

void WaylandBackend::Trace(const wayland::SurfacePeer& peer) const {
  // For the end-to-end tests, which cannot ask the compositor where a subsurface is: the
  // control and everything in it, on the board.
  for (Handle handle : order_) {
    const auto* other = Peer(handle);
    bool inside = false;
    for (const auto* p = other; p != nullptr; p = p->Parent()) inside = inside || p == &peer;
    if (!inside) continue;
    const QPoint at = Origin(*other);
    std::fprintf(stderr, "vortrane-control %s %d %d %d %d %d\n", other->Name().c_str(), at.x(), at.y(),
                 other->Bounds().width, other->Bounds().height, Shown(*other) && board_->isVisible() ? 1 : 0);
  }
}

// ---- Board window ----

wayland::Layer* WaylandBackend::LayerFor(PeerKind kind, const wayland::SurfacePeer* parent) const {
  // What lies on the board itself: panels, which hold the desktops that move, in the board's own
  // surface above the layer of the rest, as windowed controls lie above the labels drawn on
  // their parent.
  if (parent != nullptr) return nullptr;
  return kind == PeerKind::Panel ? panels_.get() : still_.get();
}

void WaylandBackend::BuildSurfaces() {
  if (panels_->Built()) return;
  auto* surface = SurfaceOf(board_->windowHandle());
  if (surface == nullptr) return;
  const int scale = std::max(1, static_cast<int>(std::lround(board_->devicePixelRatioF())));
  if (scale != context_->scale) {
    context_->scale = scale;
    for (auto& [handle, peer] : peers_) peer->Redraw();
  }
  auto* screen = PrimaryScreen();
  const QSize size = screen != nullptr ? screen->geometry().size() : board_->size();
  // The board hides whatever lies beneath it; the toolkit's next frame carries the region.
  wayland::DeclareOpaque(*client_, surface, size.width(), size.height());
  board_declared_opaque_ = true;
  still_->Build(surface, size);
  panels_->Build(surface, size);
  // In order of creation, parents before children: each stacks above what was made before.
  for (Handle handle : order_) {
    auto* peer = Peer(handle);
    peer->Build(peer->Parent() != nullptr ? peer->Parent()->Surface() : LayerFor(peer->Kind(), nullptr)->Surface());
  }
  CommitMoves();
}

void WaylandBackend::TearSurfaces() {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if (auto* peer = Peer(*it)) peer->Tear();
  context_->moved_in.clear();
  context_->layers_moved_in.clear();
  panels_->Tear();
  still_->Tear();
  board_declared_opaque_ = false;
  client_->Flush();
}

void WaylandBackend::ShowBoard() {
  CommitMoves();
  if (auto* screen = PrimaryScreen()) {
    board_->setGeometry(screen->geometry());
    board_->winId();  // the window exists before it is placed on the screen
    if (auto* window = board_->windowHandle()) window->setScreen(screen);
  }
  board_->showFullScreen();
  board_->raise();
  board_->activateWindow();
  BuildSurfaces();
  client_->Flush();
  if (trace_) TraceTime("board-shown");
  if (trace_controls_)
    for (Handle handle : order_)
      if (Peer(handle)->Parent() == nullptr) Trace(*Peer(handle));
}

void WaylandBackend::TraceTime(const char* what) const {
  // For the benchmark: when the game asked, on a clock of the process's own.
  const auto now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
  std::fprintf(stderr, "vortrane-time %s %lld\n", what, static_cast<long long>(now.count()));
}

void WaylandBackend::HideBoard() {
  CommitMoves();
  // The toolkit makes the board's surface anew when it shows again: the controls' go first.
  TearSurfaces();
  {
    LastFramePassed last_frame(*board_);
    board_->hide();
  }
  QCoreApplication::processEvents();
  client_->Flush();
  if (trace_) TraceTime("board-hidden");
}

void WaylandBackend::SetBoardTopmost(bool) {
  // Wayland has no always-on-top band for ordinary windows; the full-screen board is as high
  // as the compositor lets a window be.
}

void WaylandBackend::SetTitle(std::string_view utf8) {
  board_->setWindowTitle(FromUtf8(utf8));
  // For tests on desktops that tell no one the titles of their windows.
  if (trace_) std::fprintf(stderr, "vortrane-title %.*s\n", static_cast<int>(utf8.size()), utf8.data());
}

// ---- The pointer ----

wayland::SurfacePeer* WaylandBackend::ControlAt(QPoint point, const wayland::SurfacePeer* parent) const {
  // Later siblings lie above earlier ones, and children above their parent.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    auto* peer = Peer(*it);
    if (peer->Parent() != parent || !peer->Visible()) continue;
    const QRect area(Origin(*peer), QSize(peer->Bounds().width, peer->Bounds().height));
    if (!area.contains(point)) continue;
    if (auto* child = ControlAt(point, peer)) return child;
    return peer;
  }
  return nullptr;
}

namespace {

std::optional<MouseButton> ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::MiddleButton: return MouseButton::Middle;
    case Qt::RightButton: return MouseButton::Right;
    default: return std::nullopt;
  }
}

}  // namespace

void WaylandBackend::PointerMoved(QPoint at) {
  auto* sink = Sink();
  if (sink == nullptr) return;
  wayland::SurfacePeer* target = pressed_ ? Peer(*pressed_) : ControlAt(at);
  if (target != nullptr && target->Kind() != PeerKind::Label) return;  // panels and images take it
  const QPoint local = target != nullptr ? at - Origin(*target) : at;
  Dispatch dispatch(*this);
  sink->MouseMove(target != nullptr ? target->Control() : kBoardHandle, local.x(), local.y());
}

void WaylandBackend::PointerPressed(Qt::MouseButton button, QPoint at, bool second_of_double) {
  auto* sink = Sink();
  if (sink == nullptr) return;
  const auto which = ButtonOf(button);
  if (!which) return;
  auto* target = ControlAt(at);
  if (target == nullptr) {
    // The board hears only the left button's double click.
    if (second_of_double && *which == MouseButton::Left) {
      Dispatch dispatch(*this);
      sink->DoubleClick(kBoardHandle);
    }
    return;
  }
  if (target->Kind() != PeerKind::Label) return;
  // The board's surface takes the pointer: like a window system's grab, the press's control
  // hears the moves and the release until the buttons are up.
  pressed_ = target->Control();
  const QPoint local = at - Origin(*target);
  Dispatch dispatch(*this);
  sink->MouseDown(target->Control(), *which, local.x(), local.y(), second_of_double);
}

void WaylandBackend::PointerReleased(Qt::MouseButton button, QPoint at) {
  const auto pressed = pressed_;
  if (QGuiApplication::mouseButtons() == Qt::NoButton) pressed_.reset();
  const auto which = ButtonOf(button);
  if (!which) return;
  auto* sink = Sink();
  auto* target = pressed ? Peer(*pressed) : nullptr;
  if (sink == nullptr || target == nullptr) return;
  const QPoint local = at - Origin(*target);
  Dispatch dispatch(*this);
  sink->MouseUp(target->Control(), *which, local.x(), local.y());
}

void WaylandBackend::CloseRequested() {
  if (auto* sink = Sink()) {
    Dispatch dispatch(*this);
    sink->CloseRequest();
  }
}

// ---- Screen ----

namespace {

// The top-left width x height pixels of image from origin into a new buffer; black beyond it.
std::shared_ptr<Picture> PictureFromImage(wayland::Client& client, const QImage& image, QPoint origin, int width,
                                          int height) {
  auto buffer = client.CreateBuffer(width, height);
  if (!buffer) return nullptr;
  std::memset(buffer->Pixels(), 0, static_cast<std::size_t>(buffer->Stride()) * static_cast<std::size_t>(height));
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const QRect copied = QRect(origin, QSize(width, height)) & rgb.rect();
  for (int y = copied.top(); y <= copied.bottom(); ++y) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y)) + copied.left();
    std::uint32_t* to = buffer->Pixels() + static_cast<std::size_t>(y - origin.y()) * static_cast<std::size_t>(width) +
                        (copied.left() - origin.x());
    std::memcpy(to, from, static_cast<std::size_t>(copied.width()) * 4);
  }
  auto picture = std::make_shared<wayland::ShmPicture>();
  picture->width = width;
  picture->height = height;
  picture->buffer = std::move(buffer);
  return picture;
}

// The picture in a buffer of our own, or why not.
std::shared_ptr<Picture> Kept(std::shared_ptr<Picture> picture, PhotographFailure* failure) {
  if (!picture) *failure = {PhotographFailure::Reason::kTechnical, {}, "no shared memory for the picture"};
  return picture;
}

std::vector<std::string> PhotographWays() {
  // VORTRANE_PHOTOGRAPH_WAYS (comma-separated: screencopy, kwin, portal) narrows the choice,
  // for trying one way on a desktop that offers several.
  std::vector<std::string> ways;
  const char* wanted = std::getenv("VORTRANE_PHOTOGRAPH_WAYS");
  std::string list = wanted != nullptr ? wanted : "screencopy,kwin,portal";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) ways.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return ways;
}

}  // namespace

std::shared_ptr<Picture> WaylandBackend::PhotographBy(const std::string& way, int device_width, int device_height,
                                                      PhotographFailure* failure) {
  using Reason = PhotographFailure::Reason;
  QScreen* screen = PrimaryScreen();
  auto* native = QGuiApplication::platformNativeInterface();
  if (way == "screencopy") {
    if (!client_->CanCopyScreen()) {
      *failure = {Reason::kNoRoute, {}, "the compositor offers no screen copy"};
      return nullptr;
    }
    auto* output = static_cast<wl_output*>(native->nativeResourceForScreen("output", screen));
    auto copy = client_->CopyOutput(output, kCompositorBound, failure);
    if (!copy) return nullptr;
    auto& buffer = *copy->buffer;
    // Rows top first and every pixel opaque, so the buffer can be shown as it is.
    if (copy->y_inverted) {
      std::vector<std::uint32_t> row(static_cast<std::size_t>(buffer.Width()));
      for (int top = 0, bottom = buffer.Height() - 1; top < bottom; ++top, --bottom) {
        std::uint32_t* a = buffer.Pixels() + static_cast<std::size_t>(top) * static_cast<std::size_t>(buffer.Width());
        std::uint32_t* b =
            buffer.Pixels() + static_cast<std::size_t>(bottom) * static_cast<std::size_t>(buffer.Width());
        std::memcpy(row.data(), a, row.size() * 4);
        std::memcpy(a, b, row.size() * 4);
        std::memcpy(b, row.data(), row.size() * 4);
      }
    }
    const QImage view(reinterpret_cast<const uchar*>(buffer.Pixels()), buffer.Width(), buffer.Height(), buffer.Stride(),
                      QImage::Format_RGB32);
    return Kept(PictureFromImage(*client_, view, QPoint(0, 0), device_width, device_height), failure);
  }
  std::optional<QImage> image;
  QPoint origin(0, 0);
  if (way == "kwin") {
    if (!wayland::KWinScreenshotOffered()) {
      *failure = {Reason::kNoRoute, {}, "KWin's screenshot is not offered"};
      return nullptr;
    }
    Pause(kFadeOut);
    image = wayland::KWinScreenshot(screen, kCompositorBound, failure);
  } else if (way == "portal") {
    image = PhotographByPortal(failure);
    // The portal's picture holds the whole desktop: the primary output lies at its place in it.
    if (image && screen != nullptr) origin = screen->geometry().topLeft() * screen->devicePixelRatio();
  } else {
    *failure = {Reason::kNoRoute, {}, "no way called " + way};
    return nullptr;
  }
  if (!image) return nullptr;
  return Kept(PictureFromImage(*client_, *image, origin, device_width, device_height), failure);
}

namespace {

// How much a reason tells the player, of those the ways gave: a refusal most, then a way that
// was there and broke; that none was offered, least.
int Weight(PhotographFailure::Reason reason) {
  switch (reason) {
    case PhotographFailure::Reason::kPlayerRefused: return 4;
    case PhotographFailure::Reason::kDesktopRefused: return 3;
    case PhotographFailure::Reason::kTechnical: return 2;
    case PhotographFailure::Reason::kNoRoute: return 1;
    case PhotographFailure::Reason::kNoArea: break;
  }
  return 0;
}

}  // namespace

PhotographFailure::Desktop WaylandBackend::Desktop() {
  if (CurrentDesktopIs("GNOME")) return PhotographFailure::Desktop::kGnome;
  if (CurrentDesktopIs("KDE")) return PhotographFailure::Desktop::kKde;
  return PhotographFailure::Desktop::kOtherWayland;
}

PhotographResult WaylandBackend::Photograph(int width, int height) {
  using Reason = PhotographFailure::Reason;
  if (width <= 0 || height <= 0) return PhotographResult::Failed(Reason::kNoArea);
  PhotographResult result = PhotographResult::Failed(Reason::kNoRoute, "no way was tried");
  result.failure.desktop = Desktop();
  auto* screen = PrimaryScreen();
  if (screen == nullptr) {
    result.failure.reason = Reason::kTechnical;
    result.failure.detail = "there is no screen";
    return result;
  }
  // A box closed just now leaves the screen with the requests already sent.
  ProcessPendingMessages();
  // The game's sizes are in logical pixels; the picture has the device pixels behind them.
  const qreal ratio = screen->devicePixelRatio();
  const int device_width = static_cast<int>(std::lround(width * ratio));
  const int device_height = static_cast<int>(std::lround(height * ratio));
  std::vector<PhotographFailure> failures;
  for (const std::string& way : PhotographWays()) {
    PhotographFailure failure;
    if (auto picture = PhotographBy(way, device_width, device_height, &failure))
      return PhotographResult::Taken(picture);
    std::fprintf(stderr, "vortrane: no photograph by %s: %s\n", way.c_str(), failure.detail.c_str());
    failures.push_back(std::move(failure));
  }
  if (failures.empty()) return result;
  // The most telling reason stands for them all; the detail keeps every way's account.
  const auto telling = std::max_element(failures.begin(), failures.end(), [](const auto& a, const auto& b) {
    return Weight(a.reason) < Weight(b.reason);
  });
  result.failure.reason = telling->reason;
  result.failure.detail.clear();
  for (const auto& failure : failures)
    result.failure.detail += (result.failure.detail.empty() ? "" : "; ") + failure.detail;
  return result;
}

std::optional<QImage> WaylandBackend::PhotographByPortal(PhotographFailure* failure) {
  QString why;
  const wayland::PortalOutlook outlook = wayland::PortalScreenshotOutlook(&why);
  // Where no answer can come, or the answer is known, it is told at once.
  if (outlook == wayland::PortalOutlook::kNoBackend || outlook == wayland::PortalOutlook::kDenied) {
    *failure = {outlook == wayland::PortalOutlook::kDenied ? PhotographFailure::Reason::kPlayerRefused
                                                           : PhotographFailure::Reason::kNoRoute,
                {},
                why.toStdString()};
    return std::nullopt;
  }
  // While the game waits for the desktop, a note says so: the screen is not frozen. The note
  // is a window on the desktop being photographed, so it is gone before a picture is kept.
  std::unique_ptr<QLabel> note;
  auto show_note = [&](const std::string& text) {
    if (note || text.empty()) return;
    note = std::make_unique<QLabel>(QString::fromStdString(text));
    note->setWindowTitle(QString::fromStdString(photograph_notes_.caption));
    note->setWordWrap(true);
    note->setMargin(24);
    note->setFixedWidth(520);
    note->adjustSize();
    note->show();
    QCoreApplication::processEvents();
    client_->Flush();
    if (trace_) std::fprintf(stderr, "vortrane-note %s\n", text.c_str());
  };
  auto hide_note = [&] {
    if (!note) return false;
    {
      LastFramePassed last_frame(*note);
      note->hide();
    }
    note.reset();
    ProcessPendingMessages();
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPortalBound;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  std::optional<QImage> image;
  if (outlook == wayland::PortalOutlook::kAsks) {
    show_note(photograph_notes_.asking);
    // A key still held from the box before would answer the desktop's question, whose default
    // is to refuse: the question comes only after a moment. Then the desktop's question is
    // what the player sees while the game waits.
    Pause(std::chrono::milliseconds(1000));
    hide_note();
    image = wayland::PortalScreenshot(left(), failure);
  } else {
    Pause(kFadeOut);
    image = wayland::PortalScreenshot(left(), failure, [&] { show_note(photograph_notes_.waiting); });
    // A picture taken while the note was up may show it: the desktop, which answered once,
    // is asked once more.
    if (hide_note() && image) {
      Pause(kFadeOut);
      image = wayland::PortalScreenshot(left(), failure);
    }
  }
  return image;
}

}  // namespace platform::qt
