// The conformance suite's hands on the Wayland backend: headless sway (held up for the cases by
// tests/e2e/held_desktop.sh), a virtual pointer of the harness's own, boxes found among
// Qt's boxes (drawn on the board while it shows), the close command and the screen through sway.
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/linux/RegistryFilePath.h"
#include "platform/qt/WaylandBackend.h"
#include "tests/conformance/Driver.h"
#include "tests/conformance/QtBoxAnswers.h"
#include "tests/e2e/wayland/VirtualPointer.h"
#include "tests/qt/MessageBoxes.h"

namespace conformance {
namespace {

using platform::qt::WaylandBackend;

using wayland_test::VirtualPointer;

// The pointer's number of a button: 1 left, 2 middle, 3 right.
int ButtonNumber(platform::MouseButton button) {
  switch (button) {
    case platform::MouseButton::Left: return 1;
    case platform::MouseButton::Middle: return 2;
    case platform::MouseButton::Right: return 3;
  }
  return 1;
}

// Runs swaymsg; its standard output.
QByteArray Sway(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("swaymsg"), arguments);
  process.waitForFinished(5000);
  return process.readAllStandardOutput();
}

// This process's windows as sway has them: every node with our process id.
std::vector<QJsonObject> OurWindows() {
  std::vector<QJsonObject> found;
  std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
    if (node.value(QStringLiteral("pid")).toInt() == getpid()) found.push_back(node);
    for (const char* list : {"nodes", "floating_nodes"})
      for (const auto& child : node.value(QLatin1String(list)).toArray()) walk(child.toObject());
  };
  walk(QJsonDocument::fromJson(Sway({QStringLiteral("-t"), QStringLiteral("get_tree")})).object());
  return found;
}

std::optional<QJsonObject> BoardNode() {
  for (const auto& node : OurWindows())
    if (node.value(QStringLiteral("fullscreen_mode")).toInt() == 1) return node;
  return std::nullopt;
}

void Kill(const QJsonObject& node) {
  // The compositor's close, as the close command of a title bar or a task manager sends it.
  Sway({QStringLiteral("[con_id=%1] kill").arg(node.value(QStringLiteral("id")).toInteger())});
}

// The compositor's close of a box. A box drawn on the board has no window of its own for the
// compositor to close: the player's way out without a button is Escape.
void CloseBox(QMessageBox& box) {
  if (!box.isWindow()) {
    qt_test::PressEscape(box);
    return;
  }
  for (const auto& node : OurWindows())
    if (node.value(QStringLiteral("name")).toString() == box.windowTitle()) Kill(node);
}

class WaylandDriver final : public QtDriver<WaylandBackend> {
 public:
  WaylandDriver()
      : QtDriver([this]() -> const QWidget* { return backend_ ? backend_->BoardWidget() : nullptr; },
                 [](QMessageBox& box) { CloseBox(box); }) {}

  void SendCloseRequest() override {
    // A board just shown may not be sway's full-screen window yet: the close waits for it.
    for (int tries = 0; tries < 100; ++tries) {
      if (auto board = BoardNode()) {
        Kill(*board);
        return;
      }
      RunFor(50);
    }
  }
  std::optional<bool> QueryEndOfSession() override { return std::nullopt; }

  void MovePointer(int x, int y) override { pointer_.MoveTo(x, y, backend_->ScreenWidth(), backend_->ScreenHeight()); }
  void PressButton(platform::MouseButton button) override { pointer_.Button(ButtonNumber(button), true); }
  void ReleaseButton(platform::MouseButton button) override { pointer_.Button(ButtonNumber(button), false); }

  std::optional<platform::Picture> ReadScreen(int width, int height) override {
    // The compositor draws the cursor into the screen; it hides it once the pointer rests
    // (sway's hide_cursor, set by its adapter's variant for the suite).
    RunFor(250);
    // What the compositor shows, as grim reads it (the screen copy): a binary PPM.
    QProcess grim;
    grim.start(QStringLiteral("grim"), {QStringLiteral("-g"), QStringLiteral("0,0 %1x%2").arg(width).arg(height),
                                        QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0) return std::nullopt;
    const QByteArray data = grim.readAllStandardOutput();
    // "P6\nW H\n255\n" then the pixels.
    int fields[3] = {0, 0, 0};
    qsizetype at = 2, field = 0;
    while (field < 3 && at < data.size()) {
      while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      qsizetype start = at;
      while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) ++at;
      fields[field++] = data.mid(start, at - start).toInt();
    }
    ++at;
    if (!data.startsWith("P6") || fields[0] <= 0 || fields[1] <= 0 ||
        data.size() < at + qsizetype{fields[0]} * fields[1] * 3)
      return std::nullopt;
    platform::Picture picture;
    picture.width = fields[0];
    picture.height = fields[1];
    for (qsizetype i = 0; i < qsizetype{fields[0]} * fields[1]; ++i) {
      const auto* rgb = reinterpret_cast<const unsigned char*>(data.constData() + at + i * 3);
      picture.pixels.push_back(static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
    }
    return picture;
  }
  // The same window the player sees: Qt keeps it whatever surfaces it makes when shown again.
  std::uint64_t BoardWindowId() override { return backend_->BoardWidget()->winId(); }
  std::string TaskbarTitle() override {
    // The title the compositor has for the board, which a panel or dock shows.
    const auto board = BoardNode();
    return board ? board->value(QStringLiteral("name")).toString().toStdString() : std::string();
  }
  std::optional<bool> TaskbarEntryShown() override { return std::nullopt; }
  std::vector<std::string> ExpectedArguments() const override { return {"-Tovik", "60000", "日本語 と空白"}; }
  void DeleteKey(const std::string&) override {
    // The file store holds the one key in one file.
    std::error_code error;
    std::filesystem::remove(platform::DefaultRegistryFilePath(), error);
  }
  std::unique_ptr<platform::Backend> AnotherBackend() override { return WaylandBackend::Create(); }
  void RefuseWindowNamed(const std::string&) override {}
  // Only KWin's way, which sway does not offer.
  void RefusePhotographs() override { setenv("VORTRANE_PHOTOGRAPH_WAYS", "kwin", 1); }

  std::string SkipReason(Feature feature) const override {
    switch (feature) {
      case Feature::EndOfSession:
        return "Wayland has no session manager that asks a program (Qt's session management is X11's)";
      case Feature::RefusedWindow: return "a compositor cannot be made to refuse one surface here";
      case Feature::TaskbarEntry: return "on Wayland the board itself carries the taskbar entry";
      case Feature::RefusedPhotograph:
      case Feature::Screen:
      case Feature::EscapeOnYesNo: break;
    }
    return {};
  }

 private:
  std::unique_ptr<WaylandBackend> MakeBackend() override {
    unsetenv("VORTRANE_PHOTOGRAPH_WAYS");
    return WaylandBackend::Create();
  }

  VirtualPointer pointer_;
};

}  // namespace

void PrepareProcess(int& argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "wayland");
  // Lives as long as the process, past every backend and driver of the suite.
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("vortrane"));
  QApplication::setFont(QFont(QStringList{"VL PGothic", "VL Gothic"}));
}

std::unique_ptr<Driver> MakeDriver() { return std::make_unique<WaylandDriver>(); }

}  // namespace conformance
