// Hands for checks that drive a Qt backend: the event loop run for a while, and the message
// boxes the backend opens found and answered from inside their own loops, as a player would.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace qt_test {

// Lets Qt deliver events (timers, the window system's input) until condition holds or
// timeout_ms have passed; false on timeout.
bool PumpUntil(const std::function<bool()>& condition, int timeout_ms = 3000);
void Pump(int milliseconds);

// The message box open now: the application's modal box, or, with a board, one drawn on it
// (the Wayland backend draws its boxes on the board while the board shows). Nothing if none.
QMessageBox* OpenBox(const QWidget* board = nullptr);

// The box's buttons by their standard names ("Yes", "No", "OK"; others by their text), in the
// order a player reads them: Yes, then No, then the rest.
std::vector<std::string> ButtonNames(const QMessageBox& box);
// Clicks the box's standard button, as the mouse would; false where the box has none.
bool Click(QMessageBox& box, QMessageBox::StandardButton button);
// The Escape key, as the keyboard sends it.
void PressEscape(QMessageBox& box);

// Watches for message boxes as they open and hands each one, once, to a handler that runs
// inside the box's own loop. A box is handed to one watch only. A box that opens while the
// handler runs (it may run loops of its own) waits until the handler has returned.
class BoxWatch : public QObject {
 public:
  struct Options {
    // Where boxes are drawn besides their own windows (see OpenBox); asked at every look.
    std::function<const QWidget*()> board;
    // How long a box stays open before it is handed over, as a player takes time to read it.
    int wait_ms = 0;
    // Hands over one box, then stops.
    bool once = false;
  };
  using Handler = std::function<void(QMessageBox& box)>;

  BoxWatch(Handler handler, Options options);

 private:
  void Look();

  Handler handler_;
  Options options_;
  QTimer poll_;
  bool handling_ = false;
  const QMessageBox* waiting_for_ = nullptr;
  std::chrono::steady_clock::time_point first_seen_;
};

// Hands the next box that opens to handler once it has been open for wait_ms; the watch goes
// away by itself once it has.
void WhenNextBoxOpens(BoxWatch::Handler handler, int wait_ms = 0, std::function<const QWidget*()> board = {});

}  // namespace qt_test
