// Finding and answering the Qt backends' message boxes from inside their loops.
#include "tests/qt/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

namespace qt_test {

namespace {

// Boxes live on the stack: a new one may take an old one's address, so each one handed over
// is marked on the box itself.
constexpr const char* kHandedOver = "qt-test-handed-over";

}  // namespace

bool PumpUntil(const std::function<bool()>& condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Pump(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

QMessageBox* OpenBox(const QWidget* board) {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box != nullptr && box->isVisible())
    return box;
  if (board == nullptr) return nullptr;
  for (auto* box : board->findChildren<QMessageBox*>())
    if (box->isVisible()) return box;
  return nullptr;
}

std::vector<std::string> ButtonNames(const QMessageBox& box) {
  std::vector<std::string> names;
  for (QAbstractButton* button : box.buttons()) {
    switch (box.standardButton(button)) {
      case QMessageBox::Ok: names.push_back("OK"); break;
      case QMessageBox::Yes: names.push_back("Yes"); break;
      case QMessageBox::No: names.push_back("No"); break;
      default: names.push_back(button->text().toStdString()); break;
    }
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto rank = [](const std::string& name) { return name == "Yes" ? 0 : name == "No" ? 1 : 2; };
    return rank(a) < rank(b);
  });
  return names;
}

bool Click(QMessageBox& box, QMessageBox::StandardButton which) {
  QAbstractButton* button = box.button(which);
  if (button == nullptr) return false;
  button->click();
  return true;
}

void PressEscape(QMessageBox& box) {
  QCoreApplication::postEvent(&box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
}

BoxWatch::BoxWatch(Handler handler, Options options) : handler_(std::move(handler)), options_(std::move(options)) {
  poll_.setInterval(10);
  QObject::connect(&poll_, &QTimer::timeout, this, [this] { Look(); });
  poll_.start();
}

namespace {

// The open box not handed over yet: a box opened under another one that is still open (on the
// board, where both stay visible) is found too.
QMessageBox* NewBox(const QWidget* board) {
  if (auto* box = OpenBox(board); box == nullptr || !box->property(kHandedOver).toBool()) return box;
  if (board == nullptr) return nullptr;
  for (auto* box : board->findChildren<QMessageBox*>())
    if (box->isVisible() && !box->property(kHandedOver).toBool()) return box;
  return nullptr;
}

}  // namespace

void BoxWatch::Look() {
  if (handling_) return;
  QMessageBox* box = NewBox(options_.board ? options_.board() : nullptr);
  if (box == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (box != waiting_for_) {
    waiting_for_ = box;
    first_seen_ = now;
  }
  if (now - first_seen_ < std::chrono::milliseconds(options_.wait_ms)) return;
  box->setProperty(kHandedOver, true);
  waiting_for_ = nullptr;
  if (options_.once) poll_.stop();
  handling_ = true;
  QPointer<BoxWatch> alive(this);
  handler_(*box);
  if (alive) handling_ = false;
}

void WhenNextBoxOpens(BoxWatch::Handler handler, int wait_ms, std::function<const QWidget*()> board) {
  // The watch deletes itself once the handler has it; Qt deletes it when the loop the handler
  // ran from regains control, not inside loops the handler runs.
  auto self = std::make_shared<BoxWatch*>(nullptr);
  *self = new BoxWatch(
      [self, handler = std::move(handler)](QMessageBox& box) {
        (*self)->deleteLater();
        handler(box);
      },
      {std::move(board), wait_ms, true});
}

}  // namespace qt_test
