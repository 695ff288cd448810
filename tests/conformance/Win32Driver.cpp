// The conformance suite's hands on Windows: the system's own queue and real time, boxes found
// among the thread's windows and answered as a player would, pointer input through the system.
// Runs under Wine on a virtual X screen (held up for the cases by tests/e2e/held_desktop.sh), at the system
// DPI of its prefix. A few checks of what only Windows has (registry types, window ownership,
// the caption, a change of scale, systems without the per-monitor DPI calls) follow the driver.
#include "platform/win32/Text.h"
#include "platform/win32/Win32Backend.h"
#include "tests/conformance/Driver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <utility>

// The seam has a method of this name; the Unicode macro would rename it.
#undef MessageBox

namespace conformance {
namespace {

namespace mb = platform::mb;

constexpr wchar_t kBoardClass[] = L"VortraneBoard";
constexpr wchar_t kApplicationClass[] = L"VortraneApplication";
constexpr wchar_t kBoxClass[] = L"#32770";
// How often the thread's windows are searched for a new box.
constexpr UINT kBoxPollMs = 25;
// A box that an answer did not close by then gets its last button (and is marked unplanned).
constexpr ULONGLONG kBoxAnswerGraceMs = 2000;
// How long a box left to the program may stay on the screen.
constexpr ULONGLONG kLeaveGraceMs = 3000;

using platform::win32::Widen;
std::string Narrow(const std::wstring& wide) { return platform::win32::Narrow(wide.c_str()); }

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The top-level windows of this thread, in the system's order (front to back).
std::vector<HWND> ThreadWindows() {
  std::vector<HWND> windows;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND ThreadWindowOfClass(const wchar_t* class_name) {
  for (HWND window : ThreadWindows())
    if (ClassOf(window) == class_name) return window;
  return nullptr;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// The system DPI, as a per-monitor aware thread sees it; Wine has one DPI for every monitor.
int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// Device pixels of a length in the game's units at dpi: the first device pixel of that unit.
int DeviceCeiling(int units, int dpi) {
  const long long scaled = static_cast<long long>(units) * dpi;
  return static_cast<int>(scaled >= 0 ? (scaled + 95) / 96 : scaled / 96);
}

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

// The box as the player reads it: the caption, the text of its static control, and its
// buttons from left to right.
SeenBox Describe(HWND box) {
  SeenBox seen;
  seen.caption = Narrow(TextOf(box));
  std::vector<std::pair<LONG, int>> buttons;  // left edge, id
  for (HWND child : ChildWindows(box)) {
    const std::wstring kind = ClassOf(child);
    if (lstrcmpiW(kind.c_str(), L"Static") == 0 && seen.text.empty()) {
      seen.text = Narrow(TextOf(child));  // the icon's static control has no text
    } else if (lstrcmpiW(kind.c_str(), L"Button") == 0 && IsWindowVisible(child)) {
      RECT rect;
      GetWindowRect(child, &rect);
      buttons.emplace_back(rect.left, GetDlgCtrlID(child));
    }
  }
  std::sort(buttons.begin(), buttons.end());
  for (const auto& [left, id] : buttons) seen.buttons.push_back(ButtonName(id));
  return seen;
}

class Win32Driver;
Win32Driver* the_driver = nullptr;

class Win32Driver final : public Driver {
 public:
  Win32Driver() {
    the_driver = this;
    // A thread timer: it ticks inside every box's own loop, where the boxes are answered.
    poll_timer_ = ::SetTimer(nullptr, 0, kBoxPollMs, &Win32Driver::PollTimer);
  }
  ~Win32Driver() override {
    KillTimer(nullptr, poll_timer_);
    StopRefusing();
    backend_.reset();
    the_driver = nullptr;
  }
  Win32Driver(const Win32Driver&) = delete;
  Win32Driver& operator=(const Win32Driver&) = delete;

  platform::Backend& NewBackend() override {
    backend_.reset();
    StopRefusing();
    boxes_.clear();
    plans_.clear();
    answered_.clear();
    backend_ = platform::win32::CreateBackend();
    if (backend_ == nullptr) {
      std::fprintf(stderr, "The Windows backend cannot be created\n");
      std::abort();
    }
    return *backend_;
  }
  platform::Backend& Backend() override { return *backend_; }

  bool RunUntil(const std::function<bool()>& condition, int timeout_ms) override {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
    for (;;) {
      if (condition()) return true;
      MSG message;
      while (GetTickCount64() < end && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;  // the backend's loop ends on its own flag
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (condition()) return true;
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return condition();
      // Until something arrives, or a short while: the condition may hang on more than messages.
      MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10)), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    }
  }

  void PlanBox(BoxAction action, std::function<void()> while_open) override {
    plans_.push_back({action, std::move(while_open)});
  }
  const std::vector<SeenBox>& Boxes() const override { return boxes_; }

  // A task manager's close (taskkill without /f) posts WM_CLOSE to each top-level window of
  // the program: the board and the application window. An open box is left out: the system's
  // box takes a close as its own Cancel (Windows ignores it on a Yes/No box, Wine answers it),
  // which is the box's business, not the board's.
  void SendCloseRequest() override {
    for (HWND window : ProgramWindows()) PostMessageW(window, WM_CLOSE, 0, 0);
  }
  // The system asks each top-level window; the session waits if any of them says no.
  std::optional<bool> QueryEndOfSession() override {
    bool agreed = true;
    for (HWND window : ProgramWindows()) agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, 0) != 0 && agreed;
    return agreed;
  }

  double Scale() const override { return dpi_ / 96.0; }
  void MovePointer(int x, int y) override { SetCursorPos(DeviceCeiling(x, dpi_), DeviceCeiling(y, dpi_)); }
  void PressButton(platform::MouseButton button) override { SendButton(button, true); }
  void ReleaseButton(platform::MouseButton button) override { SendButton(button, false); }

  std::optional<platform::Picture> ReadScreen(int width, int height) override {
    if (width <= 0 || height <= 0) return std::nullopt;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: rows in reading order
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = CreateCompatibleDC(screen);
    bool copied = false;
    if (bitmap != nullptr && memory != nullptr) {
      const HGDIOBJ old = SelectObject(memory, bitmap);
      copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
      SelectObject(memory, old);
      GdiFlush();
    }
    std::optional<platform::Picture> picture;
    if (copied) {
      picture.emplace();
      picture->width = width;
      picture->height = height;
      const auto* words = static_cast<const std::uint32_t*>(bits);
      picture->pixels.assign(words, words + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (std::uint32_t& pixel : picture->pixels) pixel &= 0x00FFFFFFu;
    }
    if (memory != nullptr) DeleteDC(memory);
    if (bitmap != nullptr) DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    return picture;
  }

  std::uint64_t BoardWindowId() override {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(ThreadWindowOfClass(kBoardClass)));
  }
  std::string TaskbarTitle() override { return Narrow(TextOf(ThreadWindowOfClass(kApplicationClass))); }
  std::optional<bool> TaskbarEntryShown() override {
    return IsWindowVisible(ThreadWindowOfClass(kApplicationClass)) != FALSE;
  }

  // What the cases are run with (vortrane_conformance in tests/CMakeLists.txt): a switch, a
  // number that keeps the board's intro from ticking, and UTF-8 with a space.
  std::vector<std::string> ExpectedArguments() const override { return {"-Tovik", "60000", "日本語 と空白"}; }
  void DeleteKey(const std::string& path) override { RegDeleteTreeW(HKEY_CURRENT_USER, Widen(path).c_str()); }
  std::unique_ptr<platform::Backend> AnotherBackend() override { return platform::win32::CreateBackend(); }

  // The system lets a hook veto a window's creation. The backend's control windows carry no
  // name, so the next one it makes is refused: in the suite, the one named.
  void RefuseWindowNamed(const std::string&) override {
    refuse_next_control_ = true;
    if (refusal_hook_ == nullptr)
      refusal_hook_ = SetWindowsHookExW(WH_CBT, &Win32Driver::RefusalHook, nullptr, GetCurrentThreadId());
  }

  void RefusePhotographs() override {}

  std::string SkipReason(Feature feature) const override {
    if (feature == Feature::EscapeOnYesNo && !escape_on_yes_no_)
      return "Windows' Yes/No box has no escape button: Escape and its close button do nothing";
    if (feature == Feature::RefusedPhotograph)
      return "Windows gives every program the screen: it cannot be made to refuse";
    return {};
  }

 private:
  struct Plan {
    BoxAction action;
    std::function<void()> while_open;
  };
  struct Answered {
    std::size_t index;   // in boxes_
    ULONGLONG deadline;  // by then the answer should have closed it
    bool fell_back = false;
  };

  // The program's own top-level windows, front to back; boxes and the system's helper windows
  // are not the board's.
  static std::vector<HWND> ProgramWindows() {
    std::vector<HWND> windows;
    for (HWND window : ThreadWindows()) {
      const std::wstring kind = ClassOf(window);
      if (kind == kBoardClass || kind == kApplicationClass) windows.push_back(window);
    }
    return windows;
  }

  static void SendButton(platform::MouseButton button, bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    switch (button) {
      case platform::MouseButton::Left: input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
      case platform::MouseButton::Right: input.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
      case platform::MouseButton::Middle:
        input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        break;
    }
    SendInput(1, &input, sizeof(INPUT));
  }

  static void CALLBACK PollTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (the_driver != nullptr) the_driver->PollBoxes();
  }

  // Runs inside the box's own loop (its dispatch calls the timer); a plan that lets messages
  // through meanwhile comes back here, and a box opened inside it is answered in its own loop.
  void PollBoxes() {
    for (auto it = answered_.begin(); it != answered_.end();) {
      it = IsWindow(it->first) ? std::next(it) : answered_.erase(it);
    }
    for (HWND box : ThreadWindows()) {
      if (!IsWindow(box) || !IsWindowVisible(box) || ClassOf(box) != kBoxClass) continue;
      const auto found = answered_.find(box);
      if (found == answered_.end()) {
        Answer(box);
      } else if (!found->second.fell_back && GetTickCount64() > found->second.deadline) {
        // The answer did nothing (Escape on a box without an escape button): its last button.
        found->second.fell_back = true;
        SeenBox& seen = boxes_[found->second.index];
        seen.answered_by_plan = false;
        std::fprintf(stderr, "The box \"%s\" stayed open after its answer: pressing its last button\n",
                     seen.caption.c_str());
        Press(box, LastButton(seen));
      }
    }
  }

  void Answer(HWND box) {
    SeenBox seen = Describe(box);
    const std::size_t index = boxes_.size();
    // Marked before the plan runs: a box opened inside it is a new one.
    answered_[box] = Answered{index, ULLONG_MAX};
    BoxAction action;
    if (plans_.empty()) {
      seen.answered_by_plan = false;
      const bool can_escape = seen.buttons == std::vector<std::string>{"OK"} || escape_on_yes_no_;
      action = can_escape ? BoxAction::Escape : LastButton(seen);
      boxes_.push_back(std::move(seen));
    } else {
      Plan plan = std::move(plans_.front());
      plans_.pop_front();
      boxes_.push_back(std::move(seen));
      if (plan.while_open) plan.while_open();
      action = plan.action;
    }
    if (!IsWindow(box)) return;
    const auto entry = answered_.find(box);
    if (entry != answered_.end())
      entry->second.deadline = GetTickCount64() + (action == BoxAction::Leave ? kLeaveGraceMs : kBoxAnswerGraceMs);
    Press(box, action);
  }

  static BoxAction LastButton(const SeenBox& seen) {
    if (seen.buttons.empty()) return BoxAction::Escape;
    const std::string& last = seen.buttons.back();
    return last == "Yes" ? BoxAction::Yes : last == "No" ? BoxAction::No : BoxAction::Ok;
  }

  // As the player does it: a button is clicked, Escape goes to the control with the focus, the
  // window manager's close is the caption's close button, which works only while the box's
  // window menu lets it close.
  static void Press(HWND box, BoxAction action) {
    int id = 0;
    switch (action) {
      case BoxAction::Ok: id = IDOK; break;
      case BoxAction::Yes: id = IDYES; break;
      case BoxAction::No: id = IDNO; break;
      case BoxAction::Escape: {
        HWND target = GetFocus();
        if (target == nullptr || (target != box && !IsChild(box, target))) target = box;
        PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
        return;
      }
      case BoxAction::Leave: return;  // the program is to close it
      case BoxAction::WindowClose: {
        const HMENU menu = GetSystemMenu(box, FALSE);
        const UINT state = menu != nullptr ? GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) : static_cast<UINT>(-1);
        const bool closable = (GetClassLongPtrW(box, GCL_STYLE) & CS_NOCLOSE) == 0 && state != static_cast<UINT>(-1) &&
                              (state & (MF_DISABLED | MF_GRAYED)) == 0;
        if (closable) PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
    }
    const HWND button = GetDlgItem(box, id);
    if (button != nullptr && IsWindowVisible(button)) {
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
  }

  static LRESULT CALLBACK RefusalHook(int code, WPARAM w, LPARAM l) {
    if (code == HCBT_CREATEWND && the_driver != nullptr && the_driver->refuse_next_control_) {
      const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(l);
      if ((create->lpcs->style & WS_CHILD) != 0) {
        the_driver->refuse_next_control_ = false;
        return 1;  // the window is not made
      }
    }
    return CallNextHookEx(nullptr, code, w, l);
  }

  void StopRefusing() {
    refuse_next_control_ = false;
    if (refusal_hook_ != nullptr) UnhookWindowsHookEx(refusal_hook_);
    refusal_hook_ = nullptr;
  }

  std::unique_ptr<platform::Backend> backend_;
  UINT_PTR poll_timer_ = 0;
  std::vector<SeenBox> boxes_;
  std::deque<Plan> plans_;
  std::map<HWND, Answered> answered_;
  HHOOK refusal_hook_ = nullptr;
  bool refuse_next_control_ = false;
  // Wine's box takes Escape and its close button as Cancel on every box.
  const bool escape_on_yes_no_ = UnderWine();
  const int dpi_ = SystemDpi();
};

// --- What only Windows has ------------------------------------------------------------------

// Answers the end-of-session question as told, and counts the questions; keeps the presses.
class AnsweringSink : public platform::EventSink {
 public:
  bool agree = true;
  int asked = 0;
  std::vector<std::string> presses;  // "control x,y"
  void TimerTick(int) override {}
  void MouseDown(platform::Handle control, platform::MouseButton, int x, int y, bool) override {
    presses.push_back(std::to_string(control) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(platform::Handle, platform::MouseButton, int, int) override {}
  void MouseMove(platform::Handle, int, int) override {}
  void DoubleClick(platform::Handle) override {}
  void CloseRequest() override {}
  bool EndSessionQuery() override {
    ++asked;
    return agree;
  }
};

class WindowsBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &the_driver->NewBackend();
    backend_->SetSink(&sink_);
  }
  void TearDown() override { backend_->SetSink(nullptr); }
  Driver& D() { return *the_driver; }
  platform::Backend& B() { return *backend_; }

  AnsweringSink sink_;

 private:
  platform::Backend* backend_ = nullptr;
};

TEST_F(WindowsBackend, RegistryValuesOfOtherTypesKeepTheirTypeAndBytes) {
  // As a user's editing leaves them: a string "1" is four bytes, the size of a DWORD.
  const std::string path = "Software\\VortraneBackendTest";
  D().DeleteKey(path);
  ASSERT_NE(B().Registry().OpenKey(platform::reg::kHkeyCurrentUser, path, true), nullptr);
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  const wchar_t one[] = L"1";
  RegSetValueExW(raw, L"Rensho", 0, REG_SZ, reinterpret_cast<const BYTE*>(one), sizeof(one));
  const BYTE four[4] = {1, 0, 0, 0};
  RegSetValueExW(raw, L"Renpai", 0, REG_BINARY, four, 4);
  RegCloseKey(raw);

  auto key = B().Registry().OpenKey(platform::reg::kHkeyCurrentUser, path, false);
  ASSERT_NE(key, nullptr);
  struct Expected {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  const Expected table[] = {
      {"Rensho", platform::reg::kSz, {'1', 0, 0, 0}},
      {"Renpai", platform::reg::kBinary, {1, 0, 0, 0}},
  };
  for (const Expected& expected : table) {
    const auto value = key->Read(expected.name);
    ASSERT_TRUE(value.has_value()) << expected.name;
    EXPECT_EQ(value->type, expected.type) << expected.name;
    EXPECT_EQ(value->data, expected.data) << expected.name;
  }
  key.reset();
  D().DeleteKey(path);
}

TEST_F(WindowsBackend, TheApplicationWindowOwnsTheBoardAndBothWaitWhileABoxIsOpen) {
  B().CreatePeer(platform::kBoardHandle, platform::PeerKind::Board, platform::kBoardHandle, "Form1");
  B().ShowBoard();
  D().RunFor(200);
  const HWND board = ThreadWindowOfClass(kBoardClass);
  const HWND application = ThreadWindowOfClass(kApplicationClass);
  ASSERT_NE(board, nullptr);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(GetWindow(board, GW_OWNER), application);
  // The taskbar button's "Close window" must not reach the game under an open box, nor once
  // a box opened inside it has closed.
  HWND box_owner = nullptr;
  bool board_enabled = true, application_enabled = true, application_enabled_after_inner = true;
  D().PlanBox(BoxAction::No, [&] {
    for (HWND window : ThreadWindows())
      if (ClassOf(window) == kBoxClass && IsWindowVisible(window)) box_owner = GetWindow(window, GW_OWNER);
    board_enabled = IsWindowEnabled(board) != FALSE;
    application_enabled = IsWindowEnabled(application) != FALSE;
    D().PlanBox(BoxAction::Ok);
    B().MessageBox("テスト", "VT", mb::kOk);
    application_enabled_after_inner = IsWindowEnabled(application) != FALSE;
  });
  EXPECT_EQ(B().MessageBox("リタイアしますか？", "ヘタレ", mb::kYesNo | mb::kIconQuestion), mb::kIdNo);
  EXPECT_EQ(box_owner, board);
  EXPECT_FALSE(board_enabled);
  EXPECT_FALSE(application_enabled);
  EXPECT_FALSE(application_enabled_after_inner);
  EXPECT_TRUE(IsWindowEnabled(board));
  EXPECT_TRUE(IsWindowEnabled(application));
}

TEST_F(WindowsBackend, TheEndOfTheSessionTakesTheGamesAnswer) {
  for (const bool agree : {true, false}) {
    sink_.agree = agree;
    sink_.asked = 0;
    EXPECT_EQ(D().QueryEndOfSession(), std::optional<bool>(agree));
    EXPECT_EQ(sink_.asked, 1) << "the game is asked once, by the application window";
  }
}

TEST_F(WindowsBackend, TheAlwaysOnTopBandIsTheSystemsTopmostBand) {
  B().CreatePeer(platform::kBoardHandle, platform::PeerKind::Board, platform::kBoardHandle, "Form1");
  B().ShowBoard();
  B().SetBoardTopmost(true);
  // Only the way in: Wine keeps an owned popup in the band while its owner is the next window
  // down, which is all there is in a test session.
  EXPECT_NE(GetWindowLongW(ThreadWindowOfClass(kBoardClass), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

TEST_F(WindowsBackend, TheBoardCarriesTheFormsCaptionAndTheTaskbarEntryStaysTheApplications) {
  B().CreatePeer(platform::kBoardHandle, platform::PeerKind::Board, platform::kBoardHandle, "Form1");
  B().SetTitle("Nembrolix SS");
  B().SetPeerText(platform::kBoardHandle, "QX-Nembrolix Vortrane", false);
  B().ShowBoard();
  D().RunFor(200);
  const HWND board = ThreadWindowOfClass(kBoardClass);
  EXPECT_EQ(Narrow(TextOf(board)), "QX-Nembrolix Vortrane");
  EXPECT_EQ(D().TaskbarTitle(), "Nembrolix SS");
  // An owned window without the application style gets no taskbar button of its own.
  EXPECT_EQ(GetWindow(board, GW_OWNER), ThreadWindowOfClass(kApplicationClass));
  EXPECT_EQ(GetWindowLongW(board, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
}

TEST_F(WindowsBackend, ADesktopIsTwoWindowsItsPictureAndLabelPaintedByTheirParents) {
  // A desktop as in play: a panel, its picture, a bar and the bar's label. The system moves and
  // clips the panel's and the bar's windows; the panel paints the picture, the bar the label.
  B().CreatePeer(platform::kBoardHandle, platform::PeerKind::Board, platform::kBoardHandle, "Form1");
  B().CreatePeer(1, platform::PeerKind::Panel, platform::kBoardHandle, "Panel1");
  B().CreatePeer(2, platform::PeerKind::Image, 1, "Image1");
  B().CreatePeer(3, platform::PeerKind::Panel, 1, "Panel2");
  B().CreatePeer(4, platform::PeerKind::Label, 3, "Label1");
  B().SetPeerBounds(1, {10, 10, 40, 30});
  B().SetPeerBounds(2, {0, 0, 40, 20});
  B().SetPeerBounds(3, {0, 20, 40, 10});
  B().SetPeerBounds(4, {2, 1, 26, 8});
  for (platform::Handle control : {1u, 2u, 3u, 4u}) B().SetPeerVisible(control, true);
  B().ShowBoard();
  D().RunFor(200);
  std::vector<std::wstring> classes;
  for (HWND window : ChildWindows(ThreadWindowOfClass(kBoardClass))) classes.push_back(ClassOf(window));
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(classes, (std::vector<std::wstring>{L"VortranePanel", L"VortranePanel"}));
}

// The primary monitor's scale, as the system tells it. Under Wine one DPI stands for every
// monitor and never changes while a program runs: a change is the message the system sends.
class WindowsScale : public WindowsBackend {
 protected:
  static RECT PrimaryMonitor() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
  }
  // The device rectangle of the one control window of this class.
  static RECT ControlRect(const wchar_t* class_name) {
    for (HWND child : ChildWindows(ThreadWindowOfClass(kBoardClass)))
      if (ClassOf(child) == class_name) return WindowRect(child);
    return RECT{};
  }
  static bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
  static std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  // The device rectangle of bounds at dpi, each of position and size rounded.
  static RECT Expected(platform::Rect bounds, int dpi) {
    const int left = MulDiv(bounds.left, dpi, 96), top = MulDiv(bounds.top, dpi, 96);
    return RECT{left, top, left + MulDiv(bounds.width, dpi, 96), top + MulDiv(bounds.height, dpi, 96)};
  }
  // How many rows of the label's device rectangle hold clearly red text.
  int InkRows(const RECT& label) {
    const auto shot = D().ReadScreen(label.right, label.bottom);
    int rows = 0;
    for (int y = label.top; shot && y < label.bottom; ++y) {
      bool ink = false;
      for (int x = label.left; x < label.right; ++x) {
        const std::uint32_t pixel = shot->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot->width) +
                                                 static_cast<std::size_t>(x)];
        ink = ink || ((pixel >> 16 & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) < 0x60);
      }
      rows += ink;
    }
    return rows;
  }
};

TEST_F(WindowsScale, AChangeOfScaleLaysEveryControlOutAgainAndTheBoardStaysOverThePrimaryMonitor) {
  const platform::Rect panel_bounds{8, 8, 40, 20}, label_bounds{8, 40, 84, 12};
  B().CreatePeer(platform::kBoardHandle, platform::PeerKind::Board, platform::kBoardHandle, "Form1");
  B().CreatePeer(1, platform::PeerKind::Panel, platform::kBoardHandle, "Panel");
  B().SetPeerBounds(1, panel_bounds);
  B().SetPeerColor(1, 0x0000FF);
  B().SetPeerVisible(1, true);
  B().CreatePeer(2, platform::PeerKind::Label, platform::kBoardHandle, "Label");
  B().SetPeerBounds(2, label_bounds);
  B().SetPeerColor(2, 0x808080);
  B().SetPeerFont(2, platform::Font{"ＭＳ Ｐゴシック", 12, 0x0000FF, 128});
  B().SetPeerText(2, "バージョン情報", true);
  B().SetPeerVisible(2, true);
  B().ShowBoard();
  D().RunFor(300);
  const HWND board = ThreadWindowOfClass(kBoardClass);
  const RECT monitor = PrimaryMonitor();
  const int system_dpi = static_cast<int>(std::lround(D().Scale() * 96));
  const int ink_before = InkRows(Expected(label_bounds, system_dpi));

  // The player moves the scaling slider one step up, then back. The system suggests a
  // rectangle for a window that follows the pointer to another monitor; the board keeps to its own.
  for (const int dpi : {system_dpi + 48, system_dpi}) {
    RECT suggested{10, 20, 310, 220};
    SendMessageW(board, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    D().RunFor(300);
    EXPECT_TRUE(Same(WindowRect(board), monitor)) << "at " << dpi << " DPI the board is at " << Text(WindowRect(board));
    EXPECT_EQ(B().ScreenWidth(), (monitor.right - monitor.left) * 96 / dpi) << dpi << " DPI";
    EXPECT_EQ(B().ScreenHeight(), (monitor.bottom - monitor.top) * 96 / dpi) << dpi << " DPI";
    const RECT panel = ControlRect(L"VortranePanel");
    EXPECT_TRUE(Same(panel, Expected(panel_bounds, dpi))) << dpi << " DPI: the panel at " << Text(panel);
    // The label, painted by the board, shows its text where its bounds lie at the new scale.
    const int ink = InkRows(Expected(label_bounds, dpi));
    if (dpi > system_dpi)
      EXPECT_GT(ink, ink_before) << "the text is drawn again in a larger face";
    else
      EXPECT_EQ(ink, ink_before) << "the text is drawn as before";
    // The pointer comes back in the units of the new scale.
    sink_.presses.clear();
    SetCursorPos(DeviceCeiling(20, dpi), DeviceCeiling(45, dpi));
    D().RunFor(100);
    D().PressButton(platform::MouseButton::Left);
    D().ReleaseButton(platform::MouseButton::Left);
    D().RunFor(200);
    EXPECT_EQ(sink_.presses, (std::vector<std::string>{"2 12,5"})) << dpi << " DPI";
  }
}

TEST_F(WindowsScale, TheBoardIsPerMonitorAwareWhateverTheThreadWas) {
  // Unaware, the board's bitmap would be stretched by the system and the screen it photographs
  // shrunk to 96 DPI.
  using Context = HANDLE;
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto find = [&](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(user32, name)); };
  const auto set_thread = reinterpret_cast<Context(WINAPI*)(Context)>(find("SetThreadDpiAwarenessContext"));
  const auto of_window = reinterpret_cast<Context(WINAPI*)(HWND)>(find("GetWindowDpiAwarenessContext"));
  const auto awareness = reinterpret_cast<int(WINAPI*)(Context)>(find("GetAwarenessFromDpiAwarenessContext"));
  const auto equal = reinterpret_cast<BOOL(WINAPI*)(Context, Context)>(find("AreDpiAwarenessContextsEqual"));
  if (set_thread == nullptr || of_window == nullptr || awareness == nullptr || equal == nullptr)
    GTEST_SKIP() << "this system has no per-thread DPI awareness (before Windows 10 1607)";
  const Context unaware = reinterpret_cast<Context>(static_cast<LONG_PTR>(-1));
  const Context per_monitor_v2 = reinterpret_cast<Context>(static_cast<LONG_PTR>(-4));

  const std::vector<HWND> before = ThreadWindows();
  ASSERT_NE(set_thread(unaware), nullptr);
  auto backend = platform::win32::CreateBackend();
  ASSERT_NE(backend, nullptr);
  HWND board = nullptr;
  for (HWND window : ThreadWindows())
    if (ClassOf(window) == kBoardClass && std::find(before.begin(), before.end(), window) == before.end())
      board = window;
  ASSERT_NE(board, nullptr);
  const Context context = of_window(board);
  EXPECT_EQ(awareness(context), 2) << "the board is not per-monitor aware";
  // Version 2 of it (Windows 10 1703) has the system scale the boxes' own layout as well.
  const bool system_has_v2 = set_thread(per_monitor_v2) != nullptr;
  if (!system_has_v2) GTEST_SKIP() << "this system refuses per-monitor awareness version 2 (Wine 8 knows version 1)";
  EXPECT_TRUE(equal(context, per_monitor_v2)) << "the board is per-monitor aware, but not version 2";
}

TEST_F(WindowsScale, WithoutThePerMonitorCallsTheSystemDpiStandsForTheMonitor) {
  // As on a system before Windows 8.1: the same units, and photographs of the same device size.
  auto older = platform::win32::CreateBackend(platform::win32::DpiCalls::SystemDpiOnly);
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(older->ScreenWidth(), B().ScreenWidth());
  EXPECT_EQ(older->ScreenHeight(), B().ScreenHeight());
  const RECT monitor = PrimaryMonitor();
  EXPECT_EQ(older->ScreenWidth(), (monitor.right - monitor.left) * 96 / SystemDpi());
  const auto photograph = older->Photograph(40, 20).picture;
  ASSERT_NE(photograph, nullptr);
  EXPECT_EQ(photograph->width, MulDiv(40, SystemDpi(), 96));
  EXPECT_EQ(photograph->height, MulDiv(20, SystemDpi(), 96));
}

}  // namespace

// The test program is per-monitor aware, as the game's manifest makes the game: the driver reads
// and points in device pixels.
void PrepareProcess(int&, char**) {
  using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);
  const auto set_context = reinterpret_cast<SetThreadDpiAwarenessContextFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  if (set_context != nullptr && set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) == nullptr)
    set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)));
}

std::unique_ptr<Driver> MakeDriver() { return std::make_unique<Win32Driver>(); }

}  // namespace conformance
