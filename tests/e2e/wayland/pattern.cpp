// A desktop picture for the Wayland tests on desktops whose background a test cannot set: a full-screen window showing
// a file pixel for pixel.
//
//   pattern FILE < commands
//     show FILE       shows another picture from now on
// Prints "ok" after each picture is drawn, and "pressed X Y" where a button went down on it (so
// a test can see where its pointer lands); ends when standard input closes.
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

namespace {

class PatternWindow : public QRasterWindow {
 public:
  void Show(const QString& file) {
    image_ = QImage(file);
    image_.setDevicePixelRatio(devicePixelRatio());
    update();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    std::printf("pressed %d %d\n", at.x(), at.y());
    std::fflush(stdout);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
    painter.drawImage(QPoint(0, 0), image_);
    std::printf("ok\n");
    std::fflush(stdout);
  }

 private:
  QImage image_;
};

}  // namespace

int main(int argc, char** argv) {
  // Qt 6.4's decorations crash a raster window whose first configure is full screen; a
  // full-screen window shows none anyway.
  qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE < commands\n", argv[0]);
    return 2;
  }
  PatternWindow window;
  window.setTitle(QStringLiteral("vortrane-test-pattern"));
  window.Show(QString::fromLocal8Bit(argv[1]));
  if (QScreen* screen = QGuiApplication::primaryScreen()) window.resize(screen->size());
  window.showFullScreen();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[512];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      QGuiApplication::quit();
      return;
    }
    pending.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      if (line.rfind("show ", 0) == 0) window.Show(QString::fromStdString(line.substr(5)));
    }
  });
  return QGuiApplication::exec();
}
