// What the X11 backend tells or asks the window manager: window names, the always-on-top state, the compositing
// manager, the managed windows.
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qt/X11.h"
#include "platform/qt/X11Connection.h"

namespace platform::qt::x11 {

// Sets both the ICCCM name and, where the atoms exist, the EWMH UTF-8 name.
void SetWindowName(std::uint32_t window, std::string_view utf8) {
  auto* connection = Connection();
  if (connection == nullptr || window == 0) return;
  const auto length = static_cast<std::uint32_t>(utf8.size());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length,
                      utf8.data());
  const xcb_atom_t net_name = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8_string = Atom(connection, "UTF8_STRING");
  // Without either atom only the older property is set.
  if (net_name != XCB_ATOM_NONE && utf8_string != XCB_ATOM_NONE)
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, net_name, utf8_string, 8, length, utf8.data());
}

// A mapped window must ask the window manager via a client message; an unmapped one has its state
// property edited directly, which the manager reads when the window is mapped.
void SetAlwaysOnTop(std::uint32_t window, bool mapped, bool on_top) {
  auto* connection = Connection();
  if (connection == nullptr || window == 0) return;
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  const xcb_atom_t above = Atom(connection, "_NET_WM_STATE_ABOVE");
  // The older name some window managers still read.
  const xcb_atom_t stays_on_top = Atom(connection, "_NET_WM_STATE_STAYS_ON_TOP");
  // The older atom is optional; the call goes ahead without it.
  if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE) return;
  if (mapped) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = state;
    event.data.data32[0] = on_top ? 1u : 0u;  // _NET_WM_STATE_ADD or _REMOVE
    event.data.data32[1] = above;
    // Holds None when that older atom is missing.
    event.data.data32[2] = stays_on_top;
    event.data.data32[3] = 1;  // from an application
    // EWMH requires the message to go to the root with these two masks so the window manager
    // receives it.
    xcb_send_event(connection, 0, DefaultScreen(connection)->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    return;
  }
  // Reads up to 1024 atoms of the current state.
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
  std::vector<xcb_atom_t> atoms;
  if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
    const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes here, four per atom.
    atoms.assign(first, first + xcb_get_property_value_length(reply.get()) / 4);
  }
  // Both atoms are dropped first, so repeated calls never list either twice and other state atoms
  // are kept.
  std::erase_if(atoms, [&](xcb_atom_t atom) { return atom == above || atom == stays_on_top; });
  if (on_top) {
    atoms.push_back(above);
    if (stays_on_top != XCB_ATOM_NONE) atoms.push_back(stays_on_top);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

bool CompositingManagerRunning() {
  auto* connection = Connection();
  if (connection == nullptr) return false;
  // The compositing manager owns one selection per screen, named after the screen number.
  const std::string name = "_NET_WM_CM_S" + std::to_string(ScreenNumber());
  const xcb_atom_t selection = Atom(connection, name.c_str());
  if (selection == XCB_ATOM_NONE) return false;
  Reply<xcb_get_selection_owner_reply_t> reply(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
  // Running means some client owns that selection.
  return reply && reply->owner != XCB_NONE;
}

// Nothing when the property is missing or of another type; an empty list is still a list.
std::optional<std::vector<std::uint32_t>> ManagedWindows() {
  auto* connection = Connection();
  if (connection == nullptr) return std::nullopt;
  const xcb_atom_t list = Atom(connection, "_NET_CLIENT_LIST");
  if (list == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, DefaultScreen(connection)->root, list, XCB_ATOM_WINDOW, 0, 1u << 16),
      nullptr));
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return std::nullopt;
  const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<std::uint32_t>(first, first + count);
}
}  // namespace platform::qt::x11
