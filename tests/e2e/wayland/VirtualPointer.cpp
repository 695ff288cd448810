// The Wayland tests' pointer device: the virtual pointer protocol on a connection of its own.
#include "tests/e2e/wayland/VirtualPointer.h"

#include <time.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace wayland_test {

namespace {

// Event time in milliseconds on the monotonic clock, cut to 32 bits so it wraps; 5 s and 250000000
// ns give 5250.
std::uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// Linux input codes: BTN_LEFT, BTN_MIDDLE, BTN_RIGHT.
std::uint32_t ButtonCode(int button) {
  // Button 2 gives the middle code and 3 the right one; any other number, 1 included, falls back
  // to left.
  switch (button) {
    case 2: return 0x112;
    case 3: return 0x111;
    default: return 0x110;
  }
}

}  // namespace

VirtualPointer::VirtualPointer() {
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return;
  registry_ = wl_display_get_registry(display_);
  // Static, because the registry keeps this listener's address after the constructor returns.
  static const wl_registry_listener listener = {&Global, &GlobalRemove};
  wl_registry_add_listener(registry_, &listener, this);
  // The first roundtrip lets Global bind the seat and manager before the device is asked for; the
  // second waits until the compositor has made it.
  wl_display_roundtrip(display_);
  if (manager_ != nullptr) pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, seat_);
  wl_display_roundtrip(display_);
}

VirtualPointer::~VirtualPointer() {
  if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (display_ != nullptr) {
    // A roundtrip sends the destroy request before the connection closes.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

bool VirtualPointer::MoveTo(int x, int y, int width, int height) {
  if (pointer_ == nullptr) return false;
  // Coordinates are held inside the output: x = -3 on a width of 800 is sent as 0, and x = 900 as
  // 800.
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), static_cast<std::uint32_t>(std::clamp(x, 0, width)),
                                          static_cast<std::uint32_t>(std::clamp(y, 0, height)),
                                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  return Send();
}

bool VirtualPointer::Button(int button, bool pressed) {
  if (pointer_ == nullptr) return false;
  zwlr_virtual_pointer_v1_button(pointer_, NowMs(), ButtonCode(button),
                                 pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  return Send();
}

bool VirtualPointer::Send() {
  zwlr_virtual_pointer_v1_frame(pointer_);
  // The frame ends the event just queued; the roundtrip waits until the compositor has handled it,
  // and a negative result means the connection failed.
  return wl_display_roundtrip(display_) >= 0;
}

void VirtualPointer::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t) {
  auto* self = static_cast<VirtualPointer*>(data);
  // Only the first seat advertised is bound, while a later manager replaces an earlier one.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr)
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    self->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

// Removed globals are ignored.
void VirtualPointer::GlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace wayland_test
