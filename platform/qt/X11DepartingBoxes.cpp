// Message boxes on their way off the screen, and the photograph's wait until they have gone.
#include "platform/qt/X11DepartingBoxes.h"

#include <QAbstractButton>
#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

namespace platform::qt {

ClosingBox::ClosingBox(QWidget* parent) : QMessageBox(parent) {
  QObject::connect(this, &QMessageBox::buttonClicked, this, [this] { AboutToClose(); });
}

void ClosingBox::done(int result) {
  AboutToClose();
  QMessageBox::done(result);
}

void ClosingBox::AboutToClose() {
  if (about_to_close) std::exchange(about_to_close, nullptr)();
}

namespace {

bool SamePixels(const x11::ScreenPixels& a, const x11::ScreenPixels& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// True when most of a box's area no longer shows what it showed with the box there: a little
// change (a cursor blinking beside it) is not the box going.
bool LooksGone(const x11::ScreenPixels& before, const x11::ScreenPixels& now) {
  if (before.width != now.width || before.height != now.height) return true;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < now.pixels.size(); ++i) changed += before.pixels[i] != now.pixels[i];
  return changed * 4 >= now.pixels.size();
}

}  // namespace

void DepartingBoxes::Run(ClosingBox& box) {
  Box closed;
  closed.window = static_cast<std::uint32_t>(box.winId());
  box.about_to_close = [&] {
    // Where it lies, with room for a frame or shadow the window manager drew around it, and
    // how that looks with the box there, to tell later when it has left the screen.
    const qreal ratio = box.devicePixelRatioF();
    const QRect frame = box.frameGeometry().adjusted(-16, -16, 16, 16);
    closed.area = QRect(QPoint(qRound(frame.left() * ratio), qRound(frame.top() * ratio)),
                        QSize(qRound(frame.width() * ratio), qRound(frame.height() * ratio)));
    closed.last_look = x11::ReadRoot(closed.area.x(), closed.area.y(), closed.area.width(), closed.area.height());
  };
  box.exec();
  box.hide();
  x11::Flush();
  closed.closed = std::chrono::steady_clock::now();
  if (!closed.area.isEmpty()) leaving_.push_back(std::move(closed));
}

bool DepartingBoxes::WaitUntilGone(const QRect& photographed) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  std::erase_if(leaving_, [&](const Box& box) {
    return now - box.closed > std::chrono::seconds(5) || !box.area.intersects(photographed);
  });
  if (leaving_.empty()) return true;
  const auto boxes = std::move(leaving_);
  leaving_.clear();
  // First the window manager lets go of each box, taking its frame away with it.
  const auto frames_deadline = now + std::chrono::seconds(2);
  while (Clock::now() < frames_deadline) {
    const auto managed = x11::ManagedWindows();
    if (!managed) break;
    const bool lingering = std::any_of(boxes.begin(), boxes.end(), [&](const Box& box) {
      return std::find(managed->begin(), managed->end(), box.window) != managed->end();
    });
    if (!lingering) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Then the screen: within a bound, so a busy screen cannot hold the game up. A compositing
  // manager takes a box off the screen in its own time, perhaps fading it over several frames.
  const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
  const bool compositing = x11::CompositingManagerRunning();
  for (const auto& box : boxes) {
    if (!box.last_look) continue;
    while (Clock::now() < deadline) {
      const auto look = x11::ReadRoot(box.area.x(), box.area.y(), box.area.width(), box.area.height());
      if (!look) return false;
      if (LooksGone(*box.last_look, *look)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // What lay beneath repaints when it gets round to it: wait until where the boxes were stays
  // the same for a while, longer than a frame where a compositing manager draws. Only that
  // part can still change; reading it alone keeps the looks short.
  QRect area;
  for (const auto& box : boxes) area |= box.area;
  area &= photographed;
  // The wait is counted in looks as well as in time: on a loaded machine one look may come
  // long after the one before, and the compositing manager may not have drawn a frame in
  // between either; only looks that each gave it its chance show the screen has settled.
  constexpr auto kLookEvery = std::chrono::milliseconds(10);
  const auto steady_for = std::chrono::milliseconds(compositing ? 50 : 10);
  const auto steady_looks = steady_for / kLookEvery;
  auto look = [&] { return x11::ReadRoot(area.x(), area.y(), area.width(), area.height()); };
  auto before = look();
  if (!before) return false;
  auto steady_since = Clock::now();
  std::int64_t same_looks = 0;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(kLookEvery);
    auto again = look();
    if (!again) return false;
    if (!SamePixels(*before, *again)) {
      steady_since = Clock::now();
      same_looks = 0;
    } else if (++same_looks >= steady_looks && Clock::now() - steady_since >= steady_for) {
      break;
    }
    before = std::move(again);
  }
  return true;
}

}  // namespace platform::qt
