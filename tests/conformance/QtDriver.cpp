// The conformance suite's hands on the X11 desktop backend: a real X server with a window
// manager (started by tests/e2e/linux/conformance.sh), input through the server's test
// extension, boxes found among Qt's modal windows, the close command as the window manager
// sends it.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "platform/RegistryFile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/X11.h"
#include "tests/conformance/Driver.h"

namespace conformance {
namespace {

using platform::qt::QtBackend;

xcb_connection_t* Connection() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

// The root window of the first screen listed in the server's setup; fake pointer input is given in
// its coordinates.
xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

// Interns the name, creating the atom if the server lacks it (only_if_exists is 0). A failed
// request gives 0 (no atom). XCB allocates the reply with malloc, so it is released with free, and
// free(nullptr) does nothing.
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
  // The event is zero-filled. Format 32 makes the client message data five 32-bit words: the
  // WM_PROTOCOLS message names WM_DELETE_WINDOW in word 0 and carries a timestamp in word 1.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom("WM_PROTOCOLS");
  event.data.data32[0] = Atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With propagate off and an empty event mask, the X server delivers the event to the client that
  // created the window, as a window manager's close is delivered.
  xcb_send_event(Connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // XCB buffers requests; the flush sends the event before this returns.
  xcb_flush(Connection());
}

class QtDriver final : public Driver {
 public:
  // The 10 ms timer fires from any running event loop, including the nested loop a modal box runs,
  // so Poll finds each box while the box is still open.
  QtDriver() {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    poll_.start();
  }
  ~QtDriver() override {
    poll_.stop();
    backend_.reset();
  }

  // The old backend is destroyed before the new one is made, so the driver holds at most one
  // QtBackend. The box log and unused plans are dropped, so every backend starts with none.
  platform::Backend& NewBackend() override {
    backend_.reset();
    boxes_.clear();
    plans_.clear();
    backend_ = std::make_unique<QtBackend>();
    return *backend_;
  }
  platform::Backend& Backend() override { return *backend_; }

  // The condition is checked before the clock, so a condition that already holds returns true even
  // with a timeout of 0. Each round handles events for up to 10 ms, then sleeps 2 ms.
  bool RunUntil(const std::function<bool()>& condition, int timeout_ms) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void PlanBox(BoxAction action, std::function<void()> while_open) override {
    plans_.push_back({action, std::move(while_open)});
  }
  const std::vector<SeenBox>& Boxes() const override { return boxes_; }

  void SendCloseRequest() override { SendDelete(backend_->PeerWindowId(platform::kBoardHandle)); }
  std::optional<bool> QueryEndOfSession() override { return std::nullopt; }

  void MovePointer(int x, int y) override {
    // Motion with detail 0 is absolute on the root window; x and y are cast to 16 bits.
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
    // Keeps the low 24 bits of each pixel: 0xFF123456 becomes 0x123456.
    for (auto& pixel : picture.pixels) pixel &= 0xFFFFFFu;
    return picture;
  }
  std::uint64_t BoardWindowId() override { return backend_->PeerWindowId(platform::kBoardHandle); }
  std::string TaskbarTitle() override {
    // On X11 the board carries the taskbar entry: its _NET_WM_NAME is what a panel shows.
    auto* c = Connection();
    // Reads up to 256 32-bit units (1024 bytes) of _NET_WM_NAME as UTF8_STRING, so a longer title
    // is cut. With a different property type, no value is returned, and with no reply the title is
    // empty.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(BoardWindowId()), Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 256),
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
    // The key name is ignored. The error_code keeps a missing file from throwing.
    std::filesystem::remove(platform::DefaultRegistryFilePath(), error);
  }
  std::unique_ptr<platform::Backend> AnotherBackend() override { return std::make_unique<QtBackend>(); }
  void RefuseWindowNamed(const std::string&) override {}

  // An empty reason means the feature is checked on this backend.
  std::string SkipReason(Feature feature) const override {
    switch (feature) {
      case Feature::EndOfSession:
        return "no session manager runs on the test desktop to ask (X session management)";
      case Feature::RefusedWindow:
        return "an X server cannot be made to refuse one window here";
      case Feature::TaskbarEntry:
        return "on X11 the board itself carries the taskbar entry";
      case Feature::Screen:
      case Feature::EscapeOnYesNo:
        break;
    }
    return {};
  }

 private:
  struct Plan {
    BoxAction action;
    std::function<void()> while_open;
  };

  void Button(std::uint8_t type, platform::MouseButton button) {
    // Right and any button other than Left or Middle map to 3. XTest button events do not move the
    // pointer, so the press lands where MovePointer last put it.
    const std::uint8_t detail = button == platform::MouseButton::Left ? 1 : button == platform::MouseButton::Middle ? 2 : 3;
    xcb_test_fake_input(Connection(), type, detail, XCB_CURRENT_TIME, Root(), 0, 0, 0);
    xcb_flush(Connection());
  }

  // Finds a box that has just opened and answers it as planned. Runs from the box's own loop.
  void Poll() {
    // while_open may run event loops of its own, where this timer keeps firing. busy_ keeps those
    // ticks from logging or answering any box until while_open returns.
    if (busy_) return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Boxes live on the stack: a new one may take an old one's address, so each is marked.
    if (box == nullptr || !box->isVisible() || box->property("conformance-seen").toBool()) return;
    // The mark is set first so that later ticks, which run while this box stays modal, skip it.
    box->setProperty("conformance-seen", true);
    busy_ = true;
    SeenBox seen{box->text().toStdString(), box->windowTitle().toStdString(), {}};
    // Standard buttons get fixed English names whatever their translated text; other buttons are
    // logged by their text.
    for (QAbstractButton* button : box->buttons()) {
      switch (box->standardButton(button)) {
        case QMessageBox::Ok: seen.buttons.push_back("OK"); break;
        case QMessageBox::Yes: seen.buttons.push_back("Yes"); break;
        case QMessageBox::No: seen.buttons.push_back("No"); break;
        default: seen.buttons.push_back(button->text().toStdString()); break;
      }
    }
    // Orders Yes, then No, then all others: {No, Yes} becomes {Yes, No}. std::sort is not stable,
    // so the order among other names is unspecified.
    std::sort(seen.buttons.begin(), seen.buttons.end(), [](const std::string& a, const std::string& b) {
      auto rank = [](const std::string& name) { return name == "Yes" ? 0 : name == "No" ? 1 : 2; };
      return rank(a) < rank(b);
    });
    // With no plan left, the box is logged as unplanned and answered with Escape.
    Plan plan{BoxAction::Escape, {}};
    if (plans_.empty()) {
      seen.answered_by_plan = false;
    } else {
      plan = std::move(plans_.front());
      plans_.pop_front();
    }
    boxes_.push_back(seen);
    // The QPointer becomes null if while_open deletes the box; the box is then not answered.
    QPointer<QMessageBox> guarded(box);
    if (plan.while_open) plan.while_open();
    busy_ = false;
    if (guarded) Answer(guarded, plan.action);
  }

  void Answer(QMessageBox* box, BoxAction action) {
    const auto click = [box](QMessageBox::StandardButton which) {
      // An action naming a button the box lacks does nothing, and the box stays open.
      if (QAbstractButton* button = box->button(which)) button->click();
    };
    switch (action) {
      case BoxAction::Ok: click(QMessageBox::Ok); break;
      case BoxAction::Yes: click(QMessageBox::Yes); break;
      case BoxAction::No: click(QMessageBox::No); break;
      case BoxAction::Escape:
        // The posted key event is owned by Qt and handled by the box's loop after Poll returns.
        QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        break;
      // The close goes through the X server, as the window manager's would.
      case BoxAction::WindowClose: SendDelete(static_cast<xcb_window_t>(box->winId())); break;
    }
  }

  std::unique_ptr<QtBackend> backend_;
  QTimer poll_;
  bool busy_ = false;
  // One entry per box found, in the order found; plans_ is consumed first in, first out, one plan
  // per box.
  std::vector<SeenBox> boxes_;
  std::deque<Plan> plans_;
};

}  // namespace

void PrepareProcess(int& argc, char** argv) {
  // The platform is chosen before the QApplication exists. A closed board or box must not quit the
  // application's loop, so quitting on the last window closed is turned off.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // Lives as long as the process, past every backend and driver of the suite: it is left to
  // the end of the process rather than torn down among other static objects.
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The fonts are given as a family list, in order of preference.
  QApplication::setFont(QFont(QStringList{"VL PGothic", "VL Gothic"}));
}

std::unique_ptr<Driver> MakeDriver() { return std::make_unique<QtDriver>(); }

}  // namespace conformance
