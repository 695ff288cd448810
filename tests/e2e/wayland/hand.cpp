// The Wayland tests' hand: moves, clicks and keys on sway, GNOME and KDE, and screenshots, each desktop's own way.
//
//   hand sway|gnome|kde WIDTH HEIGHT < commands
//     move X Y        the pointer to (X, Y) of the WIDTH x HEIGHT output (logical pixels)
//     press BUTTON    1 left, 2 middle, 3 right
//     release BUTTON
//     click BUTTON    press and release
//     key KEYS        keys pressed together and let go in reverse: Return, alt+F4, ...
//     shoot FILE      the whole screen as the desktop itself sees it, to FILE (PNG)
// On sway the pointer is a virtual pointer device of this program's own (a headless compositor
// has no input devices, so its seat has no pointer until one like this exists; it stays while
// the program runs), the keys go through wtype and the screenshot through grim. On GNOME the
// input goes through Mutter's remote desktop on the session bus and the screenshot through GNOME
// Shell's (which serves the name org.gnome.Screenshot, so this program takes that name); on KDE
// the input goes through KWin's fake input protocol and the screenshot through KWin's
// ScreenShot2, which KWin grants to programs its desktop entries name. Prints "ready" once the
// devices exist, then "ok" (or "error WHY") after each command, once the desktop has it.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/wayland/VirtualPointer.h"
#ifdef VORTRANE_HAND_KDE
#include "fake-input-client-protocol.h"
#endif

extern char** environ;

namespace {

// evdev codes of the keys the tests press.
const std::map<std::string, unsigned> kKeys = {
    {"Escape", 1}, {"Return", 28}, {"Tab", 15},   {"space", 57},  {"alt", 56}, {"ctrl", 29},
    {"shift", 42}, {"F4", 62},     {"Left", 105}, {"Right", 106}, {"n", 49},   {"y", 21},
};
// The evdev code of button 1 (left), 2 (middle) or 3 (right).
constexpr unsigned ButtonCode(int button) {
  constexpr unsigned kButtons[] = {0x110, 0x112, 0x111};  // BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
  return kButtons[button - 1];
}

class Hand {
 public:
  virtual ~Hand() = default;
  virtual std::string Move(int x, int y) = 0;
  // button: 1 left, 2 middle, 3 right.
  virtual std::string Button(int button, bool pressed) = 0;
  // names: keys pressed together and let go in reverse, each in kKeys.
  virtual std::string Keys(const std::vector<std::string>& names);
  virtual std::string Shoot(const QString& file) = 0;

 protected:
  // code: the key's evdev code.
  virtual std::string Key(unsigned code, bool pressed) = 0;
};

std::string Hand::Keys(const std::vector<std::string>& names) {
  std::vector<unsigned> codes;
  for (const auto& name : names) codes.push_back(kKeys.at(name));
  for (unsigned code : codes)
    if (auto error = Key(code, true); !error.empty()) return error;
  for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    if (auto error = Key(*code, false); !error.empty()) return error;
  return {};
}

std::string DBusError(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) return {};
  return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

// Runs a program with these arguments (the first its name, looked up on PATH) and waits for it.
std::string Run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return "could not run " + arguments[0];
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return arguments[0] + " failed";
  return {};
}

// ---- sway ----

class SwayHand : public Hand {
 public:
  SwayHand(int width, int height) : width_(width), height_(height) {}

  std::string Start() {
    if (!pointer_.Connected()) return "no Wayland display";
    if (!pointer_.Ready()) return "the compositor offers no virtual pointer";
    return {};
  }

  std::string Move(int x, int y) override {
    return pointer_.MoveTo(x, y, width_, height_) ? std::string() : "the connection to the compositor failed";
  }
  std::string Button(int button, bool pressed) override {
    return pointer_.Button(button, pressed) ? std::string() : "the connection to the compositor failed";
  }
  // wtype makes a keyboard with its own keymap for each run; the pause after it lets the window
  // take the keymap first, or the key is lost. Modifiers are held with -M, let go with -m.
  std::string Keys(const std::vector<std::string>& names) override {
    static const std::map<std::string, std::string> kModifiers = {{"alt", "alt"}, {"ctrl", "ctrl"}, {"shift", "shift"}};
    std::vector<std::string> arguments = {"wtype", "-s", "250"};
    std::vector<std::string> held;
    for (const auto& name : names) {
      if (const auto modifier = kModifiers.find(name); modifier != kModifiers.end()) {
        arguments.insert(arguments.end(), {"-M", modifier->second});
        held.push_back(modifier->second);
      } else {
        arguments.insert(arguments.end(), {"-k", name});
      }
    }
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier)
      arguments.insert(arguments.end(), {"-m", *modifier});
    return Run(arguments);
  }
  std::string Shoot(const QString& file) override { return Run({"grim", file.toStdString()}); }

 protected:
  std::string Key(unsigned, bool) override { return "keys go through wtype"; }

 private:
  int width_;
  int height_;
  wayland_test::VirtualPointer pointer_;
};

// ---- GNOME ----

class GnomeHand : public Hand {
 public:
  GnomeHand(int width, int height) : width_(width), height_(height) {}

  std::string Start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "no session bus";
    // GNOME Shell photographs the screen only for a few callers, known by name.
    if (!bus.registerService(QStringLiteral("org.gnome.Screenshot")))
      return "could not take the name org.gnome.Screenshot";
    QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                                 QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                                                 QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                                 QStringLiteral("CreateSession")),
                                  QDBus::Block, 10000);
    if (!DBusError(reply).empty()) return DBusError(reply);
    session_ = reply.arguments().value(0).value<QDBusObjectPath>().path();
    return Call(QStringLiteral("Start"), {});
  }

  std::string Move(int x, int y) override {
    // Without a screen cast stream only relative motion is taken: into the bottom-right corner
    // first, where the pointer stops, then to the point. (The top-left corner is the shell's
    // hot corner, whose barrier holds the pointer there.) Each motion is let through before the
    // next, or the two are taken as one.
    std::string error = Call(QStringLiteral("NotifyPointerMotionRelative"), {4.0 * width_, 4.0 * height_});
    if (!error.empty()) return error;
    usleep(100000);
    return Call(QStringLiteral("NotifyPointerMotionRelative"),
                {static_cast<double>(x - (width_ - 1)), static_cast<double>(y - (height_ - 1))});
  }
  std::string Button(int button, bool pressed) override {
    return Call(QStringLiteral("NotifyPointerButton"), {static_cast<int>(ButtonCode(button)), pressed});
  }
  std::string Shoot(const QString& file) override {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    call << false << false << file;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (!DBusError(reply).empty()) return DBusError(reply);
    if (!reply.arguments().value(0).toBool()) return "GNOME Shell took no screenshot";
    return {};
  }

 protected:
  std::string Key(unsigned code, bool pressed) override {
    return Call(QStringLiteral("NotifyKeyboardKeycode"), {code, pressed});
  }

 private:
  std::string Call(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), session_,
                                       QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), method);
    call.setArguments(arguments);
    return DBusError(QDBusConnection::sessionBus().call(call, QDBus::Block, 5000));
  }

  int width_;
  int height_;
  QString session_;
};

// ---- KDE ----

#ifdef VORTRANE_HAND_KDE
class KdeHand : public Hand {
 public:
  ~KdeHand() override {
    if (input_ != nullptr) org_kde_kwin_fake_input_destroy(input_);
    if (display_ != nullptr) wl_display_disconnect(display_);
  }

  std::string Start() {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) return "no Wayland display";
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
          auto* hand = static_cast<KdeHand*>(data);
          if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
            hand->input_ = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    // KWin offers the protocol only to programs whose desktop entry asks for it.
    if (input_ == nullptr) return "KWin offers no fake input";
    org_kde_kwin_fake_input_authenticate(input_, "vortrane tests", "drives the game under test");
    return Sync();
  }

  std::string Move(int x, int y) override {
    org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_int(x), wl_fixed_from_int(y));
    return Sync();
  }
  std::string Button(int button, bool pressed) override {
    org_kde_kwin_fake_input_button(input_, ButtonCode(button), pressed ? 1 : 0);
    return Sync();
  }
  std::string Shoot(const QString& file) override {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                       QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    QVariantMap options;
    options.insert(QStringLiteral("include-cursor"), false);
    options.insert(QStringLiteral("native-resolution"), true);
    call << options << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
    close(ends[1]);
    // KWin writes on a thread of its own; end-of-file comes once the call's message, which
    // holds a copy of the write end, is gone too.
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    call = QDBusMessage();
    if (!DBusError(reply).empty()) {
      close(ends[0]);
      return DBusError(reply);
    }
    std::vector<char> data;
    char chunk[65536];
    for (;;) {
      pollfd ready{ends[0], POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      const ssize_t got = read(ends[0], chunk, sizeof chunk);
      if (got <= 0) break;
      data.insert(data.end(), chunk, chunk + got);
    }
    close(ends[0]);
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(results.value(QStringLiteral("format")).toUInt());
    if (width <= 0 || data.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))
      return "KWin sent " + std::to_string(data.size()) + " bytes";
    const QImage image(reinterpret_cast<const uchar*>(data.data()), width, height, stride, format);
    if (!image.convertToFormat(QImage::Format_RGB32).save(file, "PNG")) return "could not write the file";
    return {};
  }

 protected:
  std::string Key(unsigned code, bool pressed) override {
    org_kde_kwin_fake_input_keyboard_key(input_, code, pressed ? 1 : 0);
    return Sync();
  }

 private:
  std::string Sync() { return wl_display_roundtrip(display_) < 0 ? "the connection to KWin failed" : std::string(); }

  wl_display* display_ = nullptr;
  org_kde_kwin_fake_input* input_ = nullptr;
};
#endif

std::string Keys(Hand& hand, const std::string& combination) {
  std::vector<std::string> names;
  std::istringstream parts(combination);
  std::string name;
  while (std::getline(parts, name, '+')) {
    if (kKeys.find(name) == kKeys.end()) return "no key called " + name;
    names.push_back(name);
  }
  return hand.Keys(names);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s sway|gnome|kde WIDTH HEIGHT < commands\n", argv[0]);
    return 2;
  }
  QCoreApplication application(argc, argv);
  const std::string desktop = argv[1];
  std::unique_ptr<Hand> hand;
  std::string error;
  if (desktop == "sway") {
    auto sway = std::make_unique<SwayHand>(std::atoi(argv[2]), std::atoi(argv[3]));
    error = sway->Start();
    hand = std::move(sway);
  } else if (desktop == "gnome") {
    auto gnome = std::make_unique<GnomeHand>(std::atoi(argv[2]), std::atoi(argv[3]));
    error = gnome->Start();
    hand = std::move(gnome);
#ifdef VORTRANE_HAND_KDE
  } else if (desktop == "kde") {
    auto kde = std::make_unique<KdeHand>();
    error = kde->Start();
    hand = std::move(kde);
#endif
  } else {
    error = "no desktop called " + desktop;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "hand: %s\n", error.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty()) continue;
    if (command == "move") {
      int x = 0, y = 0;
      words >> x >> y;
      error = hand->Move(x, y);
    } else if (command == "press" || command == "release" || command == "click") {
      int button = 1;
      words >> button;
      if (button < 1 || button > 3) button = 1;
      error.clear();
      if (command != "release") error = hand->Button(button, true);
      if (command != "press" && error.empty()) error = hand->Button(button, false);
    } else if (command == "key") {
      std::string keys;
      words >> keys;
      error = Keys(*hand, keys);
    } else if (command == "shoot") {
      std::string file;
      words >> file;
      error = hand->Shoot(QString::fromStdString(file));
    } else {
      error = "unknown command " + command;
    }
    if (error.empty())
      std::printf("ok\n");
    else
      std::printf("error %s\n", error.c_str());
    std::fflush(stdout);
  }
  return 0;
}
