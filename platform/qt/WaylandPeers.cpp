// The controls' subsurfaces: their looks drawn into shared memory once per change, their moves one position each.
#include "platform/qt/WaylandPeers.h"

#include <wayland-client.h>

#include "platform/qt/QtShared.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace platform::qt::wayland {

QColor ColorOf(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                static_cast<int>((bgr >> 16) & 0xFFu));
}

QFont FontOf(const Font& font) {
  // The layout's face is a Windows Japanese font; these carry the same glyphs on Linux.
  QStringList families{"VL PGothic", "VL Gothic", "Noto Sans CJK JP", "IPAPGothic", "TakaoPGothic"};
  const QString face = QString::fromUtf8(font.face.data(), static_cast<qsizetype>(font.face.size()));
  if (!face.isEmpty() && !families.contains(face)) families.prepend(face);
  QFont qfont;
  qfont.setFamilies(families);
  qfont.setPixelSize(font.pixel_height > 0 ? font.pixel_height : 12);
  return qfont;
}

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

ShmBuffer* SurfaceContext::Stub() {
  if (!stub || stub->Width() != scale) {
    stub = client.CreateBuffer(scale, scale);
    if (stub) std::fill_n(stub->Pixels(), scale * scale, 0xFF000000u);
  }
  return stub.get();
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
  // Nearest pixel, as a stretched blit does it.
  std::vector<int> columns(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    columns[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * picture->width / width);
  for (int y = 0; y < height; ++y) {
    const auto row = static_cast<std::size_t>(static_cast<std::int64_t>(y) * picture->height / height);
    const std::uint32_t* from = source + row * static_cast<std::size_t>(picture->width);
    std::uint32_t* to = buffer->Pixels() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (width == picture->width) {
      std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
    } else {
      for (int x = 0; x < width; ++x) to[x] = from[columns[static_cast<std::size_t>(x)]];
    }
  }
  ++made_;
  entries_.push_back({picture, width, height, buffer});
  return buffer;
}

// ---- SurfacePeer ----

SurfacePeer::SurfacePeer(SurfaceContext& context, Handle handle, PeerKind kind, SurfacePeer* parent, Layer* layer,
                         std::string_view name)
    : context_(context), handle_(handle), kind_(kind), parent_(parent), layer_(layer), name_(name) {
  Font initial;
  initial.face = "VL PGothic";
  SetFont(initial);
}

SurfacePeer::~SurfacePeer() {
  std::erase(context_.moved_in, this);
  Tear();
}

QSize SurfacePeer::DeviceSize() const {
  return QSize(context_.ToDevice(std::max(0, bounds_.width)), context_.ToDevice(std::max(0, bounds_.height)));
}

int SurfacePeer::Inset() const { return parent_ == nullptr ? Layer::kInset : 0; }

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
  if (resized) {
    look_stale_ = true;
    context_.cover_stale = true;
  }
  if (subsurface_ != nullptr && moved) {
    // Only a position: the compositor moves what it has, nothing is drawn again.
    wl_subsurface_set_position(subsurface_, bounds_.left + Inset(), bounds_.top + Inset());
    MovedInParent();
  }
  if (resized) UpdateBuffer();
}

void SurfacePeer::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  context_.cover_stale = true;
  UpdateBuffer();
}

void SurfacePeer::SetColor(QColor color) {
  if (color == color_) return;
  color_ = color;
  if (kind_ != PeerKind::Image) {
    look_stale_ = true;
    UpdateBuffer();
  }
}

void SurfacePeer::SetBevel(bool raised) {
  if (raised == raised_) return;
  raised_ = raised;
  if (kind_ == PeerKind::Panel) {
    look_stale_ = true;
    UpdateBuffer();
  }
}

void SurfacePeer::SetText(const QString& text, bool centered) {
  if (text == text_ && centered == centered_) return;
  text_ = text;
  centered_ = centered;
  if (kind_ == PeerKind::Label) {
    look_stale_ = true;
    UpdateBuffer();
  }
}

void SurfacePeer::SetFont(const Font& font) {
  const QFont qfont = FontOf(font);
  const QColor text_color = ColorOf(font.color);
  if (qfont == font_ && text_color == text_color_) return;
  font_ = qfont;
  text_color_ = text_color;
  if (kind_ == PeerKind::Label) {
    look_stale_ = true;
    UpdateBuffer();
  }
}

void SurfacePeer::SetPicture(std::shared_ptr<const Picture> picture) {
  if (picture == picture_) return;
  picture_ = std::move(picture);
  context_.cover_stale = true;
  if (kind_ == PeerKind::Image) {
    look_stale_ = true;
    UpdateBuffer();
  }
}

void SurfacePeer::SetCovered(bool covered) {
  if (covered == covered_) return;
  covered_ = covered;
  UpdateBuffer();
}

void SurfacePeer::Redraw() {
  look_stale_ = true;
  if (surface_ != nullptr) wl_surface_set_buffer_scale(surface_, context_.scale);
  UpdateBuffer();
}

void SurfacePeer::Build(wl_surface* parent_surface) {
  Tear();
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
}

void SurfacePeer::Commit() {
  if (surface_ == nullptr) return;
  wl_surface_commit(surface_);
  ++move_commits_;
}

void SurfacePeer::UpdateBuffer() {
  const QSize device = DeviceSize();
  const bool shown = visible_ && !device.isEmpty();
  // A control hidden keeps its look for when it shows again; one never shown, or covered by
  // its children, draws nothing.
  if (shown && look_stale_ && !covered_) DrawLook();
  if (surface_ == nullptr) {
    previous_look_.reset();
    return;
  }
  // A covered panel still needs a buffer: a surface without one is off the screen, and so
  // are its children.
  ShmBuffer* wanted = !shown ? nullptr : covered_ ? context_.Stub() : look_.get();
  if (wanted == attached_ && !look_changed_) return;
  attached_ = wanted;
  look_changed_ = false;
  wl_surface_attach(surface_, wanted != nullptr ? wanted->Buffer() : nullptr, 0, 0);
  if (wanted != nullptr) {
    wl_surface_damage_buffer(surface_, 0, 0, wanted->Width(), wanted->Height());
    DeclareOpaque(context_.client, surface_, bounds_.width, bounds_.height);
  }
  wl_surface_commit(surface_);
  // The old look goes only once the new one has taken its place.
  previous_look_.reset();
}

void SurfacePeer::DrawLook() {
  look_stale_ = false;
  look_changed_ = true;
  previous_look_ = look_;
  const QSize device = DeviceSize();
  if (kind_ == PeerKind::Image) {
    // An image without a picture shows its panel: it has no buffer.
    look_ = context_.pictures.Get(context_.client, picture_, device.width(), device.height());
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
    const int width = bounds_.width, height = bounds_.height;
    const QRect area(0, 0, width, height);
    painter.fillRect(area, color_);
    if (kind_ == PeerKind::Panel && raised_ && width >= 2 && height >= 2) {
      DrawRaisedFrame(painter, width, height);
    } else if (kind_ == PeerKind::Label) {
      DrawLabelText(painter, area, text_, font_, text_color_, centered_);
    }
  }
  look_ = std::move(buffer);
}

// ---- Layer ----

void Layer::Build(wl_surface* board_surface) {
  Tear();
  surface_ = wl_compositor_create_surface(context_.client.Compositor());
  TakeNoInput(context_.client, surface_);
  subsurface_ = wl_subcompositor_get_subsurface(context_.client.Subcompositor(), surface_, board_surface);
  wl_subsurface_set_desync(subsurface_);
  // Its pixel just off the board's corner, where it covers nothing.
  wl_subsurface_set_position(subsurface_, -kInset, -kInset);
  wl_surface_set_buffer_scale(surface_, context_.scale);
  Fill();
}

void Layer::SetColor(QColor color) {
  if (color == color_) return;
  color_ = color;
  if (surface_ != nullptr) Fill();
}

void Layer::Fill() {
  // One logical pixel of the board's colour on the board: it shows the layer's controls.
  const auto previous = std::move(fill_);
  fill_ = context_.client.CreateBuffer(context_.scale, context_.scale);
  if (!fill_) return;
  std::fill_n(fill_->Pixels(), context_.scale * context_.scale, 0xFF000000u | (color_.rgb() & 0xFFFFFFu));
  wl_surface_attach(surface_, fill_->Buffer(), 0, 0);
  wl_surface_damage_buffer(surface_, 0, 0, fill_->Width(), fill_->Height());
  DeclareOpaque(context_.client, surface_, 1, 1);
  wl_surface_commit(surface_);
}

void Layer::Tear() {
  if (subsurface_ != nullptr) wl_subsurface_destroy(subsurface_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  subsurface_ = nullptr;
  surface_ = nullptr;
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
