// A pointer for the Wayland end-to-end tests: a virtual pointer device that moves and clicks as told on standard input.
//
//   pointer WIDTH HEIGHT < commands
//     move X Y        the pointer to (X, Y) of the WIDTH x HEIGHT output
//     press BUTTON    1 left, 2 middle, 3 right
//     release BUTTON
//     click BUTTON    press and release
// A headless compositor has no input devices, so its seat has no pointer until one like this
// exists; it stays while the program runs (until standard input closes). Prints "ready" once
// the compositor has the device, and "ok" after each command has reached it.
#include <time.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* manager = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat == nullptr)
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

std::uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

std::uint32_t ButtonCode(int button) {
  // Linux input codes: BTN_LEFT, BTN_MIDDLE, BTN_RIGHT.
  switch (button) {
    case 2: return 0x112;
    case 3: return 0x111;
    default: return 0x110;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT < commands\n", argv[0]);
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(std::atoi(argv[1]));
  const auto height = static_cast<std::uint32_t>(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "pointer: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener listener = {&Global, &GlobalRemove};
  wl_registry_add_listener(registry, &listener, nullptr);
  wl_display_roundtrip(display);
  if (manager == nullptr) {
    std::fprintf(stderr, "pointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "move") {
      std::uint32_t x = 0, y = 0;
      words >> x >> y;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), x, y, width, height);
    } else if (command == "press" || command == "release" || command == "click") {
      int button = 1;
      words >> button;
      if (command != "release")
        zwlr_virtual_pointer_v1_button(pointer, NowMs(), ButtonCode(button), WL_POINTER_BUTTON_STATE_PRESSED);
      if (command == "click") {
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
      }
      if (command != "press")
        zwlr_virtual_pointer_v1_button(pointer, NowMs(), ButtonCode(button), WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (command.empty()) {
      continue;
    } else {
      std::fprintf(stderr, "pointer: unknown command %s\n", command.c_str());
      continue;
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
