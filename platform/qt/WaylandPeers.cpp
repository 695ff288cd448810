// The controls' subsurfaces: their looks drawn into shared memory once per change, their moves one position each.
#include "platform/qt/WaylandPeers.h"

#include <wayland-client.h>

#include "viewporter-client-protocol.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace platform::qt::wayland {

namespace {

// The source pixels of a picture, wherever they are kept; nothing when it has none.
const std::uint32_t* SourcePixels(const Picture& picture) {
  if (const auto* shm = dynamic_cast<const ShmPicture*>(&picture)) return shm->buffer ? shm->buffer->Pixels() : nullptr;
  if (picture.pixels.size() < static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
    return nullptr;
  return picture.pixels.data();
}

// An empty region: the controls take no pointer input themselves. It all reaches the board,
// which finds the control under the pointer.
void TakeNoInput(Client& client, wl_surface* surface) {
  wl_region* region = wl_compositor_create_region(client.Compositor());
  wl_surface_set_input_region(surface, region);
  wl_region_destroy(region);
}

}  // namespace

void DeclareOpaque(Client& client, wl_surface* surface, int width, int height) {
  wl_region* region = wl_compositor_create_region(client.Compositor());
  wl_region_add(region, 0, 0, width, height);
  wl_surface_set_opaque_region(surface, region);
  wl_region_destroy(region);
}

// ---- PictureBuffers ----

std::shared_ptr<ShmBuffer> PictureBuffers::Get(Client& client, const std::shared_ptr<const Picture>& picture, int width,
                                               int height) {
  if (!picture || width <= 0 || height <= 0 || picture->width <= 0 || picture->height <= 0) return nullptr;
  // The photograph at its own size is its own buffer.
  if (const auto* shm = dynamic_cast<const ShmPicture*>(picture.get()))
    if (shm->buffer && shm->buffer->Width() == width && shm->buffer->Height() == height) return shm->buffer;
  std::erase_if(entries_, [](const Entry& entry) { return entry.buffer.expired() || entry.picture.expired(); });
  for (const auto& entry : entries_)
    if (entry.width == width && entry.height == height && entry.picture.lock() == picture)
      if (auto buffer = entry.buffer.lock()) return buffer;
  const std::uint32_t* source = SourcePixels(*picture);
  if (source == nullptr) return nullptr;
  auto buffer = client.CreateBuffer(width, height);
  if (!buffer) return nullptr;
  ScaleNearest(source, picture->width, picture->height, buffer->Pixels(), width, height);
  ++made_;
  entries_.push_back({picture, width, height, buffer});
  return buffer;
}

// ---- SurfacePeer ----

SurfacePeer::SurfacePeer(SurfaceContext& context, Handle handle, PeerKind kind, SurfacePeer* parent, Layer* layer,
                         std::string_view name)
    : QtPeer(handle, kind), context_(context), parent_(parent), layer_(layer), name_(name) {
  if (PaintedByParent()) parent_->painted_.push_back(this);
}

// The backend takes children away before their parents.
SurfacePeer::~SurfacePeer() {
  std::erase(context_.moved_in, this);
  std::erase(context_.stale, this);
  if (PaintedByParent()) std::erase(parent_->painted_, this);
  Tear();
}

QSize SurfacePeer::DeviceSize() const {
  return QSize(context_.ToDevice(std::max(0, bounds_.width)), context_.ToDevice(std::max(0, bounds_.height)));
}

int SurfacePeer::Inset() const { return parent_ == nullptr && layer_ != nullptr ? layer_->Inset() : 0; }

void SurfacePeer::MovedInParent() {
  if (parent_ == nullptr) {
    if (layer_ != nullptr) layer_->MovedIn();
  } else if (std::find(context_.moved_in.begin(), context_.moved_in.end(), parent_) == context_.moved_in.end()) {
    context_.moved_in.push_back(parent_);
  }
}

void SurfacePeer::SetBounds(Rect bounds) {
  if (bounds == bounds_) return;
  const bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
  const bool moved = bounds.left != bounds_.left || bounds.top != bounds_.top;
  bounds_ = bounds;
  if (PaintedByParent()) {
    if (resized) look_stale_ = true;
    if (visible_) parent_->Invalidate();
    return;
  }
  if (subsurface_ != nullptr && moved) {
    // Only a position: the compositor moves what it has, nothing is drawn again.
    wl_subsurface_set_position(subsurface_, bounds_.left + Inset(), bounds_.top + Inset());
    MovedInParent();
  }
  if (resized) Invalidate();
}

void SurfacePeer::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (PaintedByParent()) {
    parent_->Invalidate();
    return;
  }
  UpdateBuffer();
}

void SurfacePeer::LookChanged() { Invalidate(); }

void SurfacePeer::Invalidate() {
  look_stale_ = true;
  if (PaintedByParent()) {
    if (visible_) parent_->Invalidate();
    return;
  }
  // Within a call into the game, drawn once when the call has made all its changes (a desktop
  // resized in the intro changes its panel, picture, bar and label in one tick).
  if (context_.dispatching && context_.dispatching()) {
    if (std::find(context_.stale.begin(), context_.stale.end(), this) == context_.stale.end())
      context_.stale.push_back(this);
    return;
  }
  UpdateBuffer();
}

void SurfacePeer::Repaint() { UpdateBuffer(); }

void SurfacePeer::Redraw() {
  if (PaintedByParent()) {
    Invalidate();
    return;
  }
  look_stale_ = true;
  if (surface_ != nullptr) wl_surface_set_buffer_scale(surface_, context_.scale);
  UpdateBuffer();
}

void SurfacePeer::Build(wl_surface* parent_surface) {
  Tear();
  if (PaintedByParent()) return;  // drawn into its parent's buffer: no surface of its own
  surface_ = wl_compositor_create_surface(context_.client.Compositor());
  TakeNoInput(context_.client, surface_);
  wl_surface_set_buffer_scale(surface_, context_.scale);
  subsurface_ = wl_subcompositor_get_subsurface(context_.client.Subcompositor(), surface_, parent_surface);
  // Its own commits show at once; its position still waits for the parent's commit.
  wl_subsurface_set_desync(subsurface_);
  wl_subsurface_set_position(subsurface_, bounds_.left + Inset(), bounds_.top + Inset());
  MovedInParent();
  attached_ = nullptr;
  UpdateBuffer();
}

void SurfacePeer::Tear() {
  if (subsurface_ != nullptr) wl_subsurface_destroy(subsurface_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  subsurface_ = nullptr;
  surface_ = nullptr;
  attached_ = nullptr;
  attached_size_ = QSize();
}

void SurfacePeer::Commit() {
  if (surface_ == nullptr) return;
  wl_surface_commit(surface_);
  ++move_commits_;
}

void SurfacePeer::UpdateBuffer() {
  if (PaintedByParent()) return;  // its parent draws it
  const QSize device = DeviceSize();
  const bool shown = visible_ && !device.isEmpty();
  // A control hidden keeps its look for when it shows again; one never shown draws nothing.
  if (shown && look_stale_) DrawLook();
  if (surface_ == nullptr) {
    previous_look_.reset();
    return;
  }
  // A panel's buffer covers the whole panel, its picture drawn in, even where a bar lies over it:
  // wlroots repaints where a moved surface was by that surface's own buffer alone, not by its
  // children's, so a smaller buffer would leave the children's old place on the screen.
  ShmBuffer* wanted = shown ? look_.get() : nullptr;
  if (wanted == attached_ && !look_changed_) return;
  attached_ = wanted;
  look_changed_ = false;
  wl_surface_attach(surface_, wanted != nullptr ? wanted->Buffer() : nullptr, 0, 0);
  const QSize size = wanted != nullptr ? QSize(wanted->Width(), wanted->Height()) : QSize();
  if (wanted != nullptr) {
    wl_surface_damage_buffer(surface_, 0, 0, wanted->Width(), wanted->Height());
    DeclareOpaque(context_.client, surface_, bounds_.width, bounds_.height);
  }
  wl_surface_commit(surface_);
  // wlroots keeps a commit's damage as the surface's until its next commit: every later commit
  // of the board would repaint it again, each tick. One more commit, with nothing new, clears it.
  wl_surface_commit(surface_);
  if (wanted != nullptr) attached_size_ = size;
  // The old look goes only once the new one has taken its place.
  previous_look_.reset();
}

void SurfacePeer::DrawLook() {
  look_stale_ = false;
  look_changed_ = true;
  previous_look_ = look_;
  const QSize device = DeviceSize();
  if (Kind() == PeerKind::Image) {
    // An image without a picture shows its panel: it has no buffer.
    look_ = context_.pictures.Get(context_.client, ShownPicture(), device.width(), device.height());
    return;
  }
  auto buffer = context_.client.CreateBuffer(device.width(), device.height());
  if (!buffer) {
    look_.reset();
    return;
  }
  QImage image(reinterpret_cast<uchar*>(buffer->Pixels()), buffer->Width(), buffer->Height(), buffer->Stride(),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(context_.scale);
  {
    QPainter painter(&image);
    PaintLook(painter, bounds_.width, bounds_.height);
    PaintChildren(painter);
  }
  look_ = std::move(buffer);
}

void SurfacePeer::PaintChildren(QPainter& painter) {
  for (SurfacePeer* child : painted_) {
    if (!child->visible_ || child->bounds_.width <= 0 || child->bounds_.height <= 0) continue;
    painter.save();
    painter.translate(child->bounds_.left, child->bounds_.top);
    painter.setClipRect(QRect(0, 0, child->bounds_.width, child->bounds_.height), Qt::IntersectClip);
    if (child->Kind() == PeerKind::Image) {
      // The picture at the image's device size, kept by the image (and shared by every image of
      // that size); an image without a picture shows its parent.
      if (child->look_stale_) child->DrawLook();
      child->previous_look_.reset();
      if (const ShmBuffer* look = child->look_.get()) {
        QImage picture(reinterpret_cast<const uchar*>(look->Pixels()), look->Width(), look->Height(), look->Stride(),
                       QImage::Format_RGB32);
        picture.setDevicePixelRatio(context_.scale);
        painter.drawImage(QPoint(0, 0), picture);
      }
    } else {
      child->PaintLook(painter, child->bounds_.width, child->bounds_.height);
    }
    child->PaintChildren(painter);
    painter.restore();
  }
}

// ---- Layer ----

void Layer::Build(wl_surface* board_surface, QSize size) {
  Tear();
  size_ = size;
  if (is_board_) {
    // The pixel first takes the surface after the toolkit's first paint: nothing may be
    // attached to a window before the compositor has configured it.
    surface_ = board_surface;
    if (auto* viewporter = context_.client.Viewporter()) viewport_ = wp_viewporter_get_viewport(viewporter, surface_);
    return;
  }
  surface_ = wl_compositor_create_surface(context_.client.Compositor());
  TakeNoInput(context_.client, surface_);
  subsurface_ = wl_subcompositor_get_subsurface(context_.client.Subcompositor(), surface_, board_surface);
  wl_subsurface_set_desync(subsurface_);
  wl_subsurface_set_position(subsurface_, -Inset(), -Inset());
  Fill();
}

void Layer::SetColor(QColor color) {
  if (color == color_) return;
  color_ = color;
  if (surface_ != nullptr && (!is_board_ || shows_own_pixel_)) Fill();
}

void Layer::Retake() {
  shows_own_pixel_ = false;
  if (surface_ != nullptr) Fill();
}

void Layer::Fill() {
  if (is_board_ && viewport_ == nullptr) {  // the toolkit's buffer fills the board
    fill_.reset();
    return;
  }
  // One logical pixel of the layer's colour, made again only when the colour or the scale has
  // changed: the board's pixel is put back after every paint of the toolkit's. The old one goes
  // once the new one has taken its place.
  const std::uint32_t pixel = 0xFF000000u | (color_.rgb() & 0xFFFFFFu);
  std::shared_ptr<ShmBuffer> previous;
  if (!fill_ || fill_->Width() != context_.scale || fill_pixel_ != pixel) {
    previous = std::exchange(fill_, context_.client.CreateBuffer(context_.scale, context_.scale));
    if (!fill_) return;
    std::fill_n(fill_->Pixels(), context_.scale * context_.scale, pixel);
    fill_pixel_ = pixel;
    ++pixels_made_;
  }
  wl_surface_set_buffer_scale(surface_, context_.scale);
  if (is_board_) {
    // Over the whole board, which hides whatever lies beneath it.
    wp_viewport_set_destination(viewport_, size_.width(), size_.height());
    DeclareOpaque(context_.client, surface_, size_.width(), size_.height());
  } else {
    DeclareOpaque(context_.client, surface_, 1, 1);
  }
  wl_surface_attach(surface_, fill_->Buffer(), 0, 0);
  wl_surface_damage_buffer(surface_, 0, 0, fill_->Width(), fill_->Height());
  wl_surface_commit(surface_);
  // Its damage stays the layer's until its next commit: one more, with nothing new, so that
  // the commits that put moves on the screen repaint only what moved.
  wl_surface_commit(surface_);
  shows_own_pixel_ = true;
  ++fills_;
}

void Layer::Tear() {
  // The board's surface is the toolkit's, which takes it away; the stretch goes with its next
  // commit, and nothing of ours commits it again.
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  if (subsurface_ != nullptr) wl_subsurface_destroy(subsurface_);
  if (surface_ != nullptr && !is_board_) wl_surface_destroy(surface_);
  viewport_ = nullptr;
  subsurface_ = nullptr;
  surface_ = nullptr;
  shows_own_pixel_ = false;
}

void Layer::MovedIn() {
  auto& moved = context_.layers_moved_in;
  if (std::find(moved.begin(), moved.end(), this) == moved.end()) moved.push_back(this);
}

void Layer::Commit() {
  if (surface_ == nullptr) return;
  wl_surface_commit(surface_);
  ++move_commits_;
}

}  // namespace platform::qt::wayland
