// The Linux desktop backend on X11: the game's platform seam realised with Qt 6 Widgets and xcb.
//
// What it realises of the seam's checklist (platform/Backend.h):
//  [x] Message loop: the Qt backends' own loop (QtShared); pending messages are Qt's events,
//      after the game's changes have been drawn; Sleep sends what was drawn, then blocks.
//  [x] Message box: a QMessageBox, modal for the application and owned by the board while it
//      is shown; Escape and the window manager's close give the escape answer; Qt's timers tick
//      in its loop, and the controls' windows drop the pointer while a modal window is open.
//      A box closed lately is watched until it has left the screen (DepartingBoxes). Boxes the
//      program closes itself end through done() (QtBackendCommon::CloseMessageBoxes).
//  [x] Timers: precise Qt timers, one per id (QtShared); beyond INT_MAX ms, none.
//  [x] Peers: plain X windows, one per control, named after it, children of the board's client
//      window, stacked in order of creation; a change of look is drawn once per call into the
//      game as the window's background, which the X server shows, moves and uncovers by
//      itself; images are scaled by the server (RENDER) to the nearest pixel.
//  [x] Board window: a frameless Qt window over the primary screen; the always-on-top band goes
//      straight to the window manager (_NET_WM_STATE_ABOVE), so the window is never made again.
//      The board carries the taskbar entry itself: hiding the entry alone is not possible.
//  [x] Screen: Qt's logical pixels (QtShared); the photograph is the root's device pixels, kept
//      in the X server where it can scale them, read into the program otherwise; a failure is technical.
//  [x] System: milliseconds since boot, the processor class, Qt's arguments (QtShared).
//  [x] Single-instance guard: a lock in the score record's folder, per user and record (QtShared).
//  [x] Registry: the score record in a text file (QtShared).
//  [x] Events: the pointer on the controls' windows from the X server (a release comes to the
//      window of its press, by the server's own grab), the board's own through Qt; the
//      window manager's close; the end of the session through Qt's session manager.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/qt/QtShared.h"
#include "platform/qt/X11DepartingBoxes.h"
#include "platform/qt/X11Peers.h"

class QObject;

namespace platform::qt {

class X11Backend final : public QtBackendCommon {
 public:
  // Needs a QApplication on the xcb platform to exist already.
  X11Backend();
  ~X11Backend() override;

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

  // For checks of the backend itself: the X window of a control (the board's for handle 0).
  std::uint32_t PeerWindowId(Handle control) const;
  int ScaledPicturesMade() const { return context_.pictures.Made(); }

 private:
  class PointerFilter;
  std::uint32_t BoardWindowId() const;
  PeerWindow* Peer(Handle control) const;
  QtPeer* PeerOf(Handle control) const override { return Peer(control); }
  void SetBoardColor(QColor color) override;
  // Draws what the game changed since the last time (at most one new background per changed
  // control) and sends every request to the X server.
  void Settle();
  void AfterDispatch() override { Settle(); }
  void AfterInnerDispatch() override { Settle(); }

  PeerContext context_;
  std::unique_ptr<BoardWindow> board_;
  std::unordered_map<Handle, std::unique_ptr<PeerWindow>> peers_;
  std::unordered_map<std::uint32_t, PeerWindow*> peers_by_window_;
  std::unique_ptr<PointerFilter> pointer_filter_;
  bool topmost_ = false;
  // Receives the queued call that settles changes made outside any call into the sink.
  std::unique_ptr<QObject> settler_;
  bool settle_queued_ = false;

  DepartingBoxes departing_boxes_;
};

}  // namespace platform::qt
