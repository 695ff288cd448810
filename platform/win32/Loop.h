// The message loop, the timers and the message boxes: how the backend waits on the system.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::win32 {

// The loop ends on a flag, not on WM_QUIT: boxes shown after the end still show.
class MessageLoop {
 public:
  // Runs until Quit; returns at once when Quit came first.
  void Run();
  // Ends Run, waking it through wake, a window of the program.
  void Quit(HWND wake);
  // Handles every message already waiting, then returns.
  static void ProcessPending();
  // A box owned by owner, which it disables with its controls; application is disabled by
  // hand so its taskbar button cannot close the game under an open box. Returns the button
  // pressed; a box closed without one gives the escape button's answer.
  int Box(HWND owner, HWND application, std::string_view text, std::string_view caption, unsigned flags);
  // Ends the boxes Box is showing from the depth-th (0 = the outermost) inward: each hides at
  // once and its Box call returns when control is back in its own loop.
  void CloseBoxes(std::size_t depth);

 private:
  static LRESULT CALLBACK NoteBoxWindow(int code, WPARAM w, LPARAM l);
  bool quit_requested_ = false;
  std::vector<HWND> boxes_;  // the box windows Box is showing, outermost first; null until made
};

// Timers run on a window through the system's timers, so they keep ticking inside a box.
// Interval 0, disabled, or beyond the system's maximum: the timer stops.
void SetWindowTimer(HWND window, int timer, std::uint32_t interval_ms, bool enabled);
// The game's timer behind the id of a WM_TIMER.
int TimerOfId(WPARAM id);

}  // namespace platform::win32
