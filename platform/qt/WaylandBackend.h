// The Linux desktop backend on Wayland: Qt 6 on its wayland platform, the controls as subsurfaces.
//
// What it realises of the seam's checklist (platform/Backend.h):
//  [x] Message loop, timers, system facts, single-instance guard, registry: shared with the X11
//      backend (QtShared).
//  [x] Message box: over a shown board, drawn on the board in its middle, in a surface of its
//      own above the controls (a window of its own may come up behind a full-screen board);
//      otherwise a window of its own.
//      Timers go on under it. Boxes the program closes itself end through done(), also on a
//      hidden board.
//  [x] Peers: subsurfaces of the board, whose buffers are drawn once per change and which the
//      compositor moves by their position alone; the pointer is found on the board and given
//      to the control under it. The board's own surface is opaque and lies beneath them; the
//      panels lie in one layer, whose commit puts a tick's moves on the screen, and the controls
//      that never move in another beneath it.
//  [x] Board window: a frameless full-screen window on the primary output, carrying the
//      taskbar entry itself.
//  [ ] Always-on-top band: Wayland has none for ordinary windows; the full-screen board keeps
//      them under it where the compositor does so, and SetBoardTopmost does nothing.
//  [x] Screen: the photograph through the compositor's screen copy (wlroots), KWin's
//      ScreenShot2 or the desktop portal, in device pixels. Where none of them gives one, the
//      failure says why (the most telling of the ways' reasons) and which desktop's leave was
//      wanted (XDG_CURRENT_DESKTOP); the game tells the player. Known in advance (no portal
//      backend for this desktop, a refusal the desktop remembers), that comes at once; while
//      the desktop is about to ask the player, or is slow, a note says so.
//  [x] Events: the pointer arrives on the board's surface and goes to the label under it (the
//      label of a press keeps it until the buttons are up); the window manager's close and the
//      end of the session as on X11.
#pragma once

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/qt/QtShared.h"
#include "platform/qt/WaylandPeers.h"

class QWidget;

namespace platform::qt {

class WaylandBackend final : public QtBackendCommon {
 public:
  // Needs a QApplication on the wayland platform to exist already; Create gives nothing when
  // the compositor lacks what the controls need.
  static std::unique_ptr<WaylandBackend> Create();
  // Whether the running Qt's wayland plugin can deadlock while it takes its connection down at
  // exit (before 6.4.3): its event thread waits in wl_display_read_events for a read that
  // never comes, and the display's destructor waits for that thread. A process that uses the
  // backend leaves without the teardown there.
  static bool TeardownCanDeadlock();
  ~WaylandBackend() override;

  void ProcessPendingMessages() override;
  void Sleep(std::uint32_t milliseconds) override;

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;

  bool CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view name) override;
  void SetPeerBounds(Handle control, Rect bounds) override;
  void SetPeerVisible(Handle control, bool visible) override;

  void ShowBoard() override;
  void HideBoard() override;
  void SetBoardTopmost(bool topmost) override;
  void SetTitle(std::string_view utf8) override;

  PhotographResult Photograph(int width, int height) override;

  // The desktop the game runs on, as XDG_CURRENT_DESKTOP names it: the one whose leave a
  // photograph needs.
  static PhotographFailure::Desktop Desktop();
  // What the player reads while the photograph waits for the desktop: asking, when the desktop
  // is about to ask the player whether the game may take it; waiting, when its answer is slow.
  struct PhotographNotes {
    std::string caption;
    std::string asking;
    std::string waiting;
  };
  void SetPhotographNotes(PhotographNotes notes) { photograph_notes_ = std::move(notes); }

  // For checks of the backend itself.
  int PictureBuffersMade() const { return context_->pictures.Made(); }
  int BuffersMade() const { return client_->BuffersMade(); }
  QWidget* BoardWidget() const;
  // Commits made so far to put moves on the screen, by the surface committed.
  struct MoveCommits {
    int panels_layer = 0;
    int still_layer = 0;
    int controls = 0;
  };
  MoveCommits MoveCommitsMade() const;
  // Whether the board's own surface is declared opaque over the whole board and shows the
  // board's own pixel, which has no alpha.
  bool BoardOpaque() const;
  // How many times the board's own pixel was put on the board's surface.
  int BoardPixelFills() const;
  // How many such pixels were made (once per colour and scale).
  int BoardPixelsMade() const;
  // The names of the controls whose surfaces show a buffer of their own.
  std::vector<std::string> ControlsWithBuffers() const;

 private:
  class Board;
  friend class Board;
  explicit WaylandBackend(std::unique_ptr<wayland::Client> client);

  void AfterDispatch() override;
  void AfterInnerDispatch() override;
  // Draws again the looks the game changed within a call.
  void RedrawStale();
  // Puts the moves made so far on the screen: one commit of each surface whose children moved.
  void CommitMoves();
  // Makes the controls' surfaces on the board's surface once it is shown.
  void BuildSurfaces();
  wayland::Layer* LayerFor(PeerKind kind, const wayland::SurfacePeer* parent) const;
  void TearSurfaces();
  wayland::SurfacePeer* Peer(Handle control) const;
  QtPeer* PeerOf(Handle control) const override { return Peer(control); }
  // The board's own surface and both layers, so the still one stays the board's colour.
  void SetBoardColor(QColor color) override;
  // The control under a point of the board (logical pixels), topmost first; nothing for the board itself.
  wayland::SurfacePeer* ControlAt(QPoint point, const wayland::SurfacePeer* parent = nullptr) const;
  QPoint Origin(const wayland::SurfacePeer& peer) const;
  bool Shown(const wayland::SurfacePeer& peer) const;
  void Trace(const wayland::SurfacePeer& peer) const;
  void TraceTime(const char* what) const;

  // The pointer on the board, as the board's window hears it.
  void PointerMoved(QPoint at);
  void PointerPressed(Qt::MouseButton button, QPoint at, bool second_of_double);
  void PointerReleased(Qt::MouseButton button, QPoint at);
  void CloseRequested();
  // The toolkit painted the board: its buffer has the board's surface until the board's own
  // pixel takes it back.
  void BoardPainted();

  // The photograph's ways, in order; each gives device pixels or says why not.
  std::shared_ptr<Picture> PhotographBy(const std::string& way, int device_width, int device_height,
                                        PhotographFailure* failure);
  std::optional<QImage> PhotographByPortal(PhotographFailure* failure);

  std::unique_ptr<wayland::Client> client_;
  std::unique_ptr<wayland::SurfaceContext> context_;
  // The controls that lie on the board itself: those that never move, and the panels above them.
  std::unique_ptr<wayland::Layer> still_;
  std::unique_ptr<wayland::Layer> panels_;
  bool board_declared_opaque_ = false;
  std::unique_ptr<Board> board_;
  std::unordered_map<Handle, std::unique_ptr<wayland::SurfacePeer>> peers_;
  std::vector<Handle> order_;      // in order of creation: later siblings stack above
  std::optional<Handle> pressed_;  // the label that took a press, until the buttons are up
  bool trace_ = false;             // boxes, the board, the title and times
  bool trace_controls_ = false;    // and each control's move
  PhotographNotes photograph_notes_;
};

}  // namespace platform::qt
