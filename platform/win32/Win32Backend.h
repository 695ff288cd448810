// The Windows backend: the platform seam realised with the plain Windows API.
//
// The port's checklist (platform/Backend.h), as this backend realises it:
//  [x] Message loop: GetMessage until a flag says quit (a WM_QUIT would also close every box
//      shown afterwards); PeekMessage for what is pending; Sleep is the system's (Loop).
//  [x] Message box: the system's box, owned by the board, so the board and its controls take
//      no input; the application window is disabled by hand. Its dialog window is noted as it
//      is made (a CBT hook), so the program can end it (EndDialog) when it closes boxes. The board's timers tick in the
//      box's own loop, and the end-of-session query still reaches the application window.
//      Escape and the close button answer OK on an OK box. Not on Windows: a Yes/No box there
//      has neither, so Escape and its close button do nothing (Wine's box takes them as
//      Cancel, which answers No).
//  [x] Timers: the system's window timers on the board, which it coalesces when the program
//      is busy; an interval beyond the system's maximum (24.8 days) is not started (Loop).
//  [x] Peers: panels are child windows of the board drawn with GDI, each new one put on top of
//      its siblings and CreateWindowEx's failure reported; images and labels are painted by
//      their parent's window beneath its child windows; one bitmap per picture, stretched to an
//      image's size once, nearest pixel (Peers).
//  [x] Board window: a borderless popup over the primary monitor with the form's caption,
//      owned by a hidden application window that carries the taskbar entry and the title; the
//      system's topmost band on the same window.
//  [x] Screen: the primary monitor in logical pixels, device pixels x 96 / its DPI (the
//      per-monitor DPI where the system has the calls, looked up at run time, else the system
//      DPI: SystemInfo); a change of that scale lays every control out and draws it again. The
//      photograph copies the screen's device pixels; a copy that fails is a technical failure.
//  [x] System: GetTickCount, the processor type GetSystemInfo reports, the command line split
//      by the system and turned into UTF-8, the language of the system's user interface
//      (SystemInfo).
//  [x] Single-instance guard: a named mutex in the user's session whose handle stays open
//      until the process ends (SystemInfo).
//  [x] Registry: the current user's real registry; values read back with their own types
//      (Registry).
//  [x] Events: the close command to the board and to the taskbar entry, the end of the session
//      asked through the application window; presses, releases (the left one captured, through
//      the label's parent window, to the label it began on) and moves on labels, found by their
//      parent's window, the system's double-click message as a second press when the first was
//      on the same control; moves and double clicks on the board's own background; panels and
//      images take no pointer input.
#pragma once

#include <memory>

#include "platform/Backend.h"

namespace platform::win32 {

// Which of the system's DPI calls the backend uses: all the system has, or only the system DPI
// that every version has (as a system before the per-monitor calls would; tests stand for one).
enum class DpiCalls { AllTheSystemHas, SystemDpiOnly };

// Creates the hidden application window (it carries the taskbar entry) and the hidden board
// it owns. Returns nothing when the window classes or windows cannot be created.
std::unique_ptr<Backend> CreateBackend(DpiCalls calls = DpiCalls::AllTheSystemHas);

}  // namespace platform::win32
