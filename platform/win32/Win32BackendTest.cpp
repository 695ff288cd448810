// Tests of the Windows backend against the real system calls: registry, guard, timers inside
// boxes, the loop's end, drawing as seen on the screen, mouse input and arguments.
// Run under Wine in a window session by tests/e2e/windows/run-backend-tests.sh.
#include "platform/win32/Win32Backend.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The seam has a method of this name; the Unicode macro would rename it.
#undef MessageBox

namespace {

using platform::Handle;
using platform::PeerKind;
using platform::Picture;
using platform::Rect;

// Shared failure count across every test: main turns it into the exit status, and TestDrawing
// compares it with its starting value to decide whether to save the screen photograph.
int failures = 0;

// Records a failure and keeps going, so one broken expectation does not hide the checks after it.
void Check(bool condition, const std::string& what) {
  if (!condition) {
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// Records what the backend reports and lets a case act on every tick.
struct RecordingSink : platform::EventSink {
  // Timer ids in arrival order; each stage clears it first so that TicksOf counts only that
  // stage's ticks.
  std::vector<int> ticks;
  std::vector<std::string> events;
  std::function<void(int)> on_tick;
  std::function<void()> on_close;

  // The tick is recorded before on_tick runs, so a callback that asks TicksOf already sees the
  // current tick: on_tick's "TicksOf(1) == 5" is true on exactly the fifth tick.
  void TimerTick(int timer) override {
    ticks.push_back(timer);
    if (on_tick) on_tick(timer);
  }
  void MouseDown(Handle control, platform::MouseButton button, int x, int y) override {
    // Any button other than Left or Right is reported as "middle".
    const char* name = button == platform::MouseButton::Left    ? "left"
                       : button == platform::MouseButton::Right ? "right"
                                                                : "middle";
    // Produces entries such as "down 7 left 10,5": the peer handle, the button, then the
    // coordinates the backend reports.
    events.push_back("down " + std::to_string(control) + " " + name + " " + std::to_string(x) +
                     "," + std::to_string(y));
  }
  // Coordinates are dropped and a repeat of the last entry is skipped, so a burst of moves over
  // one control reads as a single "move <handle>".
  void MouseMove(Handle control, int, int) override {
    const std::string event = "move " + std::to_string(control);
    if (events.empty() || events.back() != event) events.push_back(event);
  }
  void Click(Handle control) override { events.push_back("click " + std::to_string(control)); }
  void DoubleClick(Handle control) override {
    events.push_back("double " + std::to_string(control));
  }
  void CloseRequest() override {
    events.push_back("close");
    if (on_close) on_close();
  }
  // Returns whatever the test set in agree_to_end_session, which lets one case grant the end of
  // the session and the next refuse it.
  bool EndSessionQuery() override {
    events.push_back("end of session");
    return agree_to_end_session;
  }
  bool agree_to_end_session = true;

  int TicksOf(int timer) const {
    int count = 0;
    for (int tick : ticks) count += tick == timer;
    return count;
  }
};

// The first window of this thread that matches.
template <typename Match>
HWND FindThreadWindow(Match match) {
  // Carries both the predicate and the result through the LPARAM, because the callback is a
  // captureless lambda converted to a plain function pointer.
  struct Search {
    Match* match;
    HWND found;
  } search{&match, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        // Returning TRUE continues the enumeration; returning FALSE on the first match stops it,
        // and found stays nullptr if nothing matches.
        if (!(*s->match)(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ClassOf(HWND window) {
  // The zeroed buffer makes a failed call yield an empty name; names longer than 63 characters are
  // cut off.
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The open message box of this thread with the given caption.
HWND FindBox(const wchar_t* caption) {
  return FindThreadWindow([caption](HWND window) {
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    // Message boxes use the system dialog class "#32770"; the caption must match exactly within
    // the 128-character buffer, and only a visible box counts.
    return ClassOf(window) == L"#32770" && std::wcscmp(text, caption) == 0 && IsWindowVisible(window);
  });
}

HWND FindOwnWindow(const wchar_t* class_name) {
  // Matches on class alone and takes the first window enumerated.
  return FindThreadWindow([class_name](HWND window) { return ClassOf(window) == class_name; });
}

// --- Registry -------------------------------------------------------------------------------

void TestRegistry(platform::Backend& backend) {
  // Several levels deep, so that creating the key must also create its missing parents.
  constexpr char kPath[] = "Software\\VortraneBackendTest\\Nested\\Key";
  auto& store = backend.Registry();
  // Relies on the key being absent, which the RegDeleteTreeW at the end of this test restores for
  // the next run.
  Check(store.OpenKey(platform::reg::kHkeyCurrentUser, kPath, false) == nullptr,
        "an absent key does not open without create");

  auto key = store.OpenKey(platform::reg::kHkeyCurrentUser, kPath, true);
  Check(key != nullptr, "create makes the key and its missing parents");
  if (key == nullptr) return;
  // Stored little-endian, so it reads back as the bytes 78 56 34 12 in the table below.
  Check(key->WriteDword("Kachi", 0x12345678u), "a REG_DWORD can be written");
  Check(key->WriteDword("Make", 0xFFFFFFFFu), "a negative number can be written");
  Check(key->Commit(), "commit succeeds");

  // Values a test seeds the way a user's editing would, with other types.
  HKEY raw = nullptr;
  // Goes straight to the system API, not the backend, to store values of types other than
  // REG_DWORD.
  RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VortraneBackendTest\\Nested\\Key", 0,
                KEY_ALL_ACCESS, &raw);
  const wchar_t one[] = L"1";  // with its terminator exactly 4 bytes, the size of a DWORD
  // The REG_SZ and REG_BINARY values are the same length as a DWORD, and the binary one equals the
  // DWORD 1, so a matching type in the table shows the reader keeps the stored type rather than
  // guessing it from the size.
  RegSetValueExW(raw, L"Rensho", 0, REG_SZ, reinterpret_cast<const BYTE*>(one), sizeof(one));
  const BYTE four[4] = {1, 0, 0, 0};
  RegSetValueExW(raw, L"Renpai", 0, REG_BINARY, four, 4);
  RegCloseKey(raw);

  auto reopened = store.OpenKey(platform::reg::kHkeyCurrentUser, kPath, false);
  Check(reopened != nullptr, "an existing key opens without create");
  if (reopened == nullptr) return;
  struct Expected {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  const Expected table[] = {
      {"Kachi", platform::reg::kDword, {0x78, 0x56, 0x34, 0x12}},
      {"Make", platform::reg::kDword, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Rensho", platform::reg::kSz, {'1', 0, 0, 0}},
      {"Renpai", platform::reg::kBinary, {1, 0, 0, 0}},
  };
  for (const Expected& expected : table) {
    const auto value = reopened->Read(expected.name);
    Check(value.has_value(), std::string(expected.name) + " can be read");
    // Skips the type and byte checks for a value that could not be read; the failure is already
    // counted.
    if (!value) continue;
    Check(value->type == expected.type,
          std::string(expected.name) + " keeps its type, got " + std::to_string(value->type));
    Check(value->data == expected.data, std::string(expected.name) + " keeps its bytes");
  }
  Check(!reopened->Read("Chimidoro").has_value(), "an absent value reads as nothing");
  // Removes the whole test root, Nested and Key included.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VortraneBackendTest");
}

// --- Instance guard -------------------------------------------------------------------------

void TestInstanceGuard(platform::Backend& backend) {
  Check(backend.AcquireInstanceGuard("VT backend test mutex"), "the first guard is taken");
  // A second backend in the same process must be refused the same name, so the guard is shared by
  // name, not held per backend object.
  auto other = platform::win32::CreateBackend();
  Check(other != nullptr && !other->AcquireInstanceGuard("VT backend test mutex"),
        "a second taker of the same name is refused");
  backend.ReleaseInstanceGuard();
}

// --- Timers, boxes and the loop -------------------------------------------------------------

void TestTimersAndBoxes(platform::Backend& backend, RecordingSink& sink) {
  // Both windows belong to this thread, so the thread-window search finds them by their class.
  const HWND board = FindOwnWindow(L"VortraneBoard");
  const HWND application = FindOwnWindow(L"VortraneApplication");
  Check(board != nullptr && application != nullptr, "the board and application windows exist");
  Check(GetWindow(board, GW_OWNER) == application, "the application window owns the board");

  // Timer 1 closes the box after five ticks; the others must stay silent meanwhile.
  struct Case {
    const char* what;
    std::uint32_t interval;
    bool enabled;
  };
  // Timers 10, 11 and 12 each take one of these cases in order and must produce no ticks while
  // timer 1 runs.
  const Case silent[] = {
      {"interval 0", 0, true},
      {"disabled", 20, false},
      {"an interval beyond the system's maximum", 0xFFFFFF00u, true},
  };
  sink.ticks.clear();
  bool owner_disabled = false;
  bool application_disabled = false;
  // Runs inside the box's own message loop. On timer 1's fifth tick it records the ownership and
  // enabled state of both windows, then answers No.
  sink.on_tick = [&](int timer) {
    if (timer != 1 || sink.TicksOf(1) != 5) return;
    const HWND box = FindBox(L"ヘタレ");
    Check(box != nullptr, "the box is open while the timer ticks");
    if (box == nullptr) return;
    owner_disabled = GetWindow(box, GW_OWNER) == board && !IsWindowEnabled(board);
    application_disabled = !IsWindowEnabled(application);
    // The answer is posted, not sent, so the box handles it in its own loop after this tick
    // returns.
    PostMessageW(box, WM_COMMAND, IDNO, 0);
  };
  backend.SetTimer(1, 20, true);
  for (int i = 0; i < 3; ++i) backend.SetTimer(10 + i, silent[i].interval, silent[i].enabled);
  // Blocks until the box is answered; only the tick callback above answers it.
  const int answer = backend.MessageBox("リタイアしますか？", "ヘタレ", 0x24);
  Check(answer == platform::mb::kIdNo, "the box returns the button pressed");
  // At least five, since timer 1 can tick again between the posted answer and the box closing.
  Check(sink.TicksOf(1) >= 5, "timer ticks arrive while a box is open");
  Check(owner_disabled, "the box is owned by the board, which is disabled meanwhile");
  Check(application_disabled, "the application window is disabled while a box is open");
  Check(IsWindowEnabled(board) && IsWindowEnabled(application), "both are enabled again after");
  for (int i = 0; i < 3; ++i) {
    Check(sink.TicksOf(10 + i) == 0, std::string("no tick with ") + silent[i].what);
  }

  // The loop ends when the game says so, from inside a tick.
  sink.ticks.clear();
  sink.on_tick = [&](int timer) {
    // Quitting on the third tick must make RunMessageLoop return before a fourth tick is recorded,
    // which is what the exact count of 3 checks.
    if (timer == 1 && sink.TicksOf(1) == 3) backend.QuitMessageLoop();
  };
  backend.RunMessageLoop();
  Check(sink.TicksOf(1) == 3, "the loop returns once it is told to end");

  // After the end, a box still waits for its answer (a pending WM_QUIT would close it).
  sink.ticks.clear();
  sink.on_tick = [&](int timer) {
    if (timer != 1 || sink.TicksOf(1) != 3) return;
    if (const HWND box = FindBox(L"良い子の皆様へ")) PostMessageW(box, WM_COMMAND, IDOK, 0);
  };
  const int ok = backend.MessageBox("危険ですから、まねしないようにしてください。",
                                    "良い子の皆様へ", 0x10);
  // Three or more ticks before the OK shows that the box stayed open past the loop's end.
  Check(ok == platform::mb::kIdOk && sink.TicksOf(1) >= 3,
        "a box shown after the loop has ended stays until answered");
  backend.ProcessPendingMessages();

  // The callback is cleared before timer 1 is switched off, so any tick still queued does nothing.
  sink.on_tick = nullptr;
  backend.SetTimer(1, 0, false);
  backend.ProcessPendingMessages();

  // The end of the session asks the game, whose answer decides.
  for (const bool agree : {true, false}) {
    sink.events.clear();
    sink.agree_to_end_session = agree;
    // SendMessageW returns the window procedure's result synchronously; non-zero grants the end of
    // the session. The event list must hold exactly one query.
    const LRESULT granted = SendMessageW(application, WM_QUERYENDSESSION, 0, 0);
    Check(sink.events == std::vector<std::string>{"end of session"} && (granted != 0) == agree,
          std::string("the end of the session is ") + (agree ? "granted" : "refused"));
  }

  backend.SetTitle("Nembrolix SS");
  wchar_t title[64] = {};
  GetWindowTextW(application, title, 64);
  Check(std::wcscmp(title, L"Nembrolix SS") == 0, "the title is the application window's text");
  // The taskbar entry is tied to the application window, so its visibility is the thing observed.
  backend.SetTaskbarEntryVisible(false);
  Check(!IsWindowVisible(application), "hiding the taskbar entry hides the application window");
  backend.SetTaskbarEntryVisible(true);
  Check(IsWindowVisible(application), "showing it shows the application window");
}

// --- Drawing --------------------------------------------------------------------------------

std::uint32_t PixelAt(const Picture& picture, int x, int y) {
  // Row-major: pixel (x, y) sits at y * width + x, computed in size_t.
  return picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
}

std::string Hex(std::uint32_t value) {
  char text[16];
  // Pads to six digits; larger values print more.
  std::snprintf(text, sizeof(text), "%06X", static_cast<unsigned>(value));
  return text;
}

// GetSysColor returns 0x00BBGGRR, so the channels are swapped to match the photograph's
// 0x00RRGGBB.
std::uint32_t SystemRgb(int index) {  // a system colour as 0x00RRGGBB
  const COLORREF color = GetSysColor(index);
  return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}

// Keeps the photograph for a look when a drawing check fails (a PPM needs no library).
void SavePicture(const Picture& picture, const char* path) {
  // If the file cannot be opened, nothing is saved and nothing is reported.
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return;
  // Binary PPM: a "P6" header with width, height and maximum 255, then three bytes per pixel.
  std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
  for (std::uint32_t pixel : picture.pixels) {
    // Each cast keeps the low eight bits of its shift, so 0x00FF8000 becomes FF, 80, 00.
    const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                  static_cast<unsigned char>(pixel >> 8),
                                  static_cast<unsigned char>(pixel)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

void WaitForScreen(platform::Backend& backend) {
  // Ten rounds of pumping plus a 50 ms sleep, about half a second, give the system time to paint
  // and to deliver injected input to the sink.
  for (int i = 0; i < 10; ++i) {
    backend.ProcessPendingMessages();
    Sleep(50);
  }
}

void TestDrawing(platform::Backend& backend) {
  const int failures_before = failures;
  // Colours are given as 0x00BBGGRR and read back from the screen as 0x00RRGGBB.
  enum : Handle { kLower = 1, kUpper, kHidden, kImageHolder, kSameSize, kStretched, kLabel, kShrunk };
  // The board is created as its own parent.
  backend.CreatePeer(platform::kBoardHandle, PeerKind::Board, platform::kBoardHandle, "Form1");
  backend.SetPeerColor(platform::kBoardHandle, 0x000000);
  backend.CreatePeer(kLower, PeerKind::Panel, platform::kBoardHandle, "Lower");
  backend.SetPeerColor(kLower, 0x0000FF);  // red
  // Rect is {left, top, width, height}: Lower covers 10..109 by 10..69, and Upper covers 60..159
  // by 40..99. They overlap at (80, 60), where the later Upper must win.
  backend.SetPeerBounds(kLower, Rect{10, 10, 100, 60});
  backend.CreatePeer(kUpper, PeerKind::Panel, platform::kBoardHandle, "Upper");
  backend.SetPeerColor(kUpper, 0xFF0000);  // blue
  backend.SetPeerBevel(kUpper, true);
  backend.SetPeerBounds(kUpper, Rect{60, 40, 100, 60});
  // Hidden covers 0..299 in both directions but is left out of the SetPeerVisible list below, so
  // none of its green may appear in any check.
  backend.CreatePeer(kHidden, PeerKind::Panel, platform::kBoardHandle, "Hidden");
  backend.SetPeerColor(kHidden, 0x00FF00);
  backend.SetPeerBounds(kHidden, Rect{0, 0, 300, 300});

  // No colour is set on the holder, which is why the table expects the system button face around
  // its images.
  backend.CreatePeer(kImageHolder, PeerKind::Panel, platform::kBoardHandle, "Holder");
  backend.SetPeerBounds(kImageHolder, Rect{200, 10, 100, 60});
  // Left half orange, right half azure; shown at half its size, as the game shrinks photos.
  auto picture = std::make_shared<Picture>();
  picture->width = 160;
  picture->height = 80;
  for (int y = 0; y < 80; ++y) {
    // Picture pixels are 0x00RRGGBB, unlike the peer colours. The 160x80 picture fills an 80x40
    // image at holder offset (0, 20), which is screen 200..279 by 30..69.
    for (int x = 0; x < 160; ++x) picture->pixels.push_back(x < 80 ? 0x00FF8000 : 0x000080FF);
  }
  auto exact = std::make_shared<Picture>();
  exact->width = 3;
  exact->height = 2;
  // Placed at the holder's origin, screen 200..202 by 10..11: (201, 10) must show the second pixel
  // 0x405060, and (202, 11) the sixth, 0x010203.
  exact->pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
  backend.CreatePeer(kSameSize, PeerKind::Image, kImageHolder, "Exact");
  backend.SetPeerBounds(kSameSize, Rect{0, 0, 3, 2});
  backend.SetPeerPicture(kSameSize, exact);
  backend.CreatePeer(kStretched, PeerKind::Image, kImageHolder, "Stretched");
  backend.SetPeerBounds(kStretched, Rect{0, 20, 80, 40});
  backend.SetPeerPicture(kStretched, picture);

  // No two pixels alike, shrunk: each pixel shown must be one of the picture's, taken within
  // a step of (x * W / w, y * H / h), never a blend of several.
  auto unique = std::make_shared<Picture>();
  // 97x61 does not divide evenly into 40x20, so the shrink steps are uneven, about 2.4 columns and
  // 3.05 rows.
  unique->width = 97;
  unique->height = 61;
  for (int y = 0; y < unique->height; ++y)
    for (int x = 0; x < unique->width; ++x)
      unique->pixels.push_back(static_cast<std::uint32_t>(x << 16 | y << 8 | ((x * 7 + y * 3) & 0xFF)));
  const Rect shrunk{420, 100, 40, 20};
  backend.CreatePeer(kShrunk, PeerKind::Image, platform::kBoardHandle, "Shrunk");
  backend.SetPeerBounds(kShrunk, shrunk);
  backend.SetPeerPicture(kShrunk, unique);

  backend.CreatePeer(kLabel, PeerKind::Label, platform::kBoardHandle, "Label");
  backend.SetPeerBounds(kLabel, Rect{320, 10, 81, 12});
  backend.SetPeerColor(kLabel, 0x808080);
  backend.SetPeerFont(kLabel, platform::Font{"ＭＳ Ｐゴシック", 12, 0x0000FF, 128});
  backend.SetPeerText(kLabel, "リタイア", true);

  // Hidden is left out on purpose.
  for (Handle peer : {kLower, kUpper, kImageHolder, kSameSize, kStretched, kLabel, kShrunk}) {
    backend.SetPeerVisible(peer, true);
  }
  backend.ShowBoard();
  WaitForScreen(backend);

  // The screen width is asked for and checked, so the table's coordinates are screen positions.
  const auto shot = backend.Photograph(backend.ScreenWidth(), backend.ScreenHeight());
  Check(shot != nullptr, "the screen can be photographed");
  if (shot == nullptr) return;
  Check(shot->width == backend.ScreenWidth(), "the photograph has the width asked for");
  struct Expected {
    const char* what;
    int x, y;
    std::uint32_t rgb;
  };
  // (60, 40) is Upper's top-left corner and (159, 99) its bottom-right, 60+100-1 by 40+60-1.
  const Expected table[] = {
      {"the board is black", 500, 300, 0x000000},
      {"the lower panel shows its colour", 20, 20, 0xFF0000},
      {"a later sibling covers an earlier one", 80, 60, 0x0000FF},
      {"the raised bevel is light at the top left", 60, 40, SystemRgb(COLOR_BTNHIGHLIGHT)},
      {"the raised bevel is dark at the bottom right", 159, 99, SystemRgb(COLOR_BTNSHADOW)},
      {"a picture of the image's size shows pixel for pixel", 201, 10, 0x405060},
      {"... in every row", 202, 11, 0x010203},
      {"a shrunk picture fills the image (left)", 205, 40, 0xFF8000},
      {"a shrunk picture fills the image (right)", 275, 65, 0x0080FF},
      {"an image's panel shows around it", 290, 65, SystemRgb(COLOR_BTNFACE)},
      {"a label's background is opaque", 321, 11, 0x808080},
  };
  for (const Expected& expected : table) {
    const std::uint32_t got = PixelAt(*shot, expected.x, expected.y);
    Check(got == expected.rgb, std::string(expected.what) + ": expected " + Hex(expected.rgb) +
                                   ", got " + Hex(got));
  }
  // Glyphs may be smoothed into the background: count clearly red pixels.
  int text_pixels = 0;
  // Scans exactly the label's bounds: columns 320..400 and rows 10..21.
  for (int y = 10; y < 22; ++y) {
    for (int x = 320; x < 401; ++x) {
      const std::uint32_t pixel = PixelAt(*shot, x, y);
      // A strong red channel with a weak green one; the grey background 0x808080 fails the red
      // test, so only glyph pixels are counted.
      text_pixels += (pixel >> 16 & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) < 0x60;
    }
  }
  Check(text_pixels > 20, "the label's text is drawn in its colour, red pixels: " +
                              std::to_string(text_pixels));
  int blended = 0;
  for (int y = 0; y < shrunk.height; ++y) {
    for (int x = 0; x < shrunk.width; ++x) {
      const std::uint32_t pixel = PixelAt(*shot, shrunk.left + x, shrunk.top + y);
      const int column = static_cast<int>(pixel >> 16), row = static_cast<int>(pixel >> 8 & 0xFF);
      // Needs the exact stored value, low byte included, so a blended pixel fails even if its red
      // and green happen to name a real position.
      const bool from_picture = column < unique->width && row < unique->height &&
                                PixelAt(*unique, column, row) == pixel;
      // Systems pick the pixel for a step differently; it lies within the step.
      const bool nearby =
          std::abs(column - x * unique->width / shrunk.width) <= (unique->width + shrunk.width - 1) / shrunk.width &&
          std::abs(row - y * unique->height / shrunk.height) <= (unique->height + shrunk.height - 1) / shrunk.height;
      blended += !(from_picture && nearby);
    }
  }
  Check(blended == 0, "a shrunk picture shows its nearest pixels; others: " + std::to_string(blended));
  // The photograph is saved only if a check in this function failed, as backend-drawing.ppm in the
  // working directory.
  if (failures > failures_before) SavePicture(*shot, "backend-drawing.ppm");

  // Mouse input as the system delivers it: labels report presses, clicks and moves; the
  // board's background reports moves and double-clicks; panels report nothing.
  auto& sink = static_cast<RecordingSink&>(*backend.Sink());
  struct Step {
    const char* what;
    int x, y;
    std::vector<DWORD> buttons;  // mouse input sent once the pointer is there
    std::vector<std::string> arrival;  // what moving there reports (unchecked when staying)
    std::vector<std::string> events;   // what the buttons report
  };
  const DWORD left_down = MOUSEEVENTF_LEFTDOWN, left_up = MOUSEEVENTF_LEFTUP;
  // The label is handle 7 at (320, 10), so a press at (330, 15) reports 10,5. In these strings the
  // board's background reports as handle 0, and a double-click there reports only "double 0".
  const Step steps[] = {
      {"a left click on a label", 330, 15, {left_down, left_up}, {"move 7"},
       {"down 7 left 10,5", "click 7"}},
      {"a right press on a label", 330, 15, {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}, {},
       {"down 7 right 10,5"}},
      {"a click on a panel", 20, 20, {left_down, left_up}, {}, {}},
      {"a double-click on the background", 600, 400, {left_down, left_up, left_down, left_up},
       {"move 0"}, {"double 0"}},
  };
  const auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    for (const auto& item : list) text += item + "; ";
    return text;
  };
  for (const Step& step : steps) {
    sink.events.clear();
    SetCursorPos(step.x, step.y);
    WaitForScreen(backend);
    // The step is not the first and sits where the previous one did. The pointer does not move, so
    // no move is expected and the arrival list is not checked.
    const bool stayed = &step != steps && step.x == (&step - 1)->x && step.y == (&step - 1)->y;
    Check(stayed || sink.events == step.arrival,
          std::string(step.what) + ", moving there: got " + joined(sink.events));
    sink.events.clear();
    // Value-initialised INPUTs have zero offsets and no move flag, so each button event happens
    // where SetCursorPos left the pointer.
    std::vector<INPUT> inputs(step.buttons.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      inputs[i].type = INPUT_MOUSE;
      inputs[i].mi.dwFlags = step.buttons[i];
    }
    if (!inputs.empty()) {
      // SendInput queues the events in the system's input stream; they reach the backend only
      // while messages are pumped, which is why WaitForScreen follows.
      SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
    WaitForScreen(backend);
    Check(sink.events == step.events, std::string(step.what) + ": got " + joined(sink.events));
  }

  // The system's close command goes to the game, which decides; the board stays.
  sink.events.clear();
  // Sent synchronously to the board, so the sink has recorded its request by the time the call
  // returns.
  SendMessageW(FindOwnWindow(L"VortraneBoard"), WM_CLOSE, 0, 0);
  Check(sink.events == std::vector<std::string>{"close"}, "a close command asks the game");
  Check(IsWindowVisible(FindOwnWindow(L"VortraneBoard")), "the board stays until the game acts");

  // Only the way in is checked: Wine keeps an owned popup in the band while its owner is the
  // next window down, which is all there is in a test session.
  backend.SetBoardTopmost(true);
  const HWND board = FindOwnWindow(L"VortraneBoard");
  // Read from the extended style, not from the z-order.
  Check((GetWindowLongW(board, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "topmost on");
  backend.SetBoardTopmost(false);
  backend.HideBoard();
  Check(!IsWindowVisible(board), "the board hides");
}

void TestArguments(platform::Backend& backend, const std::vector<std::string>& expected) {
  const auto arguments = backend.Arguments();
  // arguments[0] is the program itself, hence the one extra entry.
  Check(arguments.size() == expected.size() + 1, "every argument arrives, and the program");
  // Stops at the shorter of the two lists, so a missing argument costs only the size check above.
  for (std::size_t i = 0; i < expected.size() && i + 1 < arguments.size(); ++i) {
    Check(arguments[i + 1] == expected[i], "argument " + std::to_string(i + 1) +
                                               " is UTF-8: got " + arguments[i + 1]);
  }
}

}  // namespace

int main() {
  auto backend = platform::win32::CreateBackend();
  if (backend == nullptr) {
    std::printf("FAILED: the backend cannot be created\n");
    return 1;
  }
  RecordingSink sink;
  // The sink must be set before the tests, since the backend reports ticks, input and close
  // requests into it, and TestDrawing reads it back through Sink().
  backend->SetSink(&sink);
  TestArguments(*backend, {"-Tovik", "200", "日本語 と空白"});
  TestRegistry(*backend);
  TestInstanceGuard(*backend);
  TestTimersAndBoxes(*backend, sink);
  TestDrawing(*backend);
  std::printf("%s: %d failure(s)\n", failures == 0 ? "PASSED" : "FAILED", failures);
  // A non-zero exit status tells the calling script that at least one check failed.
  return failures == 0 ? 0 : 1;
}
