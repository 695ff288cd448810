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
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/e2e/wayland/VirtualPointer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT < commands\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  wayland_test::VirtualPointer pointer;
  if (!pointer.Connected()) {
    std::fprintf(stderr, "pointer: no Wayland display\n");
    return 1;
  }
  if (!pointer.Ready()) {
    std::fprintf(stderr, "pointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    bool sent = true;
    if (command == "move") {
      int x = 0, y = 0;
      words >> x >> y;
      sent = pointer.MoveTo(x, y, width, height);
    } else if (command == "press" || command == "release" || command == "click") {
      int button = 1;
      words >> button;
      if (command != "release") sent = pointer.Button(button, true);
      if (command != "press") sent = sent && pointer.Button(button, false);
    } else {
      if (!command.empty()) std::fprintf(stderr, "pointer: unknown command %s\n", command.c_str());
      continue;
    }
    if (!sent) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  return 0;
}
