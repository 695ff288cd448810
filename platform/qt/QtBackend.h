// The Linux desktop backend: the game's platform seam realised with Qt 6 Widgets on X11.
//
// Implemented: the board as a frameless Qt window over the primary screen whose
// always-on-top state changes without re-creating it; every control a plain X window named
// after its component, which the backend draws once per change and the X server shows and
// moves by itself; modal message boxes under which timers go on; a photograph of the screen
// in device pixels that stays in the X server; precise timers; the tick count since boot; a
// single-instance guard in the abstract socket namespace; the score record in a text file;
// the window manager's close command and the end of the desktop session.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/qt/DepartingBoxes.h"
#include "platform/qt/Peers.h"
#include "platform/qt/QtShared.h"

class QObject;

namespace platform::qt {

class QtBackend final : public QtBackendCommon {
 public:
  // Needs a QApplication on the xcb platform to exist already.
  QtBackend();
  ~QtBackend() override;

  void ProcessPendingMessages() override;
  void Sleep(std::uint32_t milliseconds) override;

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;

  bool CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view name) override;
  void SetPeerBounds(Handle control, Rect bounds) override;
  void SetPeerVisible(Handle control, bool visible) override;
  void SetPeerColor(Handle control, std::uint32_t color) override;
  void SetPeerBevel(Handle control, bool raised) override;
  void SetPeerText(Handle control, std::string_view utf8, bool centered) override;
  void SetPeerFont(Handle control, const Font& font) override;
  void SetPeerPicture(Handle control, std::shared_ptr<const Picture> picture) override;

  void ShowBoard() override;
  void HideBoard() override;
  void SetBoardTopmost(bool topmost) override;
  void SetTaskbarEntryVisible(bool visible) override;
  void SetTitle(std::string_view utf8) override;

  // The primary screen in Qt's logical pixels, the unit of every bound; under a scale factor
  // a photograph has the device pixels behind them (its size is then larger than asked).
  int ScreenWidth() override;
  int ScreenHeight() override;
  std::shared_ptr<Picture> Photograph(int width, int height) override;

  // For checks of the backend itself: the X window of a control (the board's for handle 0).
  std::uint32_t PeerWindowId(Handle control) const;
  int ScaledPicturesMade() const { return context_.pictures.Made(); }

 private:
  class PointerFilter;
  std::uint32_t BoardWindowId() const;
  PeerWindow* Peer(Handle control) const;
  // Draws what the game changed since the last time (at most one new background per changed
  // control) and sends every request to the X server.
  void Settle();
  void AfterDispatch() override { Settle(); }
  void AfterInnerDispatch() override { Settle(); }
  int DisplayConnection() const override;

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
