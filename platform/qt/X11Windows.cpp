// The controls' plain X windows: made, moved, mapped and given their backgrounds.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/qt/X11.h"
#include "platform/qt/X11Connection.h"

namespace platform::qt::x11 {

std::uint32_t CreateWindow(std::uint32_t parent, bool takes_pointer) {
  auto* connection = Connection();
  if (connection == nullptr || parent == 0) return 0;
  const xcb_window_t window = xcb_generate_id(connection);
  const std::uint32_t pointer =
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
  // No exposure events: the background is all there is to draw, and the server draws it.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, takes_pointer ? pointer : 0u};
  // Checked: a window the server refuses is reported, not found missing later.
  const auto cookie = xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, window, parent, 0, 0, 1, 1, 0,
                                                XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                                XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
    std::free(error);
    return 0;
  }
  return window;
}

void DestroyWindow(std::uint32_t window) {
  if (auto* connection = Connection(); connection != nullptr && window != 0) xcb_destroy_window(connection, window);
}

void MoveResizeWindow(std::uint32_t window, int left, int top, int width, int height) {
  auto* connection = Connection();
  if (connection == nullptr || window == 0) return;
  const std::int32_t values[] = {std::clamp(left, -0x8000, 0x7FFF), std::clamp(top, -0x8000, 0x7FFF),
                                 std::clamp(width, 1, 0x7FFF), std::clamp(height, 1, 0x7FFF)};
  xcb_configure_window(connection, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

void MapWindow(std::uint32_t window, bool mapped) {
  auto* connection = Connection();
  if (connection == nullptr || window == 0) return;
  if (mapped)
    xcb_map_window(connection, window);
  else
    xcb_unmap_window(connection, window);
}

namespace {

// Gives window a new background and has the server paint it at once.
void SetBackground(std::uint32_t window, std::uint32_t which, std::uint32_t value) {
  auto* connection = Connection();
  if (connection == nullptr || window == 0) return;
  xcb_change_window_attributes(connection, window, which, &value);
  xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
}

}  // namespace

void SetBackgroundPixel(std::uint32_t window, std::uint32_t pixel) { SetBackground(window, XCB_CW_BACK_PIXEL, pixel); }

void SetBackgroundPicture(std::uint32_t window, const ServerPicture& picture) {
  // The window keeps the server's copy alive after the picture is let go.
  SetBackground(window, XCB_CW_BACK_PIXMAP, picture.Pixmap());
}

void SetBackgroundOfParent(std::uint32_t window) {
  SetBackground(window, XCB_CW_BACK_PIXMAP, XCB_BACK_PIXMAP_PARENT_RELATIVE);
}

}  // namespace platform::qt::x11
