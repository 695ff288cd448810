// Qt's xcb connection and what every X11 request needs of it: the screen, atoms, visuals, flushing.
#include "platform/qt/X11Connection.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/X11.h"

namespace platform::qt::x11 {

// Null when there is no Qt GUI application yet or Qt is not running on xcb, since nativeInterface
// then gives no X11 interface.
xcb_connection_t* Connection() {
  auto* app = qGuiApp;
  if (app == nullptr) return nullptr;
  auto* native = app->nativeInterface<QNativeInterface::QX11Application>();
  return native ? native->connection() : nullptr;
}

int ScreenNumber() {
  // Worked out on the first call and kept. A DISPLAY such as ":0.1" gives screen 1; a DISPLAY that
  // cannot be parsed gives screen 0.
  static const int number = [] {
    char* host = nullptr;
    int display = 0, screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
    // xcb_parse_display allocates the host name, which is not needed here.
    std::free(host);
    return screen;
  }();
  return number;
}

const xcb_screen_t* DefaultScreen(xcb_connection_t* connection) {
  const int number = ScreenNumber();
  auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Counts through the server's screens. If DISPLAY names a screen past the last one, the loop
  // ends and the first screen is used instead.
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
    if (i == number) return it.data;
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

// Asked of the server once per name and connection.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The cache belongs to one connection: asking with a different connection empties it, because
  // atoms are only valid per server.
  static xcb_connection_t* asked = nullptr;
  static std::vector<std::pair<std::string, xcb_atom_t>> known;
  if (asked != connection) {
    asked = connection;
    known.clear();
  }
  for (const auto& [known_name, atom] : known)
    if (known_name == name) return atom;
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  // A failed lookup is not cached, so the next call for that name asks the server again.
  if (atom != XCB_ATOM_NONE) known.emplace_back(name, atom);
  return atom;
}

const xcb_visualtype_t* FindVisual(const xcb_screen_t* screen, xcb_visualid_t id) {
  // Visuals are listed per depth, so every depth is searched.
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == id) return visuals.data;
    }
  }
  return nullptr;
}

bool Available() { return Connection() != nullptr; }

void Flush() {
  if (auto* connection = Connection()) xcb_flush(connection);
}

void Sync() {
  auto* connection = Connection();
  if (connection == nullptr) return;
  // Any request with a reply is a round trip: when the reply is here, all before it is done.
  Reply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace platform::qt::x11
