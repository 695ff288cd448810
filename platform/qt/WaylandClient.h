// The Wayland objects the backend makes itself on Qt's connection: surfaces for the controls, shared-memory buffers,
// the screen copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Backend.h"

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wl_surface;
struct wp_viewporter;
struct zwlr_screencopy_manager_v1;
struct gtk_shell1;

namespace platform::qt::wayland {

// Our event queue, destroyed only once no object of ours on it is left: a buffer may outlive
// the backend that made it (a photograph the game still holds), and an event the toolkit's
// reading thread queues for an object whose queue is gone would land in freed memory.
struct EventQueue;

// A buffer in shared memory, 32-bit XRGB (0xFFRRGGBB in the host's byte order), that the
// compositor reads without copying through the connection. Destroyed with its last owner.
class ShmBuffer {
 public:
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  wl_buffer* Buffer() const { return buffer_; }
  std::uint32_t* Pixels() const { return pixels_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }  // bytes

 private:
  friend class Client;
  ShmBuffer() = default;
  wl_buffer* buffer_ = nullptr;
  std::uint32_t* pixels_ = nullptr;
  std::size_t size_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::shared_ptr<EventQueue> queue_;  // destroyed after the buffer
};

// What the screen copy brought: device pixels, rows top first.
struct ScreenCopy {
  std::shared_ptr<ShmBuffer> buffer;
  bool y_inverted = false;
  bool has_alpha = false;
};

// Globals bound on Qt's own connection but on an event queue of ours, so Qt never dispatches
// their events and we never dispatch Qt's.
class Client {
 public:
  // Nothing when the application does not run on Qt's wayland platform or lacks the globals
  // every control needs (compositor, subcompositor, shared memory).
  static std::unique_ptr<Client> Connect();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  wl_compositor* Compositor() const { return compositor_; }
  wl_subcompositor* Subcompositor() const { return subcompositor_; }
  wl_display* Display() const { return display_; }
  // Scales a surface's buffer to any size; nothing where the compositor lacks it.
  wp_viewporter* Viewporter() const { return viewporter_; }

  // A buffer of width x height pixels in a wl_shm format (XRGB8888 unless told); nothing when
  // shared memory cannot be had.
  std::shared_ptr<ShmBuffer> CreateBuffer(int width, int height, std::uint32_t format = kXrgb8888);
  static constexpr std::uint32_t kXrgb8888 = 1;
  // How many buffers were made so far.
  int BuffersMade() const { return buffers_made_; }

  // True when the compositor offers the screen copy protocol.
  bool CanCopyScreen() const { return screencopy_ != nullptr; }
  // True when the compositor draws the frames of windows (it offers to decorate them); GNOME
  // and weston leave a window's frame to the window.
  bool FramesWindows() const { return frames_windows_; }
  // Asks the desktop to treat the window of surface as a dialog, which GNOME places in the middle
  // of the screen; where the desktop has no such request, nothing. Before the window's first
  // picture: the desktop places a window as it maps it.
  void MarkDialog(wl_surface* surface);
  // The whole output as the compositor shows it now, within the bound; nothing (and why in
  // failure) when the compositor refuses or does not answer in time.
  std::optional<ScreenCopy> CopyOutput(wl_output* output, std::chrono::milliseconds bound, PhotographFailure* failure);

  // Sends what has been asked so far.
  void Flush();
  // Handles the events of our queue that have arrived (buffer releases and the like).
  void DispatchPending();

 private:
  Client() = default;
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  // Dispatches our queue until done() or the deadline; false on a broken connection.
  template <class Done>
  bool DispatchUntil(Done done, std::chrono::steady_clock::time_point deadline);

  wl_display* display_ = nullptr;
  std::shared_ptr<EventQueue> queue_owner_;
  wl_event_queue* queue_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  gtk_shell1* gtk_shell_ = nullptr;
  bool frames_windows_ = false;
  int buffers_made_ = 0;
};

}  // namespace platform::qt::wayland
