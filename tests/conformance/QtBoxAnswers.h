// The boxes of a Qt backend as the conformance drivers answer them: each box that opens is
// logged as the player saw it and answered by the next plan, from inside the box's own loop;
// and what the Qt drivers share around them.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tests/conformance/Driver.h"
#include "tests/qt/MessageBoxes.h"

namespace conformance {

class QtBoxAnswers {
 public:
  // board: where the backend draws boxes besides their own windows, if anywhere; close_window:
  // the window system's close of a box, as its title bar sends it.
  QtBoxAnswers(std::function<const QWidget*()> board, std::function<void(QMessageBox&)> close_window)
      : close_window_(std::move(close_window)),
        watch_([this](QMessageBox& box) { Answer(box); }, qt_test::BoxWatch::Options{std::move(board)}) {}

  void Plan(BoxAction action, std::function<void()> while_open) { plans_.push_back({action, std::move(while_open)}); }
  const std::vector<SeenBox>& Seen() const { return seen_; }
  // For a new backend: nothing seen, nothing planned.
  void Clear() {
    seen_.clear();
    plans_.clear();
  }

 private:
  struct Planned {
    BoxAction action;
    std::function<void()> while_open;
  };

  void Answer(QMessageBox& box) {
    SeenBox seen{box.text().toStdString(), box.windowTitle().toStdString(), qt_test::ButtonNames(box)};
    Planned plan{BoxAction::Escape, {}};
    if (plans_.empty()) {
      seen.answered_by_plan = false;
    } else {
      plan = std::move(plans_.front());
      plans_.pop_front();
    }
    seen_.push_back(seen);
    QPointer<QMessageBox> guarded(&box);
    if (plan.while_open) plan.while_open();
    if (!guarded) return;
    switch (plan.action) {
      case BoxAction::Ok: qt_test::Click(box, QMessageBox::Ok); break;
      case BoxAction::Yes: qt_test::Click(box, QMessageBox::Yes); break;
      case BoxAction::No: qt_test::Click(box, QMessageBox::No); break;
      case BoxAction::Escape: qt_test::PressEscape(box); break;
      case BoxAction::WindowClose: close_window_(box); break;
      case BoxAction::Leave: {
        const std::size_t index = seen_.size() - 1;
        QTimer::singleShot(kLeaveGraceMs, &box, [this, guarded, index] {
          if (!guarded || !guarded->isVisible()) return;
          seen_[index].answered_by_plan = false;
          qt_test::PressEscape(*guarded);
        });
        break;
      }
    }
  }

  static constexpr int kLeaveGraceMs = 3000;

  std::function<void(QMessageBox&)> close_window_;
  std::vector<SeenBox> seen_;
  std::deque<Planned> plans_;
  qt_test::BoxWatch watch_;
};

// A driver of a Qt backend: a new backend on demand, the event loop run until a condition holds,
// and the boxes answered as planned. Each window system adds how it makes its backend, where it
// draws boxes and how its window manager closes one.
template <class QtBackend>
class QtDriver : public Driver {
 public:
  ~QtDriver() override {
    boxes_.reset();
    backend_.reset();
  }

  platform::Backend& NewBackend() override {
    backend_.reset();
    boxes_->Clear();
    backend_ = MakeBackend();
    if (!backend_) std::abort();  // the window system lacks what every control needs
    return *backend_;
  }
  platform::Backend& Backend() override { return *backend_; }

  bool RunUntil(const std::function<bool()>& condition, int timeout_ms) override {
    return qt_test::PumpUntil(condition, timeout_ms);
  }

  void PlanBox(BoxAction action, std::function<void()> while_open) override {
    boxes_->Plan(action, std::move(while_open));
  }
  const std::vector<SeenBox>& Boxes() const override { return boxes_->Seen(); }

 protected:
  // board: where the backend draws boxes besides their own windows, if anywhere; close_window:
  // the window system's close of a box.
  QtDriver(std::function<const QWidget*()> board, std::function<void(QMessageBox&)> close_window)
      : boxes_(std::make_unique<QtBoxAnswers>(std::move(board), std::move(close_window))) {}
  virtual std::unique_ptr<QtBackend> MakeBackend() = 0;

  std::unique_ptr<QtBackend> backend_;

 private:
  std::unique_ptr<QtBoxAnswers> boxes_;
};

}  // namespace conformance
