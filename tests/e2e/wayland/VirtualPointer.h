// A pointer device for the Wayland tests, on a connection of its own: the compositor hands its
// moves and presses to whichever surface lies under it, as it would a mouse's.
#pragma once

#include <cstdint>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace wayland_test {

class VirtualPointer {
 public:
  // Connects to WAYLAND_DISPLAY; Ready() tells whether the compositor made the device.
  VirtualPointer();
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  bool Connected() const { return display_ != nullptr; }
  bool Ready() const { return pointer_ != nullptr; }
  // Each call returns once the compositor has the event; false when the connection failed.
  // (x, y) on an output of width x height, held inside it.
  bool MoveTo(int x, int y, int width, int height);
  // button: 1 left, 2 middle, 3 right.
  bool Button(int button, bool pressed);

 private:
  bool Send();
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace wayland_test
