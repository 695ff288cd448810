// Panels as child windows, images and labels painted by their parent's; GDI painting, fonts,
// shared bitmaps, pointer input.
#include "platform/win32/Peers.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win32/Text.h"

namespace platform::win32 {
namespace {

constexpr wchar_t kPanelClass[] = L"VortranePanel";

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  const HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

}  // namespace

bool RegisterWindowClass(const WNDCLASSEXW& window_class) {
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HBITMAP CreateTopDownDib(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

Peers::~Peers() {
  for (auto& [handle, peer] : peers_) {
    if (peer->scaled != nullptr) DeleteObject(peer->scaled);
  }
  for (auto& [picture, shared] : bitmaps_) DeleteObject(shared.bitmap);
  for (auto& [key, font] : fonts_) DeleteObject(font);
}

bool Peers::RegisterClasses(HCURSOR cursor) const {
  // Panels repaint whole on resize: bevels and stretched pictures depend on the size. The
  // second press of a double click on a label is told apart: a press again, but no click.
  WNDCLASSEXW control_class{};
  control_class.cbSize = sizeof(WNDCLASSEXW);
  control_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  control_class.lpfnWndProc = ControlProc;
  control_class.hInstance = instance_;
  control_class.hCursor = cursor;
  control_class.lpszClassName = kPanelClass;
  return RegisterWindowClass(control_class);
}

Peer* Peers::Find(Handle control) {
  const auto found = peers_.find(control);
  return found == peers_.end() ? nullptr : found->second.get();
}

HWND Peers::ParentWindow(Handle parent) {
  if (parent == kBoardHandle) return board_;
  Peer* peer = Find(parent);
  return peer != nullptr && peer->window != nullptr ? peer->window : board_;
}

RECT Peers::DeviceRect(const Peer& peer) const {
  const int left = scale_.ToDevice(peer.bounds.left), top = scale_.ToDevice(peer.bounds.top);
  return RECT{left, top, left + std::max(scale_.ToDevice(peer.bounds.width), 0),
              top + std::max(scale_.ToDevice(peer.bounds.height), 0)};
}

void Peers::Invalidate(const Peer& peer) {
  if (peer.window != nullptr) {
    InvalidateRect(peer.window, nullptr, FALSE);
  } else if (peer.visible) {
    const RECT where = DeviceRect(peer);
    // The board's background is its erasing; a panel paints its own face.
    InvalidateRect(ParentWindow(peer.parent), &where, peer.parent == kBoardHandle ? TRUE : FALSE);
  }
}

bool Peers::Create(Handle control, PeerKind kind, Handle parent) {
  auto peer = std::make_unique<Peer>();
  peer->owner = this;
  peer->handle = control;
  peer->kind = kind;
  peer->parent = parent;
  peer->color = GetSysColor(COLOR_BTNFACE);
  if (Peer* old = Find(control)) {
    std::erase(graphics_, old);
    if (captured_ == old) captured_ = nullptr;
  }
  if (kind == PeerKind::Image || kind == PeerKind::Label) {
    graphics_.push_back(peer.get());
  } else {
    peer->window = CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                   ParentWindow(parent), nullptr, instance_, peer.get());
    if (peer->window == nullptr) return false;
    // New child windows join their siblings at the bottom; the tree wants the newest on top.
    SetWindowPos(peer->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  peers_[control] = std::move(peer);
  return true;
}

void Peers::Place(const Peer& peer, UINT flags) {
  if (peer.window == nullptr) return;  // a graphic control: its parent paints it where it lies
  // Position and size each rounded, as the game's units give them: a control that moves keeps
  // its size in device pixels, so its picture is not drawn again.
  const RECT where = DeviceRect(peer);
  SetWindowPos(peer.window, nullptr, where.left, where.top, where.right - where.left, where.bottom - where.top,
               SWP_NOZORDER | SWP_NOACTIVATE | flags);
}

void Peers::Rescale() {
  for (auto& [handle, peer] : peers_) {
    Place(*peer, SWP_NOREDRAW);
    if (peer->font_in_units) peer->font = FontFor(*peer->font_in_units);
    if (peer->scaled != nullptr) {
      DeleteObject(peer->scaled);
      peer->scaled = nullptr;
    }
  }
}

void Peers::SetBounds(Handle control, Rect bounds) {
  // forms/ sends a control's bounds once per call into the game, so one move each.
  if (Peer* peer = Find(control)) {
    if (peer->window == nullptr) Invalidate(*peer);  // where it was
    peer->bounds = bounds;
    Place(*peer, 0);
    if (peer->window == nullptr) Invalidate(*peer);
  }
}

void Peers::SetVisible(Handle control, bool visible) {
  Peer* peer = Find(control);
  if (peer == nullptr) return;
  if (peer->window == nullptr) {
    if (visible == peer->visible) return;
    Invalidate(*peer);
    peer->visible = visible;
    Invalidate(*peer);
    return;
  }
  peer->visible = visible;
  // SW_SHOWNA keeps the stacking order and the focus where they are.
  ShowWindow(peer->window, visible ? SW_SHOWNA : SW_HIDE);
}

void Peers::SetColor(Handle control, COLORREF color) {
  if (Peer* peer = Find(control)) {
    peer->color = color;
    Invalidate(*peer);
  }
}

void Peers::SetBevel(Handle control, bool raised) {
  if (Peer* peer = Find(control)) {
    peer->bevel = raised;
    Invalidate(*peer);
  }
}

void Peers::SetText(Handle control, std::string_view utf8, bool centered) {
  if (Peer* peer = Find(control)) {
    peer->text = Widen(utf8);
    peer->centered = centered;
    Invalidate(*peer);
  }
}

HFONT Peers::FontFor(const Font& font) {
  // The layout's face at the device's scale: the text keeps its place in the label.
  auto key = std::make_tuple(Widen(font.face), scale_.ToDevice(font.pixel_height), font.charset);
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second;
  // A negative height asks for the character height, not the cell height.
  const HFONT handle = CreateFontW(-std::get<1>(key), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   static_cast<DWORD>(font.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, std::get<0>(key).c_str());
  fonts_.emplace(std::move(key), handle);
  return handle;
}

void Peers::SetFont(Handle control, const Font& font) {
  if (Peer* peer = Find(control)) {
    peer->font_in_units = font;
    peer->font = FontFor(font);
    peer->text_color = font.color;
    Invalidate(*peer);
  }
}

void Peers::ReleasePicture(Peer& peer) {
  if (peer.scaled != nullptr) {
    DeleteObject(peer.scaled);
    peer.scaled = nullptr;
  }
  if (peer.picture == nullptr) return;
  if (--peer.picture->users == 0) {
    DeleteObject(peer.picture->bitmap);
    bitmaps_.erase(peer.picture->picture.get());
  }
  peer.picture = nullptr;
}

void Peers::SetPicture(Handle control, std::shared_ptr<const Picture> picture) {
  Peer* peer = Find(control);
  if (peer == nullptr) return;
  if (peer->picture != nullptr && peer->picture->picture == picture) return;
  ReleasePicture(*peer);
  if (picture != nullptr && picture->width > 0 && picture->height > 0 &&
      picture->pixels.size() >= static_cast<std::size_t>(picture->width) * picture->height) {
    SharedBitmap& shared = bitmaps_[picture.get()];
    if (shared.bitmap == nullptr) {
      void* bits = nullptr;
      shared.bitmap = CreateTopDownDib(picture->width, picture->height, &bits);
      if (shared.bitmap == nullptr) {
        bitmaps_.erase(picture.get());
      } else {
        std::memcpy(bits, picture->pixels.data(), static_cast<std::size_t>(picture->width) * picture->height * 4);
        shared.picture = picture;
      }
    }
    if (shared.bitmap != nullptr) {
      ++shared.users;
      peer->picture = &shared;
    }
  }
  Invalidate(*peer);
}

void Peers::PaintGraphicsIn(Handle parent, HDC dc) {
  for (Peer* graphic : graphics_) {
    if (graphic->parent != parent || !graphic->visible) continue;
    const RECT where = DeviceRect(*graphic);
    if (where.right <= where.left || where.bottom <= where.top) continue;
    if (graphic->kind == PeerKind::Image)
      PaintImage(*graphic, dc, where);
    else
      PaintLabel(*graphic, dc, where);
  }
}

Peer* Peers::GraphicAt(Handle parent, POINT at) {
  for (auto graphic = graphics_.rbegin(); graphic != graphics_.rend(); ++graphic) {
    const RECT where = DeviceRect(**graphic);
    if ((*graphic)->parent == parent && (*graphic)->visible && PtInRect(&where, at)) return *graphic;
  }
  return nullptr;
}

void Peers::PaintImage(Peer& peer, HDC dc, const RECT& where) {
  // An image without a picture shows its parent, which has painted itself beneath.
  if (peer.picture == nullptr) return;
  const int width = where.right - where.left;
  const int height = where.bottom - where.top;
  const Picture& picture = *peer.picture->picture;
  const HDC source = CreateCompatibleDC(dc);
  if (picture.width == width && picture.height == height) {
    // Same size: a plain copy, so the photograph shows pixel for pixel.
    const HGDIOBJ old = SelectObject(source, peer.picture->bitmap);
    BitBlt(dc, where.left, where.top, width, height, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
  } else {
    if (peer.scaled == nullptr || peer.scaled_width != width || peer.scaled_height != height) {
      if (peer.scaled != nullptr) DeleteObject(peer.scaled);
      peer.scaled = CreateCompatibleBitmap(dc, width, height);
      peer.scaled_width = width;
      peer.scaled_height = height;
      const HDC target = CreateCompatibleDC(dc);
      const HGDIOBJ old_target = SelectObject(target, peer.scaled);
      const HGDIOBJ old_source = SelectObject(source, peer.picture->bitmap);
      // Nearest pixel, as the layout's stretched images have always been drawn.
      SetStretchBltMode(target, COLORONCOLOR);
      StretchBlt(target, 0, 0, width, height, source, 0, 0, picture.width, picture.height, SRCCOPY);
      SelectObject(source, old_source);
      SelectObject(target, old_target);
      DeleteDC(target);
    }
    const HGDIOBJ old = SelectObject(source, peer.scaled);
    BitBlt(dc, where.left, where.top, width, height, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
  }
  DeleteDC(source);
}

void Peers::Paint(Peer& peer, HDC dc) {
  RECT client;
  GetClientRect(peer.window, &client);
  switch (peer.kind) {
    case PeerKind::Image:
    case PeerKind::Label: break;  // painted by its parent
    case PeerKind::Panel:
    case PeerKind::Board: {
      FillSolid(dc, client, peer.color);
      if (peer.bevel && client.right > 0 && client.bottom > 0) {
        // A raised frame one logical pixel wide: light on the top and left, shadow on the
        // bottom and right.
        const int edge = std::max(scale_.ToDevice(1), 1);
        const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
        const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
        FillSolid(dc, RECT{0, 0, edge, client.bottom}, light);
        FillSolid(dc, RECT{0, 0, client.right - edge, edge}, light);
        FillSolid(dc, RECT{client.right - edge, 0, client.right, client.bottom}, shadow);
        FillSolid(dc, RECT{0, client.bottom - edge, client.right, client.bottom}, shadow);
      }
      PaintGraphicsIn(peer.handle, dc);
      break;
    }
  }
}

void Peers::PaintLabel(const Peer& peer, HDC dc, const RECT& where) {
  FillSolid(dc, where, peer.color);  // opaque background
  const HGDIOBJ old_font = SelectObject(dc, peer.font != nullptr ? peer.font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, peer.text_color);
  RECT text = where;  // DrawText keeps the text within it
  DrawTextW(dc, peer.text.c_str(), static_cast<int>(peer.text.size()), &text,
            DT_NOPREFIX | DT_EXPANDTABS | (peer.centered ? DT_CENTER : DT_LEFT));
  SelectObject(dc, old_font);
}

Peers::Pointer Peers::PointerIn(Handle parent, HWND window, UINT message, LPARAM l) {
  const POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
  if (message == WM_CAPTURECHANGED) {
    captured_ = nullptr;
    return Pointer::Control;
  }
  // A label that took a left press hears the pointer, wherever it goes, until the release.
  const bool captured = captured_ != nullptr && GetCapture() == window;
  Peer* graphic = captured ? captured_ : GraphicAt(parent, at);
  Peer* label = graphic != nullptr && graphic->kind == PeerKind::Label ? graphic : nullptr;
  const bool left_press = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
  // The system tells a second press in the same window; it is one on the same control.
  const std::pair<HWND, Handle> pressed{window, graphic != nullptr ? graphic->handle : parent};
  const bool second = message == WM_LBUTTONDBLCLK && pressed == last_press_;
  if (left_press) last_press_ = pressed;
  if (label == nullptr) {
    if (graphic != nullptr) return Pointer::Control;  // an image takes no input
    return second ? Pointer::Second : Pointer::Background;
  }
  const RECT where = DeviceRect(*label);
  const int x = scale_.ToLogical(at.x - where.left);
  const int y = scale_.ToLogical(at.y - where.top);
  const Handle handle = label->handle;
  switch (message) {
    case WM_MOUSEMOVE: Deliver(backend_, [&](EventSink& sink) { sink.MouseMove(handle, x, y); }); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The release comes to this label wherever the pointer is by then.
      SetCapture(window);
      captured_ = label;
      Deliver(backend_, [&](EventSink& sink) { sink.MouseDown(handle, MouseButton::Left, x, y, second); });
      break;
    case WM_RBUTTONDOWN:
      Deliver(backend_, [&](EventSink& sink) { sink.MouseDown(handle, MouseButton::Right, x, y, false); });
      break;
    case WM_MBUTTONDOWN:
      Deliver(backend_, [&](EventSink& sink) { sink.MouseDown(handle, MouseButton::Middle, x, y, false); });
      break;
    case WM_LBUTTONUP:
      if (captured) {
        captured_ = nullptr;
        ReleaseCapture();
      }
      Deliver(backend_, [&](EventSink& sink) { sink.MouseUp(handle, MouseButton::Left, x, y); });
      break;
    case WM_RBUTTONUP:
      Deliver(backend_, [&](EventSink& sink) { sink.MouseUp(handle, MouseButton::Right, x, y); });
      break;
    case WM_MBUTTONUP:
      Deliver(backend_, [&](EventSink& sink) { sink.MouseUp(handle, MouseButton::Middle, x, y); });
      break;
    default: break;
  }
  return Pointer::Control;
}

LRESULT CALLBACK Peers::ControlProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* peer = WindowOwner<Peer>(window, message, l);
  if (peer == nullptr || peer->window == nullptr) return DefWindowProcW(window, message, w, l);
  switch (message) {
    case WM_ERASEBKGND: return 1;  // painting covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      peer->owner->Paint(*peer, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_CAPTURECHANGED:
      // Only labels take the mouse; a panel lets it be.
      peer->owner->PointerIn(peer->handle, window, message, l);
      return 0;
    default: return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace platform::win32
