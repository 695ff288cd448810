// The backend's own Wayland objects on Qt's connection, on a queue of ours: globals, shared-memory buffers, the screen
// copy.
#include "platform/qt/WaylandClient.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <cstring>

#include "gtk-shell-dialog-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace platform::qt::wayland {

// Held through shared_ptr by the Client and by every ShmBuffer it makes, so this destructor runs
// only when the last of them is gone, however late that is.
struct EventQueue {
  wl_event_queue* queue = nullptr;
  ~EventQueue() {
    if (queue != nullptr) wl_event_queue_destroy(queue);
  }
};

// ---- ShmBuffer ----

ShmBuffer::~ShmBuffer() {
  // The compositor keeps what it still shows: it holds the memory by a mapping of its own.
  if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
  // size_ is the byte count the mapping was made with in CreateBuffer, which munmap needs
  // unchanged.
  if (pixels_ != nullptr) munmap(pixels_, size_);
}

// ---- Client ----

std::unique_ptr<Client> Client::Connect() {
  if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
  auto* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr) return nullptr;
  // The wl_display is Qt's, not ours: the destructor only flushes it and never disconnects it.
  auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
  if (display == nullptr) return nullptr;
  std::unique_ptr<Client> client(new Client);
  client->display_ = display;
  client->queue_owner_ = std::make_shared<EventQueue>();
  // queue_ is the raw handle used in calls; queue_owner_ decides when the queue is destroyed.
  client->queue_owner_->queue = client->queue_ = wl_display_create_queue(display);
  // The registry is made from a wrapper that already carries our queue, so it is on our queue from
  // its creation. Setting the queue afterwards would leave a moment in which Qt's reading thread
  // could queue its events on the default queue.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), client->queue_);
  client->registry_ = wl_display_get_registry(wrapper);
  // Destroying the wrapper leaves the registry made from it, and that registry's queue, untouched.
  wl_proxy_wrapper_destroy(wrapper);
  static const wl_registry_listener listener = {&Client::Global, &Client::GlobalRemove};
  wl_registry_add_listener(client->registry_, &listener, client.get());
  // One roundtrip on our queue runs Global for each global announced so far. On failure the Client
  // is dropped, and its destructor releases whatever was already bound.
  if (wl_display_roundtrip_queue(display, client->queue_) < 0) return nullptr;
  // Only these three are required; viewporter, screen copy and gtk shell stay null when absent.
  if (client->compositor_ == nullptr || client->subcompositor_ == nullptr || client->shm_ == nullptr) return nullptr;
  return client;
}

void Client::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  auto* client = static_cast<Client*>(data);
  // Binds at the lower of the offered and wanted versions. wl_compositor offered at 6 is bound at
  // 4; offered at 3, it is bound at 3.
  auto bind = [&](const wl_interface* type, std::uint32_t wanted) {
    return wl_registry_bind(registry, name, type, std::min(version, wanted));
  };
  // The null checks keep the first of each interface, so a second announcement of the same
  // interface binds nothing.
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && client->compositor_ == nullptr)
    client->compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && client->subcompositor_ == nullptr)
    client->subcompositor_ = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0 && client->shm_ == nullptr)
    client->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && client->viewporter_ == nullptr)
    client->viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && client->screencopy_ == nullptr)
    client->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 1));
  else if (std::strcmp(interface, gtk_shell1_interface.name) == 0 && client->gtk_shell_ == nullptr)
    client->gtk_shell_ = static_cast<gtk_shell1*>(bind(&gtk_shell1_interface, 1));
  else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
    client->frames_windows_ = true;  // the toolkit binds it for its own windows; seen here, not bound
}

// Removals are ignored: what was bound stays until the destructor.
void Client::GlobalRemove(void*, wl_registry*, std::uint32_t) {}

void Client::MarkDialog(wl_surface* surface) {
  if (gtk_shell_ == nullptr || surface == nullptr) return;
  // The first version has no request that ends the object: it goes with the surface.
  gtk_surface1* dialog = gtk_shell1_get_gtk_surface(gtk_shell_, surface);
  gtk_surface1_set_modal(dialog);
  // This frees only the client-side proxy and sends no request, so the modal state already asked
  // for stays. Flush sends it at once.
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(dialog));
  Flush();
}

Client::~Client() {
  if (gtk_shell_ != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(gtk_shell_));
  if (screencopy_ != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (subcompositor_ != nullptr) wl_subcompositor_destroy(subcompositor_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  // The flush puts the destroy requests on the wire now, since Qt keeps using the connection.
  if (display_ != nullptr) wl_display_flush(display_);
  // The queue goes with the last buffer still held elsewhere.
}

std::shared_ptr<ShmBuffer> Client::CreateBuffer(int width, int height, std::uint32_t format) {
  if (width <= 0 || height <= 0) return nullptr;
  // Four bytes per pixel, unpadded. For 800 x 600 the stride is 3200 and the size is 1,920,000
  // bytes, computed in size_t.
  const int stride = width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // MFD_CLOEXEC keeps the descriptor out of child processes.
  const int fd = memfd_create("vortrane-buffer", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return nullptr;
  }
  // MAP_SHARED makes our writes land in the file the compositor maps.
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // Counts only buffers whose memory was mapped.
  ++buffers_made_;
  std::shared_ptr<ShmBuffer> buffer(new ShmBuffer);
  // The buffer keeps the queue alive for as long as it lives.
  buffer->queue_ = queue_owner_;
  buffer->pixels_ = static_cast<std::uint32_t*>(memory);
  buffer->size_ = size;
  buffer->width_ = width;
  buffer->height_ = height;
  buffer->stride_ = stride;
  // The pool is sized for exactly this one buffer. It can be destroyed, and the descriptor closed,
  // right after the buffer is made, because the buffer keeps the pool's memory on the compositor's
  // side.
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size));
  buffer->buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

void Client::Flush() { wl_display_flush(display_); }

// Never blocks: it handles only events already on our queue.
void Client::DispatchPending() { wl_display_dispatch_queue_pending(display_, queue_); }

template <class Done>
bool Client::DispatchUntil(Done done, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  while (!done()) {
    // A passed deadline returns true like success; callers tell a timeout apart by checking their
    // own state afterwards.
    if (Clock::now() >= deadline) return true;
    // Qt's own thread reads the connection too and may take our events off it for us: look
    // in short slices, so such an event is seen soon.
    while (wl_display_prepare_read_queue(display_, queue_) != 0)
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
    // A pending dispatch may already have satisfied done(); the prepared read must be cancelled,
    // or other readers of the connection would wait on it.
    if (done()) {
      wl_display_cancel_read(display_);
      break;
    }
    // Sends our requests, such as a capture, before waiting on their answer.
    wl_display_flush(display_);
    pollfd descriptor{wl_display_get_fd(display_), POLLIN, 0};
    // Waits in 10 ms slices, so a 500 ms bound polls about 50 times at most. With no data the read
    // is cancelled, so Qt's reader is not held up.
    if (poll(&descriptor, 1, 10) > 0) {
      if (wl_display_read_events(display_) < 0) return false;
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
  }
  return true;
}

namespace {

// Filled by the frame's listeners below; it lives on CopyOutput's stack.
struct FrameState {
  std::uint32_t format = 0;
  int width = 0, height = 0, stride = 0;
  bool have_buffer = false;
  std::uint32_t flags = 0;
  bool ready = false;
  bool failed = false;
};

// Records the size and layout the compositor wants the copy buffer to have.
void OnBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
              std::uint32_t stride) {
  auto* state = static_cast<FrameState*>(data);
  state->format = format;
  state->width = static_cast<int>(width);
  state->height = static_cast<int>(height);
  state->stride = static_cast<int>(stride);
  state->have_buffer = true;
}
void OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<FrameState*>(data)->flags = flags;
}
// The timestamp is not used, only the fact that the copy is done.
void OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<FrameState*>(data)->ready = true;
}
void OnFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; }

}  // namespace

std::optional<ScreenCopy> Client::CopyOutput(wl_output* output, std::chrono::milliseconds bound,
                                             PhotographFailure* failure) {
  using Reason = PhotographFailure::Reason;
  // Every failure here reports Desktop::kNone along with the reason and text.
  auto fail = [&](Reason reason, const char* why) -> std::optional<ScreenCopy> {
    if (failure != nullptr) *failure = {reason, PhotographFailure::Desktop::kNone, why};
    return std::nullopt;
  };
  if (screencopy_ == nullptr || output == nullptr)
    return fail(Reason::kNoRoute, "the compositor offers no screen copy");
  const auto deadline = std::chrono::steady_clock::now() + bound;
  FrameState state;
  static const zwlr_screencopy_frame_v1_listener listener = {&OnBuffer, &OnFlags, &OnReady, &OnFailed};
  // The 0 asks for the screen without the cursor drawn in.
  zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, output);
  zwlr_screencopy_frame_v1_add_listener(frame, &listener, &state);
  // Declared after state, so the frame is destroyed on every return path before state goes, and no
  // listener can reach freed state.
  struct FrameGuard {
    zwlr_screencopy_frame_v1* frame;
    ~FrameGuard() { zwlr_screencopy_frame_v1_destroy(frame); }
  } guard{frame};
  if (!DispatchUntil([&] { return state.have_buffer || state.failed; }, deadline))
    return fail(Reason::kTechnical, "the connection to the compositor broke");
  if (state.failed) return fail(Reason::kDesktopRefused, "the compositor refused to copy the screen");
  if (!state.have_buffer) return fail(Reason::kTechnical, "the compositor did not answer in time");
  // Only 32-bit formats with four bytes per pixel are read.
  if (state.format != WL_SHM_FORMAT_XRGB8888 && state.format != WL_SHM_FORMAT_ARGB8888)
    return fail(Reason::kTechnical, "the compositor offers the screen in a pixel format the game does not read");
  // CreateBuffer always uses width * 4, so padded rows cannot be matched. A width of 1920 must
  // come with a stride of 7680.
  if (state.stride != state.width * 4)
    return fail(Reason::kTechnical, "the compositor asks for rows of an unexpected length");
  // In the format offered: the compositor checks the buffer against it.
  auto buffer = CreateBuffer(state.width, state.height, state.format);
  if (!buffer) return fail(Reason::kTechnical, "no shared memory for the screen's pixels");
  // The copy request goes out with the flush inside DispatchUntil.
  zwlr_screencopy_frame_v1_copy(frame, buffer->Buffer());
  // Both waits share one deadline, so the bound covers the whole copy.
  if (!DispatchUntil([&] { return state.ready || state.failed; }, deadline))
    return fail(Reason::kTechnical, "the connection to the compositor broke");
  if (state.failed) return fail(Reason::kDesktopRefused, "the compositor refused to copy the screen");
  if (!state.ready) return fail(Reason::kTechnical, "the compositor did not answer in time");
  ScreenCopy copy;
  copy.buffer = std::move(buffer);
  // Set when the compositor delivered the rows bottom first.
  copy.y_inverted = (state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
  copy.has_alpha = state.format == WL_SHM_FORMAT_ARGB8888;
  return copy;
}

}  // namespace platform::qt::wayland
