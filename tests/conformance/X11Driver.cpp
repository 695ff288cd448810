// The conformance suite's hands on the X11 desktop backend: a real X server with a window
// manager (held up for the cases by tests/e2e/held_desktop.sh), input through the server's test
// extension, boxes found among Qt's modal windows, the close command as the window manager
// sends it.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/linux/RegistryFilePath.h"
#include "platform/qt/X11.h"
#include "platform/qt/X11Backend.h"
#include "tests/conformance/Driver.h"
#include "tests/conformance/QtBoxAnswers.h"
#include "tests/qt/MessageBoxes.h"

namespace conformance {
namespace {

using platform::qt::X11Backend;

xcb_connection_t* Connection() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

xcb_atom_t Atom(const char* name) {
  auto* c = Connection();
  auto* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : 0;
  std::free(reply);
  return atom;
}

// The window manager's close: WM_DELETE_WINDOW, as openbox sends it for Alt+F4.
void SendDelete(xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom("WM_PROTOCOLS");
  event.data.data32[0] = Atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(Connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(Connection());
}

class X11Driver final : public QtDriver<X11Backend> {
 public:
  X11Driver() : QtDriver(nullptr, [](QMessageBox& box) { SendDelete(static_cast<xcb_window_t>(box.winId())); }) {}

  void SendCloseRequest() override { SendDelete(backend_->PeerWindowId(platform::kBoardHandle)); }
  std::optional<bool> QueryEndOfSession() override { return std::nullopt; }

  void MovePointer(int x, int y) override {
    xcb_test_fake_input(Connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(), static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    xcb_flush(Connection());
  }
  void PressButton(platform::MouseButton button) override { Button(XCB_BUTTON_PRESS, button); }
  void ReleaseButton(platform::MouseButton button) override { Button(XCB_BUTTON_RELEASE, button); }

  std::optional<platform::Picture> ReadScreen(int width, int height) override {
    auto pixels = platform::qt::x11::ReadRoot(0, 0, width, height);
    if (!pixels) return std::nullopt;
    platform::Picture picture;
    picture.width = pixels->width;
    picture.height = pixels->height;
    picture.pixels = std::move(pixels->pixels);
    for (auto& pixel : picture.pixels) pixel &= 0xFFFFFFu;
    return picture;
  }
  std::uint64_t BoardWindowId() override { return backend_->PeerWindowId(platform::kBoardHandle); }
  std::string TaskbarTitle() override {
    // On X11 the board carries the taskbar entry: its _NET_WM_NAME is what a panel shows.
    auto* c = Connection();
    auto* reply = xcb_get_property_reply(c,
                                         xcb_get_property(c, 0, static_cast<xcb_window_t>(BoardWindowId()),
                                                          Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 256),
                                         nullptr);
    std::string title;
    if (reply != nullptr) {
      title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
    }
    return title;
  }
  std::optional<bool> TaskbarEntryShown() override { return std::nullopt; }
  std::vector<std::string> ExpectedArguments() const override { return {"-Tovik", "60000", "日本語 と空白"}; }
  void DeleteKey(const std::string&) override {
    // The file store holds the one key in one file.
    std::error_code error;
    std::filesystem::remove(platform::DefaultRegistryFilePath(), error);
  }
  std::unique_ptr<platform::Backend> AnotherBackend() override { return std::make_unique<X11Backend>(); }
  void RefuseWindowNamed(const std::string&) override {}
  void RefusePhotographs() override {}

  std::string SkipReason(Feature feature) const override {
    switch (feature) {
      case Feature::EndOfSession: return "no session manager runs on the test desktop to ask (X session management)";
      case Feature::RefusedWindow: return "an X server cannot be made to refuse one window here";
      case Feature::RefusedPhotograph: return "an X server gives every client the screen: it cannot be made to refuse";
      case Feature::TaskbarEntry: return "on X11 the board itself carries the taskbar entry";
      case Feature::Screen:
      case Feature::EscapeOnYesNo: break;
    }
    return {};
  }

 private:
  void Button(std::uint8_t type, platform::MouseButton button) {
    const std::uint8_t detail = button == platform::MouseButton::Left     ? 1
                                : button == platform::MouseButton::Middle ? 2
                                                                          : 3;
    xcb_test_fake_input(Connection(), type, detail, XCB_CURRENT_TIME, Root(), 0, 0, 0);
    xcb_flush(Connection());
  }

  std::unique_ptr<X11Backend> MakeBackend() override { return std::make_unique<X11Backend>(); }
};

}  // namespace

void PrepareProcess(int& argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  // Lives as long as the process, past every backend and driver of the suite: it is left to
  // the end of the process rather than torn down among other static objects.
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(QFont(QStringList{"VL PGothic", "VL Gothic"}));
}

std::unique_ptr<Driver> MakeDriver() { return std::make_unique<X11Driver>(); }

}  // namespace conformance
