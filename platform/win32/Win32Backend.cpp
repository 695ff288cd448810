// The Windows backend: the board and application windows, the screen, and the seam's calls
// handed to the peers, the loop, the system facts and the registry.
#include "platform/win32/Win32Backend.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Loop.h"
#include "platform/win32/Peers.h"
#include "platform/win32/Registry.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/Text.h"

// The seam has a method of this name; the Unicode macro would rename it.
#undef MessageBox

namespace platform::win32 {
namespace {

constexpr wchar_t kApplicationClass[] = L"VortraneApplication";
constexpr wchar_t kBoardClass[] = L"VortraneBoard";

constexpr UINT kSettingLogicalDpiOverride = 0x009F;  // the scaling slider moved

class Win32Backend final : public Backend {
 public:
  explicit Win32Backend(DpiCalls calls) : monitor_dpi_(calls) {}
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  bool Create();

  void RunMessageLoop() override { loop_.Run(); }
  void QuitMessageLoop() override { loop_.Quit(application_); }
  void ProcessPendingMessages() override { MessageLoop::ProcessPending(); }
  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    return loop_.Box(board_, application_, text, caption, flags);
  }
  void CloseMessageBoxes(std::size_t depth) override { loop_.CloseBoxes(depth); }
  void SetTimer(int timer, std::uint32_t interval_ms, bool enabled) override {
    SetWindowTimer(board_, timer, interval_ms, enabled);
  }

  bool CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view name) override;
  void SetPeerBounds(Handle control, Rect bounds) override { peers_.SetBounds(control, bounds); }
  void SetPeerVisible(Handle control, bool visible) override { peers_.SetVisible(control, visible); }
  void SetPeerColor(Handle control, std::uint32_t color) override;
  void SetPeerBevel(Handle control, bool raised) override { peers_.SetBevel(control, raised); }
  void SetPeerText(Handle control, std::string_view utf8, bool centered) override;
  void SetPeerFont(Handle control, const Font& font) override { peers_.SetFont(control, font); }
  void SetPeerPicture(Handle control, std::shared_ptr<const Picture> picture) override {
    peers_.SetPicture(control, std::move(picture));
  }

  void ShowBoard() override;
  void HideBoard() override;
  void SetBoardTopmost(bool topmost) override;
  void SetTaskbarEntryVisible(bool visible) override;
  void SetTitle(std::string_view utf8) override;

  // Whole logical pixels: a fraction of one at the right or bottom edge stays the board's.
  int ScreenWidth() override { return scale_.ToLogical(Width(PrimaryMonitor())); }
  int ScreenHeight() override { return scale_.ToLogical(Height(PrimaryMonitor())); }
  PhotographResult Photograph(int width, int height) override;

  std::uint32_t TickCount() override { return MillisecondsSinceBoot(); }
  std::uint32_t ProcessorType() override { return ProcessorClass(); }
  std::vector<std::string> Arguments() override { return CommandLineArguments(); }
  std::string UserLanguage() override { return UserInterfaceLanguage(); }

  bool AcquireInstanceGuard(std::string_view name) override { return guard_.Acquire(name); }
  void ReleaseInstanceGuard() override { guard_.Release(); }

  RegistryStore& Registry() override { return registry_; }

 private:
  static LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK BoardProc(HWND window, UINT message, WPARAM w, LPARAM l);

  // Lays every control out and draws it again when the scale has changed.
  void Rescale(UINT dpi);
  void CoverPrimaryMonitor(HWND insert_after, UINT flags);
  // The primary monitor changed under the board: it covers it again at dpi, staying where it
  // is in the stacking order.
  void FollowPrimaryMonitor(UINT dpi) {
    Rescale(dpi);
    CoverPrimaryMonitor(nullptr, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HINSTANCE instance_ = GetModuleHandleW(nullptr);
  MonitorDpi monitor_dpi_;
  Scale scale_;
  HWND application_ = nullptr;
  HWND board_ = nullptr;
  HBRUSH board_brush_ = nullptr;
  bool taskbar_entry_visible_ = true;
  MessageLoop loop_;
  Peers peers_{*this, scale_, instance_};
  InstanceGuard guard_;
  Win32Registry registry_;
};

Win32Backend::~Win32Backend() {
  if (board_ != nullptr) DestroyWindow(board_);
  if (application_ != nullptr) DestroyWindow(application_);
  if (board_brush_ != nullptr) DeleteObject(board_brush_);
}

void Win32Backend::CoverPrimaryMonitor(HWND insert_after, UINT flags) {
  const RECT monitor = PrimaryMonitor();
  SetWindowPos(board_, insert_after, monitor.left, monitor.top, Width(monitor), Height(monitor), flags);
}

void Win32Backend::Rescale(UINT dpi) {
  if (dpi == 0 || dpi == scale_.dpi) return;
  scale_.dpi = dpi;
  peers_.Rescale();
  RedrawWindow(board_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool Win32Backend::Create() {
  monitor_dpi_.BecomeAware();
  const HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  const HICON icon = LoadIconW(instance_, MAKEINTRESOURCEW(1));

  WNDCLASSEXW application_class{};
  application_class.cbSize = sizeof(WNDCLASSEXW);
  application_class.lpfnWndProc = ApplicationProc;
  application_class.hInstance = instance_;
  application_class.hIcon = icon;
  application_class.hCursor = arrow;
  application_class.lpszClassName = kApplicationClass;

  board_brush_ = CreateSolidBrush(RGB(0, 0, 0));
  WNDCLASSEXW board_class{};
  board_class.cbSize = sizeof(WNDCLASSEXW);
  board_class.style = CS_DBLCLKS;  // the bare background answers double-clicks
  board_class.lpfnWndProc = BoardProc;
  board_class.hInstance = instance_;
  board_class.hIcon = icon;
  board_class.hCursor = arrow;
  board_class.lpszClassName = kBoardClass;

  if (!peers_.RegisterClasses(arrow)) return false;
  if (!RegisterWindowClass(application_class) || !RegisterWindowClass(board_class)) return false;

  // Zero-sized in the middle of the screen: it shows only as a taskbar button.
  const RECT monitor = PrimaryMonitor();
  application_ = CreateWindowExW(
      0, kApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
      monitor.left + Width(monitor) / 2, monitor.top + Height(monitor) / 2, 0, 0, nullptr, nullptr, instance_, this);
  if (application_ == nullptr) return false;
  board_ = CreateWindowExW(0, kBoardClass, L"", WS_POPUP | WS_CLIPCHILDREN, monitor.left, monitor.top, Width(monitor),
                           Height(monitor), application_, nullptr, instance_, this);
  if (board_ == nullptr) return false;
  peers_.SetBoard(board_);
  scale_.dpi = monitor_dpi_.Primary();
  return true;
}

bool Win32Backend::CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view /*name*/) {
  if (kind == PeerKind::Board || control == kBoardHandle) return true;  // made with the backend
  return peers_.Create(control, kind, parent);
}

void Win32Backend::SetPeerColor(Handle control, std::uint32_t color) {
  // The layout's 0x00BBGGRR is a COLORREF already.
  if (control != kBoardHandle) {
    peers_.SetColor(control, color);
    return;
  }
  DeleteObject(board_brush_);
  board_brush_ = CreateSolidBrush(color);
  InvalidateRect(board_, nullptr, TRUE);
}

void Win32Backend::SetPeerText(Handle control, std::string_view utf8, bool centered) {
  if (control != kBoardHandle) {
    peers_.SetText(control, utf8, centered);
    return;
  }
  SetWindowTextW(board_, Widen(utf8).c_str());
}

void Win32Backend::ShowBoard() {
  if (taskbar_entry_visible_ && !IsWindowVisible(application_)) {
    ShowWindow(application_, SW_SHOWNA);
  }
  // Maximised: the board covers the primary monitor, at the monitor's scale as it is now.
  Rescale(monitor_dpi_.Primary());
  CoverPrimaryMonitor(HWND_TOP, SWP_SHOWWINDOW);
  SetForegroundWindow(board_);
  UpdateWindow(board_);
}

void Win32Backend::HideBoard() { ShowWindow(board_, SW_HIDE); }

void Win32Backend::SetBoardTopmost(bool topmost) {
  SetWindowPos(board_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void Win32Backend::SetTaskbarEntryVisible(bool visible) {
  taskbar_entry_visible_ = visible;
  ShowWindow(application_, visible ? SW_SHOW : SW_HIDE);
}

void Win32Backend::SetTitle(std::string_view utf8) { SetWindowTextW(application_, Widen(utf8).c_str()); }

PhotographResult Win32Backend::Photograph(int logical_width, int logical_height) {
  using Reason = PhotographFailure::Reason;
  if (logical_width <= 0 || logical_height <= 0) return PhotographResult::Failed(Reason::kNoArea);
  // The device pixels behind the area: an image of the area's size shows them one to one.
  const int width = scale_.ToDevice(logical_width);
  const int height = scale_.ToDevice(logical_height);
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr) return PhotographResult::Failed(Reason::kTechnical, "the screen's device context was refused");
  void* bits = nullptr;
  const HBITMAP bitmap = CreateTopDownDib(width, height, &bits);
  const HDC memory = CreateCompatibleDC(screen);
  bool copied = false;
  if (bitmap != nullptr && memory != nullptr) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory, old);
  }
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  std::shared_ptr<Picture> picture;
  if (copied) {
    GdiFlush();  // the DIB's bits are complete only once GDI's batch is done
    picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    const auto* words = static_cast<const std::uint32_t*>(bits);
    picture->pixels.assign(words, words + static_cast<std::size_t>(width) * height);
    for (std::uint32_t& pixel : picture->pixels) pixel &= 0x00FFFFFFu;
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (!picture) return PhotographResult::Failed(Reason::kTechnical, "the screen's pixels could not be copied");
  return PhotographResult::Taken(std::move(picture));
}

LRESULT CALLBACK Win32Backend::BoardProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = WindowOwner<Win32Backend>(window, message, l);
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(w), &client, self->board_brush_);
      return 1;
    }
    case WM_PAINT: {
      // The background is the erasing; on it the images and labels that lie on the board itself.
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      self->peers_.PaintGraphicsIn(kBoardHandle, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER: {
      const int timer = TimerOfId(w);
      Deliver(*self, [&](EventSink& sink) { sink.TimerTick(timer); });
      return 0;
    }
    case WM_MOUSEMOVE: {
      // Over a label on the board the label hears it; over an image, nobody.
      if (self->peers_.PointerIn(kBoardHandle, window, message, l) != Peers::Pointer::Background) return 0;
      const int x = self->scale_.ToLogical(static_cast<short>(LOWORD(l)));
      const int y = self->scale_.ToLogical(static_cast<short>(HIWORD(l)));
      Deliver(*self, [&](EventSink& sink) { sink.MouseMove(kBoardHandle, x, y); });
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_CAPTURECHANGED: self->peers_.PointerIn(kBoardHandle, window, message, l); return 0;
    case WM_DPICHANGED:
      // The primary monitor's scale changed under the board (the player moved the scaling
      // slider). The board keeps covering that monitor rather than taking the rectangle the
      // system suggests, and every control is laid out and drawn again at the new scale.
      self->FollowPrimaryMonitor(HIWORD(w));
      return 0;
    case WM_DISPLAYCHANGE:
      // Another resolution or another primary monitor: cover it, at its scale.
      self->FollowPrimaryMonitor(self->monitor_dpi_.Primary());
      return 0;
    case WM_SETTINGCHANGE:
      if (w == kSettingLogicalDpiOverride) {
        self->FollowPrimaryMonitor(self->monitor_dpi_.Primary());
      }
      return DefWindowProcW(window, message, w, l);
    case WM_LBUTTONDBLCLK:
      if (self->peers_.PointerIn(kBoardHandle, window, message, l) == Peers::Pointer::Second)
        Deliver(*self, [&](EventSink& sink) { sink.DoubleClick(kBoardHandle); });
      return 0;
    case WM_CLOSE:
      // The game decides; when it agrees it hides the board and ends the loop itself.
      Deliver(*self, [&](EventSink& sink) { sink.CloseRequest(); });
      return 0;
    case WM_QUERYENDSESSION: return TRUE;  // the application window answers for the program
    default: return DefWindowProcW(window, message, w, l);
  }
}

LRESULT CALLBACK Win32Backend::ApplicationProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = WindowOwner<Win32Backend>(window, message, l);
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  switch (message) {
    case WM_CLOSE:  // "Close window" on the taskbar button
      Deliver(*self, [&](EventSink& sink) { sink.CloseRequest(); });
      return 0;
    case WM_QUERYENDSESSION: {
      bool agreed = true;
      Deliver(*self, [&](EventSink& sink) { agreed = sink.EndSessionQuery(); });
      return agreed ? TRUE : FALSE;
    }
    case WM_ACTIVATE:
      // Activated from the taskbar: hand the focus on to the board or the open box.
      if (LOWORD(w) != WA_INACTIVE) {
        const HWND popup = GetLastActivePopup(window);
        if (popup != window && IsWindowVisible(popup) && IsWindowEnabled(popup)) {
          SetActiveWindow(popup);
        }
      }
      return 0;
    default: return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

std::unique_ptr<Backend> CreateBackend(DpiCalls calls) {
  auto backend = std::make_unique<Win32Backend>(calls);
  if (!backend->Create()) return nullptr;
  return backend;
}

}  // namespace platform::win32
