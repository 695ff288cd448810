// Inside the X11 requests (X11*.cpp): Qt's xcb connection, replies, the screen, atoms and visuals.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform::qt::x11 {

// Qt's own connection, so our requests are ordered with Qt's; nothing off the xcb platform.
xcb_connection_t* Connection();

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A reply (or error) xcb allocated, freed when it goes.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The screen DISPLAY names (its number read once), or the first.
const xcb_screen_t* DefaultScreen(xcb_connection_t* connection);
// The number of the screen DISPLAY names, read from DISPLAY once.
int ScreenNumber();

// Asked of the server once per name and connection; XCB_ATOM_NONE when it cannot be had.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name);

// The visual of screen with id; nothing when the screen has none such.
const xcb_visualtype_t* FindVisual(const xcb_screen_t* screen, xcb_visualid_t id);

}  // namespace platform::qt::x11
