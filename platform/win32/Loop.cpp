// GetMessage and PeekMessage loops, the system's message box and its window timers.
#include "platform/win32/Loop.h"

#include <string>
#include <string_view>

#include "platform/win32/Text.h"

namespace platform::win32 {
namespace {

void Dispatch(MSG& message) {
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Id 0 means no timer to the system, so the game's timer n has the id n + 1.
UINT_PTR IdOfTimer(int timer) { return static_cast<UINT_PTR>(static_cast<unsigned>(timer)) + 1; }

}  // namespace

void MessageLoop::Run() {
  MSG message;
  while (!quit_requested_) {
    const BOOL result = GetMessageW(&message, nullptr, 0, 0);
    if (result == 0 || result == -1) break;  // WM_QUIT from outside, or a broken queue
    Dispatch(message);
  }
}

void MessageLoop::Quit(HWND wake) {
  quit_requested_ = true;
  // Wakes GetMessage; a real WM_QUIT would also close every message box shown afterwards.
  PostMessageW(wake, WM_NULL, 0, 0);
}

void MessageLoop::ProcessPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // leave it for the outer loop
      break;
    }
    Dispatch(message);
  }
}

namespace {
// The loop whose box is being made, for the hook that learns the box's window; one thread.
MessageLoop* box_being_made = nullptr;
HHOOK box_hook = nullptr;
}  // namespace

// The system's box is a dialog window (class #32770), the first the box's call creates.
LRESULT CALLBACK MessageLoop::NoteBoxWindow(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND && box_being_made != nullptr) {
    wchar_t name[16] = {};
    const HWND window = reinterpret_cast<HWND>(w);
    if (GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770") {
      box_being_made->boxes_.back() = window;
      box_being_made = nullptr;
    }
  }
  return CallNextHookEx(nullptr, code, w, l);
}

int MessageLoop::Box(HWND owner, HWND application, std::string_view text, std::string_view caption, unsigned flags) {
  const std::wstring wide_text = Widen(text);
  const std::wstring wide_caption = Widen(caption);
  if (boxes_.empty()) EnableWindow(application, FALSE);
  boxes_.push_back(nullptr);
  box_being_made = this;
  if (box_hook == nullptr) box_hook = SetWindowsHookExW(WH_CBT, NoteBoxWindow, nullptr, GetCurrentThreadId());
  int answer = MessageBoxW(owner, wide_text.c_str(), wide_caption.c_str(), flags);
  if (box_being_made == this) box_being_made = nullptr;
  boxes_.pop_back();
  if (boxes_.empty()) {
    if (box_hook != nullptr) UnhookWindowsHookEx(box_hook);
    box_hook = nullptr;
    EnableWindow(application, TRUE);
  }
  // A box closed without a button may say Cancel though it has none (Wine's boxes do, for
  // Escape and the close button alike): that is the escape button's answer.
  if (answer == IDCANCEL) {
    if ((flags & MB_TYPEMASK) == MB_OK) answer = IDOK;
    if ((flags & MB_TYPEMASK) == MB_YESNO) answer = IDNO;
  }
  return answer;
}

void MessageLoop::CloseBoxes(std::size_t depth) {
  for (std::size_t i = boxes_.size(); i-- > depth;)
    if (boxes_[i] != nullptr && IsWindow(boxes_[i])) EndDialog(boxes_[i], IDCANCEL);
}

void SetWindowTimer(HWND window, int timer, std::uint32_t interval_ms, bool enabled) {
  const UINT_PTR id = IdOfTimer(timer);
  // The system would shorten an interval beyond its maximum to 24.8 days; such a timer
  // never ticks in any game anyone plays, so it is simply not started.
  if (!enabled || interval_ms == 0 || interval_ms > USER_TIMER_MAXIMUM) {
    KillTimer(window, id);
    return;
  }
  SetTimer(window, id, interval_ms, nullptr);
}

int TimerOfId(WPARAM id) { return static_cast<int>(static_cast<unsigned>(id - 1)); }

}  // namespace platform::win32
