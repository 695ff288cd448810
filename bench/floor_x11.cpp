// The benchmark's X11 reference client: a black full-screen window and four desktops as child windows with background
// pixmaps, moved once per tick.
//
// Usage: floor_x11   on $DISPLAY; runs until killed.
// The floor an X server can reach for the game's play phase: each desktop a window whose
// background the server paints from a pixmap uploaded once; a tick is one configure request
// per moved desktop and one flush.
#include <poll.h>
#include <time.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/FloorMoves.h"

namespace {

std::uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "floor_x11: no X display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;

  // Full screen over everything, as the game's board is: no window manager in between.
  const xcb_window_t board = xcb_generate_id(connection);
  const std::uint32_t board_values[] = {screen->black_pixel, 1};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, board, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, board_values);
  const char title[] = "floor-x11";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, board, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
                      title);

  floor_bench::Desktops desktops(width, height);
  const int w = desktops.Width(), h = desktops.Height();
  xcb_window_t windows[4];
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  bool gc_made = false;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w));
  for (int i = 0; i < 4; ++i) {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h));
    if (!gc_made) {
      xcb_create_gc(connection, gc, pixmap, 0, nullptr);
      gc_made = true;
    }
    // One row per request keeps each well under the request size limit.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(x)] = floor_bench::DesktopPixel(i, x, y, w, h);
      xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(w), 1, 0,
                    static_cast<std::int16_t>(y), 0, screen->root_depth, static_cast<std::uint32_t>(w * 4),
                    reinterpret_cast<const std::uint8_t*>(pixels.data()));
    }
    windows[i] = xcb_generate_id(connection);
    const std::uint32_t values[] = {pixmap};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, windows[i], board,
                      static_cast<std::int16_t>(desktops.At(i).left), static_cast<std::int16_t>(desktops.At(i).top),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP, values);
    xcb_free_pixmap(connection, pixmap);
    xcb_map_window(connection, windows[i]);
  }
  xcb_map_window(connection, board);
  xcb_flush(connection);

  std::uint32_t next = NowMs() + floor_bench::kTickMs;
  for (;;) {
    const std::uint32_t now = NowMs();
    if (static_cast<std::int32_t>(next - now) <= 0) {
      desktops.Tick(now, [&](int i, const floor_bench::Place& at) {
        const std::uint32_t place[] = {static_cast<std::uint32_t>(at.left), static_cast<std::uint32_t>(at.top)};
        xcb_configure_window(connection, windows[i], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
      });
      xcb_flush(connection);
      next += floor_bench::kTickMs;
      continue;
    }
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(next - now));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    if (xcb_connection_has_error(connection)) return 1;
  }
}
