// The benchmark's Windows reference client: a black full-screen window and four desktops as child windows painting a
// bitmap, moved once per tick.
//
// Usage: floor_win32.exe   runs until its window is closed (or its process ended).
// The floor the system's window manager (or Wine's) can reach for the game's play phase:
// each desktop a child window that copies one bitmap made once; a tick moves the moved
// desktops with one SetWindowPos each.
#include <windows.h>

#include "bench/FloorMoves.h"

namespace {

HBITMAP g_bitmaps[4];
HWND g_desktops[4];
floor_bench::Desktops* g_moves = nullptr;

LRESULT CALLBACK DesktopProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_ERASEBKGND: return 1;  // the bitmap covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      const HDC source = CreateCompatibleDC(dc);
      const auto index = static_cast<int>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const HGDIOBJ old = SelectObject(source, g_bitmaps[index]);
      BitBlt(dc, 0, 0, g_moves->Width(), g_moves->Height(), source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
      EndPaint(window, &paint);
      return 0;
    }
    default: return DefWindowProcW(window, message, w, l);
  }
}

LRESULT CALLBACK BoardProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_TIMER: {
      g_moves->Tick(GetTickCount(), [](int i, const floor_bench::Place& at) {
        SetWindowPos(g_desktops[i], nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      });
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, w, l);
  }
}

HBITMAP MakeBitmap(HDC screen, int desktop, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          floor_bench::DesktopPixel(desktop, x, y, width, height);
  return bitmap;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  floor_bench::Desktops moves(width, height);
  g_moves = &moves;

  WNDCLASSW board_class{};
  board_class.lpfnWndProc = BoardProc;
  board_class.hInstance = instance;
  board_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  board_class.lpszClassName = L"FloorBoard";
  RegisterClassW(&board_class);
  WNDCLASSW desktop_class{};
  desktop_class.lpfnWndProc = DesktopProc;
  desktop_class.hInstance = instance;
  desktop_class.lpszClassName = L"FloorDesktop";
  RegisterClassW(&desktop_class);

  const HWND board = CreateWindowExW(WS_EX_TOPMOST, L"FloorBoard", L"floor-win32", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                     width, height, nullptr, nullptr, instance, nullptr);
  const HDC screen = GetDC(nullptr);
  for (int i = 0; i < 4; ++i) {
    g_bitmaps[i] = MakeBitmap(screen, i, moves.Width(), moves.Height());
    g_desktops[i] = CreateWindowExW(0, L"FloorDesktop", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, moves.At(i).left,
                                    moves.At(i).top, moves.Width(), moves.Height(), board, nullptr, instance, nullptr);
    SetWindowLongPtrW(g_desktops[i], GWLP_USERDATA, i);
  }
  ReleaseDC(nullptr, screen);
  ShowWindow(board, SW_SHOW);
  SetTimer(board, 1, floor_bench::kTickMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
