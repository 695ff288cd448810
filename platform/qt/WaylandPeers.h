// The controls on Wayland: each a subsurface of the board whose buffer is drawn once per change
// and which the compositor moves by its position alone.
#pragma once

#include <QColor>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Backend.h"
#include "platform/qt/QtPeer.h"
#include "platform/qt/WaylandClient.h"

class QPainter;
struct wl_subsurface;
struct wl_surface;
struct wp_viewport;

namespace platform::qt::wayland {

// A photograph whose pixels are in shared memory: shown at its own size without a copy.
class ShmPicture final : public Picture {
 public:
  std::shared_ptr<ShmBuffer> buffer;
};

// One buffer per (picture, device size), shared by every image of that size and dropped when
// none shows it any more.
class PictureBuffers {
 public:
  std::shared_ptr<ShmBuffer> Get(Client& client, const std::shared_ptr<const Picture>& picture, int width, int height);
  int Made() const { return made_; }

 private:
  struct Entry {
    std::weak_ptr<const Picture> picture;
    int width = 0, height = 0;
    std::weak_ptr<ShmBuffer> buffer;
  };
  std::vector<Entry> entries_;
  int made_ = 0;
};

class SurfacePeer;

class Layer;

// What every peer shares.
struct SurfaceContext {
  Client& client;
  PictureBuffers pictures;
  int scale = 1;  // device pixels per logical pixel
  // Surfaces whose children moved: their commit puts the moves on the screen.
  std::vector<SurfacePeer*> moved_in;
  std::vector<Layer*> layers_moved_in;
  // Surfaces whose look is drawn again once the call into the game under way has made all its
  // changes (Repaint), and whether one is under way.
  std::vector<SurfacePeer*> stale;
  std::function<bool()> dispatching;
  explicit SurfaceContext(Client& c) : client(c) {}
  int ToDevice(int logical) const { return logical * scale; }
};

// One control's subsurface. A new look is drawn into a buffer of its own at once; a move is a
// position, put on the screen by the commit of the surface it lies in.
class SurfacePeer final : public QtPeer {
 public:
  // A control without a parent lies in layer; one with a parent in its parent's surface.
  SurfacePeer(SurfaceContext& context, Handle handle, PeerKind kind, SurfacePeer* parent, Layer* layer,
              std::string_view name);
  ~SurfacePeer() override;

  SurfacePeer* Parent() const { return parent_; }
  // A control inside another is drawn into the buffer of the control on the board that holds it,
  // in its place: a desktop (a panel, its picture, its bar and the bar's label) is one buffer that
  // the compositor moves and paints once per pixel, nothing hidden under another opaque buffer.
  // It has no surface of its own. Nothing inside a desktop moves on its own in play.
  bool PaintedByParent() const { return parent_ != nullptr; }
  // The surface shows a buffer.
  bool ShowsBuffer() const { return attached_ != nullptr; }
  const std::string& Name() const { return name_; }
  const Rect& Bounds() const { return bounds_; }
  bool Visible() const { return visible_; }
  wl_surface* Surface() const { return surface_; }

  void SetBounds(Rect bounds);
  void SetVisible(bool visible);

  // Commits made to put children's moves on the screen.
  int MoveCommits() const { return move_commits_; }

  // Makes the surface under parent_surface (the parent peer's, or its layer's), stacked
  // above the surfaces made before it, and shows what the game has set. Tear takes it away.
  void Build(wl_surface* parent_surface);
  void Tear();
  // Everything drawn again, as after a change of scale.
  void Redraw();
  // Its look drawn again if it has changed since it was last drawn.
  void Repaint();
  // Commits the surface, putting its children's moves on the screen.
  void Commit();

 private:
  void LookChanged() override;
  // Its look (or that of what it is drawn into) is to be drawn again: at once, or when the call
  // into the game under way ends.
  void Invalidate();
  QSize DeviceSize() const;
  // Where the board's origin lies in the parent surface.
  int Inset() const;
  void DrawLook();
  // Paints the controls inside it, each at its place and within its parent, the pictures' device
  // pixels one to one; painter's origin is this control's.
  void PaintChildren(QPainter& painter);
  void UpdateBuffer();
  void MovedInParent();

  SurfaceContext& context_;
  SurfacePeer* parent_;
  Layer* layer_;
  std::string name_;
  std::vector<SurfacePeer*> painted_;  // its children drawn into its buffer, in stacking order
  Rect bounds_;
  bool visible_ = false;
  // What the surface shows, and what it has been given.
  std::shared_ptr<ShmBuffer> look_;
  std::shared_ptr<ShmBuffer> previous_look_;
  bool look_stale_ = true;
  bool look_changed_ = false;
  int move_commits_ = 0;
  ShmBuffer* attached_ = nullptr;
  QSize attached_size_;  // of the last buffer the surface showed, in device pixels
  wl_surface* surface_ = nullptr;
  wl_subsurface* subsurface_ = nullptr;
};

// A layer of the board's top-level controls, a subsurface of the board's own (opaque) surface
// that carries its controls' positions. The board keeps the controls that never move in a layer
// of their own, so the commit that puts a tick's moves on the screen leaves them alone and the
// compositor repaints only what moved.
//
// The controls that move lie in the board's own surface, whose commit puts a tick's moves on the
// screen: wlroots repaints where a moved surface was only within its parent's area, which the
// board's surface covers everywhere, so no layer of ours is blended beneath the desktops. The
// still layer is one pixel of the board's colour just off the board's corner, where it covers
// nothing.
//
// The board's own surface shows one pixel of the board's colour, XRGB, stretched over the
// board by the viewporter, where the compositor offers it: the toolkit (Qt 6.4) draws the board
// into an ARGB buffer, which the compositor would blend wherever anything moved. The toolkit's
// buffer takes the surface whenever the toolkit paints the board; Retake gives it back.
class Layer {
 public:
  // is_board: the layer is the board's own surface, which the toolkit draws and owns.
  Layer(SurfaceContext& context, bool is_board) : context_(context), is_board_(is_board) {}
  ~Layer() { Tear(); }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  // Above the layers made before it; size is the board's, in logical pixels.
  void Build(wl_surface* board_surface, QSize size);
  void Tear();
  bool Built() const { return surface_ != nullptr; }
  wl_surface* Surface() const { return surface_; }
  // Where the board's origin lies in the layer, in logical pixels.
  int Inset() const { return is_board_ ? 0 : 1; }
  // The layer's pixel.
  void SetColor(QColor color);
  // The board's pixel back on the board's surface, after the toolkit's buffer took it.
  void Retake();
  // The board's surface shows the layer's own opaque pixel, not the toolkit's ARGB buffer.
  bool ShowsOwnPixel() const { return shows_own_pixel_; }
  // How many times the board's pixel was put on the board's surface.
  int Fills() const { return fills_; }
  // How many pixels were made for it (once per colour and scale).
  int PixelsMade() const { return pixels_made_; }
  void MovedIn();
  // Puts its controls' moves on the screen.
  void Commit();
  int MoveCommits() const { return move_commits_; }

 private:
  void Fill();
  SurfaceContext& context_;
  bool is_board_;
  QSize size_;
  QColor color_ = Qt::black;
  std::shared_ptr<ShmBuffer> fill_;
  std::uint32_t fill_pixel_ = 0;  // what fill_ holds, 0xAARRGGBB
  wl_surface* surface_ = nullptr;
  wl_subsurface* subsurface_ = nullptr;
  wp_viewport* viewport_ = nullptr;  // the board's, stretching its pixel over it
  bool shows_own_pixel_ = false;
  int move_commits_ = 0;
  int fills_ = 0;
  int pixels_made_ = 0;
};

// Declares a whole surface of width x height logical pixels opaque, so the compositor draws
// nothing of what lies under it.
void DeclareOpaque(Client& client, wl_surface* surface, int width, int height);

}  // namespace platform::qt::wayland
