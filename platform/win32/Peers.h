// The controls: panels as child windows stacked in creation order (a later sibling above an
// earlier one); images and labels as graphic controls without windows, painted by their
// parent's window beneath its child windows, a label hearing the pointer through it (a desktop
// that moves is two windows for the system to move and clip, its panel and its bar); their
// painting, their pointer input and the window procedure the panels share; and what every window
// of the program is made with.
#pragma once

// Before <windows.h>: its Unicode macros would rename the seam's MessageBox method.
#include "platform/Backend.h"

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/SystemInfo.h"

namespace platform::win32 {

// Registers a window class; a second backend in the process finds it registered already.
bool RegisterWindowClass(const WNDCLASSEXW& window_class);

// The object a window was made for: stored when the window is created, read back for every
// later message (nothing before creation has one).
template <class Owner>
Owner* WindowOwner(HWND window, UINT message, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return nullptr;
  }
  return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Calls into the game from a window procedure, when it listens. Those calls never throw (the
// framework catches everything), so nothing is carried through the system's callbacks.
template <class Call>
void Deliver(const Backend& backend, Call&& call) {
  if (EventSink* sink = backend.Sink()) call(*sink);
}

// A top-down 32-bit DIB section, so pixels are 0x00RRGGBB words in reading order.
HBITMAP CreateTopDownDib(int width, int height, void** bits);

// One shared picture realised once as a bitmap, however many images show it.
struct SharedBitmap {
  std::shared_ptr<const Picture> picture;
  HBITMAP bitmap = nullptr;
  int users = 0;
};

class Peers;

struct Peer {
  Peers* owner = nullptr;
  Handle handle = 0;
  PeerKind kind = PeerKind::Panel;
  Handle parent = kBoardHandle;
  HWND window = nullptr;  // none for an image or a label, which its parent's window paints
  bool visible = false;
  Rect bounds;  // in the game's units, as last set
  COLORREF color = RGB(0xF0, 0xF0, 0xF0);
  bool bevel = false;
  std::wstring text;
  bool centered = false;
  COLORREF text_color = RGB(0, 0, 0);
  std::optional<Font> font_in_units;  // as the game set it; drawn at the device's scale
  HFONT font = nullptr;               // owned by the font cache of Peers
  SharedBitmap* picture = nullptr;
  // The shared picture drawn once at this image's size, so moving the image costs a copy.
  HBITMAP scaled = nullptr;
  int scaled_width = 0;
  int scaled_height = 0;
};

// Every control but the board (handle 0), which the backend makes and paints itself: calls
// with handle 0 or an unknown handle do nothing. Windows are placed, text drawn and pictures
// stretched in device pixels at scale; pointer input goes to backend's sink in logical ones.
class Peers {
 public:
  Peers(const Backend& backend, const Scale& scale, HINSTANCE instance)
      : backend_(backend), scale_(scale), instance_(instance) {}
  ~Peers();
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  // The controls' window classes.
  bool RegisterClasses(HCURSOR cursor) const;
  // The window of the board, parent of the controls whose parent is not known.
  void SetBoard(HWND board) { board_ = board; }

  bool Create(Handle control, PeerKind kind, Handle parent);
  void SetBounds(Handle control, Rect bounds);
  void SetVisible(Handle control, bool visible);
  void SetColor(Handle control, COLORREF color);
  void SetBevel(Handle control, bool raised);
  void SetText(Handle control, std::string_view utf8, bool centered);
  void SetFont(Handle control, const Font& font);
  void SetPicture(Handle control, std::shared_ptr<const Picture> picture);
  // Places every control again and makes its font and stretched picture anew, after the
  // scale has changed; the caller redraws.
  void Rescale();
  // Paints the images and labels that lie in parent (the board or a panel) into its window's dc.
  void PaintGraphicsIn(Handle parent, HDC dc);
  // What a pointer message to parent's window (window) was for.
  enum class Pointer {
    Control,     // a label, which has heard it, or an image, which takes none
    Background,  // the parent's own background
    Second,      // ... a double click's second press there, the first also there
  };
  Pointer PointerIn(Handle parent, HWND window, UINT message, LPARAM l);

 private:
  static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM w, LPARAM l);

  Peer* Find(Handle control);
  HWND ParentWindow(Handle parent);
  // Where the control lies in its parent's window, device pixels, each of position and size rounded.
  RECT DeviceRect(const Peer& peer) const;
  // Has the control drawn again: its window, or an image's place in its parent's.
  void Invalidate(const Peer& peer);
  void Place(const Peer& peer, UINT flags);
  HFONT FontFor(const Font& font);
  void ReleasePicture(Peer& peer);
  void Paint(Peer& peer, HDC dc);
  void PaintImage(Peer& peer, HDC dc, const RECT& where);
  void PaintLabel(const Peer& peer, HDC dc, const RECT& where);
  // The topmost shown graphic control of parent at device point at.
  Peer* GraphicAt(Handle parent, POINT at);

  const Backend& backend_;
  const Scale& scale_;
  HINSTANCE instance_;
  HWND board_ = nullptr;
  std::unordered_map<Handle, std::unique_ptr<Peer>> peers_;
  std::vector<Peer*> graphics_;  // in order of creation: a later one is painted above
  // The label a left press began on, which hears the pointer until the release.
  Peer* captured_ = nullptr;
  // Where the last left press went: its window and control (the parent, on its background).
  std::pair<HWND, Handle> last_press_{nullptr, 0};
  std::map<const Picture*, SharedBitmap> bitmaps_;
  std::map<std::tuple<std::wstring, int, int>, HFONT> fonts_;
};

}  // namespace platform::win32
