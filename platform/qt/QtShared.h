// What the Qt backends share whatever the window system: the message loop, timers, the boxes'
// buttons and icons, looks, the screen, the session's end, system facts, the guard and the record.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Backend.h"
#include "platform/linux/InstanceGuard.h"
#include "platform/linux/RegistryFile.h"

class QEventLoop;
class QLocale;
class QTranslator;
class QColor;
class QSessionManager;

namespace platform::qt {

class QtPeer;

QString FromUtf8(std::string_view text);

// The toolkit's own words (the boxes' Yes, No and OK) in the language of locale, from the
// system's translations of Qt; nothing where there are none for it.
std::unique_ptr<QTranslator> ToolkitTranslations(const QLocale& locale);

// A box set up for the game's flags: caption, text, icon and the buttons with their answers.
class GameBox {
 public:
  GameBox(QMessageBox& box, std::string_view text, std::string_view caption, unsigned flags);
  // The answer of the button that closed the box; closed without one (Escape, the window
  // manager), the escape button's.
  int Answer() const;

 private:
  QMessageBox& box_;
  std::vector<std::pair<QAbstractButton*, int>> answers_;
  int escape_answer_ = mb::kIdOk;
};

// The part of a Qt backend that does not depend on the window system.
class QtBackendCommon : public Backend {
 public:
  QtBackendCommon();
  ~QtBackendCommon() override;

  void RunMessageLoop() override;
  void QuitMessageLoop() override;
  void CloseMessageBoxes(std::size_t depth) override;

  void SetTimer(int timer, std::uint32_t interval_ms, bool enabled) override;

  // A control's look goes to its peer, which keeps it and draws it once it has changed; the
  // board's colour to the board.
  void SetPeerColor(Handle control, std::uint32_t color) override;
  void SetPeerBevel(Handle control, bool raised) override;
  void SetPeerText(Handle control, std::string_view utf8, bool centered) override;
  void SetPeerFont(Handle control, const Font& font) override;
  void SetPeerPicture(Handle control, std::shared_ptr<const Picture> picture) override;
  // The board itself carries the taskbar entry: a hidden board has none.
  void SetTaskbarEntryVisible(bool visible) override;

  // The primary screen in Qt's logical pixels, the unit of every bound; under a scale factor
  // a photograph has the device pixels behind them (its size is then larger than asked).
  int ScreenWidth() override;
  int ScreenHeight() override;

  std::uint32_t TickCount() override;
  std::uint32_t ProcessorType() override;
  std::vector<std::string> Arguments() override;
  std::string UserLanguage() override;

  bool AcquireInstanceGuard(std::string_view name) override;
  void ReleaseInstanceGuard() override;

  RegistryStore& Registry() override;

  // Wraps one call into the sink: AfterDispatch runs when the outermost ends, AfterInnerDispatch
  // when one made inside another ends (a timer tick under an open box). The windows that hear
  // the pointer wrap their calls in it too.
  class Dispatch {
   public:
    explicit Dispatch(QtBackendCommon& backend) : backend_(backend) { ++backend_.dispatching_; }
    ~Dispatch() {
      if (--backend_.dispatching_ == 0)
        backend_.AfterDispatch();
      else
        backend_.AfterInnerDispatch();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

   private:
    QtBackendCommon& backend_;
  };
  // True while a call into the sink is under way.
  bool Dispatching() const { return dispatching_ > 0; }

  // A box MessageBox shows, on the list CloseMessageBoxes works through for as long as it runs.
  class ShownBox {
   public:
    ShownBox(QtBackendCommon& backend, QDialog& box) : backend_(backend) { backend_.open_boxes_.emplace_back(&box); }
    ~ShownBox() { backend_.open_boxes_.pop_back(); }
    ShownBox(const ShownBox&) = delete;
    ShownBox& operator=(const ShownBox&) = delete;

   private:
    QtBackendCommon& backend_;
  };

 protected:
  // The peer of a control; nothing for the board or a control without one.
  virtual QtPeer* PeerOf(Handle control) const = 0;
  // The colour of the board beneath the controls.
  virtual void SetBoardColor(QColor color) = 0;
  // What the window system needs once the game has made its changes of one call.
  virtual void AfterDispatch() {}
  virtual void AfterInnerDispatch() {}
  // Stops every timer: for a backend about to go.
  void StopTimers() { timers_.clear(); }

 private:
  void OnCommitDataRequest(QSessionManager& manager);
  // The store of the score record, whose folder holds the guard's lock too.
  RegistryFile& RecordFile();

  std::map<int, std::unique_ptr<QTimer>> timers_;
  std::vector<QPointer<QDialog>> open_boxes_;  // outermost first
  QEventLoop* main_loop_ = nullptr;
  bool quit_requested_ = false;
  int dispatching_ = 0;
  bool trace_ticks_ = false;
  InstanceGuard guard_;
  std::unique_ptr<RegistryFile> registry_;
};

}  // namespace platform::qt
