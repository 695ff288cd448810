// The one seam between the game and an operating system: everything forms/ needs of a platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A control's peer, numbered by forms/. Handle 0 is always the board window.
using Handle = std::uint32_t;
constexpr Handle kBoardHandle = 0;

enum class PeerKind { Board, Panel, Image, Label };
enum class MouseButton { Left, Right, Middle };

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A picture: row-major pixels, 0x00RRGGBB. Shared, never copied per image. A backend may keep
// the pixels of its own photographs elsewhere (a display server) in a type of its own derived
// from this one; pixels is then empty.
struct Picture {
  virtual ~Picture() = default;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Why the screen could not be photographed, as the platform found it. The game words it for
// the player; a backend shows nothing for it and never ends the program over it.
struct PhotographFailure {
  enum class Reason {
    kNoArea,          // the area asked for is empty
    kNoRoute,         // nothing here offers the program a picture of the screen
    kDesktopRefused,  // the desktop (its compositor, its screenshot service) said no
    kPlayerRefused,   // the player said no when the desktop asked, now or before
    kTechnical,       // a way was there and broke (no answer in time, a picture that cannot be read)
  };
  // The desktop whose leave a photograph needs, so that the game can say how to give it:
  // none where any program may read the screen.
  enum class Desktop { kNone, kGnome, kKde, kOtherWayland };
  Reason reason = Reason::kTechnical;
  Desktop desktop = Desktop::kNone;
  // What happened, in the platform's own words (English): for the log, and what the game shows
  // of a technical failure, for which it has no words of its own.
  std::string detail;
};

// A photograph, or why there is none.
struct PhotographResult {
  std::shared_ptr<Picture> picture;  // set when the photograph was taken
  PhotographFailure failure;         // why not, when picture is empty
  explicit operator bool() const { return picture != nullptr; }
  static PhotographResult Taken(std::shared_ptr<Picture> picture) { return {std::move(picture), {}}; }
  static PhotographResult Failed(PhotographFailure::Reason reason, std::string detail = {}) {
    return {nullptr, {reason, PhotographFailure::Desktop::kNone, std::move(detail)}};
  }
};

// Colours are given as 0x00BBGGRR (the layout's colour notation), already resolved
// from system colours by forms/.
struct Font {
  std::string face;  // UTF-8
  int pixel_height = 12;
  std::uint32_t color = 0;
  int charset = 0;  // 128 = Shift-JIS
};

// Message box flags and answers, with their Windows values.
namespace mb {
constexpr unsigned kOk = 0x00;
constexpr unsigned kYesNo = 0x04;
constexpr unsigned kIconHand = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kIconInformation = 0x40;
constexpr int kIdNone = 0;  // no button: the program closed the box itself
constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
}  // namespace mb

// Processor types as the system reports them.
constexpr std::uint32_t kProcessorIntel386 = 386;
constexpr std::uint32_t kProcessorIntel486 = 486;
constexpr std::uint32_t kProcessorIntelPentium = 586;
constexpr std::uint32_t kProcessorAmdX8664 = 8664;

// Registry value types, with their Windows numbers.
namespace reg {
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kSz = 1;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
constexpr std::uint32_t kHkeyCurrentUser = 0x80000001u;
}  // namespace reg

struct RegistryValue {
  std::uint32_t type = reg::kNone;
  std::vector<std::uint8_t> data;  // a REG_DWORD is 4 bytes, little-endian
};

// A REG_DWORD holding number.
inline RegistryValue DwordValue(std::uint32_t number) {
  return {reg::kDword,
          {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
           static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

// The number a REG_DWORD holds; nothing for a value of another type or not exactly 4 bytes long.
inline std::optional<std::uint32_t> DwordOf(const RegistryValue& value) {
  if (value.type != reg::kDword || value.data.size() != 4) return std::nullopt;
  const auto& d = value.data;
  return static_cast<std::uint32_t>(d[0]) | static_cast<std::uint32_t>(d[1]) << 8 |
         static_cast<std::uint32_t>(d[2]) << 16 | static_cast<std::uint32_t>(d[3]) << 24;
}

// One opened key. Writes may be held until Commit (a file store replaces its file there).
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The value, or nothing when it is absent or cannot be read.
  virtual std::optional<RegistryValue> Read(std::string_view name) = 0;
  // False when the value cannot be set.
  virtual bool WriteDword(std::string_view name, std::uint32_t value) = 0;
  // Makes every write so far lasting. False when that fails; the old record then stands.
  virtual bool Commit() = 0;
};

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // path is relative to the root, without a leading backslash ("Software\\Telquarin\\...").
  // Returns nothing when the key is absent (and create is false) or cannot be opened.
  virtual std::unique_ptr<RegistryKey> OpenKey(std::uint32_t root, std::string_view path, bool create) = 0;
};

// What a backend reports back: forms/ implements it.
//
// Calls come only from the backend's message loop, from ProcessPendingMessages, or from the
// loop of an open message box. While a box is open a backend delivers timer ticks and the
// end-of-session query; pointer input and close requests that arrive meanwhile may be
// delivered too, and forms/ drops them. Sink calls never throw: forms/ catches everything at this
// boundary and reports it in the framework's error box, so a backend needs no error handling
// around them. A sink call may re-enter the backend (open a box, sleep, process messages).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void TimerTick(int timer) = 0;
  // Pointer input on a control, as it happens: a button pressed (left, right, middle; never the
  // wheel) and released, and moves. A press that is the second of a double click by the
  // platform's own measure (time and distance) says so. A release goes to the control its
  // press began on, wherever the pointer is by then. Coordinates are relative to the control,
  // in the game's units (outside its bounds when the pointer is). What a click is, forms/
  // decides from these.
  virtual void MouseDown(Handle control, MouseButton button, int x, int y, bool second_of_double) = 0;
  virtual void MouseUp(Handle control, MouseButton button, int x, int y) = 0;
  virtual void MouseMove(Handle control, int x, int y) = 0;
  // A double click on the board's own background (handle 0).
  virtual void DoubleClick(Handle control) = 0;
  // The window manager's or the system's close command to the board or the taskbar entry. The
  // sink decides and closes the board itself; the backend never closes it on its own.
  virtual void CloseRequest() = 0;
  // The desktop session is ending: true when the board has agreed to close. Delivered even
  // while a box is open; a backend that cannot ask lets the session end.
  virtual bool EndSessionQuery() = 0;
};

// The platform, as every backend realises it. A new port works through this checklist; the
// conformance suite (tests/conformance) checks each item on every backend that runs here.
//
//  [ ] Message loop: RunMessageLoop until QuitMessageLoop (also when quit came first, it then
//      returns at once); ProcessPendingMessages delivers what is pending, input included;
//      Sleep blocks and handles nothing.
//  [ ] Message box: modal over the board, answers IDOK / IDYES / IDNO; Escape and the window
//      manager's close, where the platform allows them, give the escape answer; timers tick
//      while it is open (what input reaches the sink then, forms/ drops); boxes still work
//      after the loop has been told to quit; CloseMessageBoxes takes open boxes off the screen
//      at once and lets their calls return.
//  [ ] Timers: one per id; setting restarts the period; interval 0, disabled, or an interval
//      beyond what the platform's timer can hold: no tick.
//  [ ] Peers: CreatePeer reports a window that cannot be made (false); a new peer starts hidden
//      and stacks above its earlier siblings; properties apply as they are set (forms/ already
//      sends a control's bounds once per dispatch); images stretch their picture to the nearest
//      pixel, show a picture of their own size pixel for pixel; labels draw their text over an
//      opaque background.
//  [ ] Board window (handle 0): ShowBoard covers the primary screen and comes to the front,
//      HideBoard takes it off the screen, the always-on-top band on and off without losing
//      the window, a title, a taskbar entry that can be hidden.
//  [ ] Screen: size in the game's units; Photograph of the top-left area, or why not (the
//      game tells the player and ends; the backend shows nothing and goes on).
//  [ ] System: tick count in milliseconds since boot, processor class, arguments as UTF-8, the
//      user's language.
//  [ ] Single-instance guard: one holder per name and score record of a user, gone with the process.
//  [ ] Registry: typed values kept as written; a key opened without create must exist.
//  [ ] Events to the sink as EventSink describes, pointer input only on visible labels and the
//      board: presses and releases as they come (a release to the control its press began
//      on), the platform's double-click measure on the second press; never a click of its own.
class Backend {
 public:
  virtual ~Backend() = default;
  void SetSink(EventSink* sink) { sink_ = sink; }
  EventSink* Sink() const { return sink_; }

  // --- Message loop ---
  // Runs until QuitMessageLoop has been called; returns at once if it was called before.
  virtual void RunMessageLoop() = 0;
  // Ends RunMessageLoop. Boxes shown later still wait for their answer.
  virtual void QuitMessageLoop() = 0;
  // Delivers every event already waiting (timer ticks that came due, input, close requests),
  // then returns without waiting for more. Inside a box it delivers only what a box lets through.
  virtual void ProcessPendingMessages() = 0;
  // Blocks for the time given and handles no messages meanwhile; what the game changed before
  // is on the screen first.
  virtual void Sleep(std::uint32_t milliseconds) = 0;

  // --- Modal message box ---
  // Owned by the board when it is visible: the program's windows take no input while it is
  // open, timers go on, and the end-of-session query still arrives. flags: the button set in
  // the low four bits (the game uses mb::kOk and mb::kYesNo), an icon in the next four.
  // Returns the button pressed (mb::kIdOk, kIdYes, kIdNo). Where the platform lets a box be
  // closed without a button (Escape, the window manager's close), that gives the escape
  // button's answer: kIdOk for OK, kIdNo for Yes/No.
  virtual int MessageBox(std::string_view text, std::string_view caption, unsigned flags) = 0;
  // Closes the boxes still open from the depth-th (0 = the outermost of those MessageBox is
  // showing) inward, as if each were answered: it leaves the screen now, and its MessageBox
  // returns as soon as control is back in that box's own loop, with any answer (forms/ takes
  // none from a box it closed). Boxes already closed, or not open at all, are left alone.
  virtual void CloseMessageBoxes(std::size_t depth) = 0;

  // --- Timers ---
  // One timer per id. Setting a timer restarts its period; an interval of 0, enabled false, or
  // an interval longer than the platform's timer can hold stops it. Ticks that come due while
  // the program is busy arrive once, not once per missed period.
  virtual void SetTimer(int timer, std::uint32_t interval_ms, bool enabled) = 0;

  // --- Control peers ---
  // Handle 0 is the board: it is made with the backend, and CreatePeer, SetPeerBounds,
  // SetPeerColor and SetPeerText accept it (the board covers the screen whatever bounds it is
  // given, and its text is its own caption, which a backend whose board shows the application
  // title may ignore). The board's visibility goes through ShowBoard and HideBoard only;
  // SetPeerVisible, SetPeerBevel, SetPeerFont and SetPeerPicture never receive handle 0.
  //
  // Creates the peer of control (numbered in order by forms/) inside parent's peer. It starts
  // hidden, stacks above its earlier siblings, and has the system's button-face colour. False
  // when the window cannot be made; forms/ then raises the framework error naming the control.
  virtual bool CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view name) = 0;
  // Bounds in the game's units, relative to the parent. forms/ sends them once per changed
  // control at the end of each call into the sink and before a box, a sleep, processing
  // messages, a photograph or a change of visibility: the backend applies them as they come.
  // An empty control is not shown.
  virtual void SetPeerBounds(Handle control, Rect bounds) = 0;
  virtual void SetPeerVisible(Handle control, bool visible) = 0;
  virtual void SetPeerColor(Handle control, std::uint32_t color) = 0;
  virtual void SetPeerBevel(Handle control, bool raised) = 0;  // panels: raised outer bevel, 1 px
  virtual void SetPeerText(Handle control, std::string_view utf8, bool centered) = 0;
  virtual void SetPeerFont(Handle control, const Font& font) = 0;
  // Images: the picture stretched to the image's bounds, nearest pixel; none shows the parent.
  virtual void SetPeerPicture(Handle control, std::shared_ptr<const Picture> picture) = 0;

  // --- The board window ---
  // Shows the board over the primary screen and brings it to the front (also when it is shown
  // already); hides it.
  virtual void ShowBoard() = 0;
  virtual void HideBoard() = 0;
  // The always-on-top band, on or off, for a shown or hidden board; the window stays the same.
  virtual void SetBoardTopmost(bool topmost) = 0;
  // The application window that carries the taskbar entry.
  virtual void SetTaskbarEntryVisible(bool visible) = 0;
  // The application's title, shown on its taskbar entry.
  virtual void SetTitle(std::string_view utf8) = 0;

  // --- Screen ---
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  // The screen's top-left width x height area as it looks now, once the boxes closed before
  // have left it. Where the backend's units are scaled (a desktop scale factor) the picture
  // holds the device pixels behind them and is larger than width x height. A failure, with its
  // reason, when width or height is 0 or less (kNoArea) or when no true picture can be had
  // (never a black or partial one); the backend shows no box for it and does not end the
  // program: what the player reads, and what follows, the game decides.
  virtual PhotographResult Photograph(int width, int height) = 0;

  // --- System ---
  virtual std::uint32_t TickCount() = 0;  // milliseconds since the system started, wrapping
  virtual std::uint32_t ProcessorType() = 0;
  virtual std::vector<std::string> Arguments() = 0;  // UTF-8; [0] is the program
  // The language the user reads, as its ISO 639 code in lower case, two letters where it has
  // them ("ja", "en"); empty when the system does not say. The game words its own notes by it.
  virtual std::string UserLanguage() = 0;

  // --- Single-instance guard ---
  // Checks and takes it in one step. False when another copy has it. It is gone when the
  // process ends, however it ends; ReleaseInstanceGuard gives it up as the program leaves (a
  // platform whose named objects live as long as a handle may keep the name until the end).
  virtual bool AcquireInstanceGuard(std::string_view name) = 0;
  virtual void ReleaseInstanceGuard() = 0;

  // --- The current user's registry, or what takes its place ---
  virtual RegistryStore& Registry() = 0;

 private:
  EventSink* sink_ = nullptr;
};

}  // namespace platform
