// The conformance suite's hands on the simulated platform: virtual time, boxes answered from
// inside, input queued as the platform's own would be.
#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/sim/SimBackend.h"
#include "tests/conformance/Driver.h"

namespace conformance {
namespace {

using platform::sim::SimBackend;
namespace mb = platform::mb;

class SimDriver final : public Driver {
 public:
  platform::Backend& NewBackend() override {
    sim_.reset();
    boxes_.clear();
    plans_.clear();
    left_.clear();
    sim_ = std::make_unique<SimBackend>();
    sim_->arguments = {"vortrane-conformance", "-Tovik", "60000", "日本語 と空白"};
    sim_->guards = guards_;
    sim_->reply_unscripted = [this](const platform::sim::ShownBox& shown) { return Reply(shown); };
    return *sim_;
  }
  platform::Backend& Backend() override { return *sim_; }

  bool RunUntil(const std::function<bool()>& condition, int timeout_ms) override {
    const auto end = sim_->Now() + static_cast<std::uint64_t>(timeout_ms);
    while (!condition()) {
      const auto before = sim_->Now();
      if (before >= end) return false;
      sim_->RunUntil(std::min(end, before + 10));
      if (sim_->Now() == before) return condition();  // a quit ended the slice at once
    }
    return true;
  }

  void PlanBox(BoxAction action, std::function<void()> while_open) override {
    plans_.push_back({action, std::move(while_open)});
  }
  const std::vector<SeenBox>& Boxes() const override {
    MarkLeftBoxes();
    return boxes_;
  }

  void SendCloseRequest() override {
    // Outside a box it waits in the queue; inside one, the box's loop delivers it, as the
    // system's does.
    if (sim_->modal_depth > 0)
      sim_->CloseRequest();
    else
      Queue([this] { sim_->CloseRequest(); });
  }
  std::optional<bool> QueryEndOfSession() override { return sim_->EndSession(); }

  void MovePointer(int x, int y) override {
    Input([this, x, y] { sim_->PointerMove(x, y); });
  }
  void PressButton(platform::MouseButton button) override {
    Input([this, button] { sim_->PointerPress(button); });
  }
  void ReleaseButton(platform::MouseButton button) override {
    Input([this, button] { sim_->PointerRelease(button); });
  }

  std::optional<platform::Picture> ReadScreen(int, int) override { return std::nullopt; }
  std::uint64_t BoardWindowId() override { return 1; }  // the simulated board is never made again
  std::string TaskbarTitle() override { return sim_->title; }
  std::optional<bool> TaskbarEntryShown() override { return sim_->taskbar_entry; }
  std::vector<std::string> ExpectedArguments() const override { return {"-Tovik", "60000", "日本語 と空白"}; }
  void DeleteKey(const std::string&) override {}  // each backend has a registry of its own
  std::unique_ptr<platform::Backend> AnotherBackend() override {
    auto other = std::make_unique<SimBackend>();
    other->guards = guards_;
    return other;
  }
  void RefuseWindowNamed(const std::string& name) override { sim_->failing_peer = name; }
  void RefusePhotographs() override {
    sim_->photograph_failure = platform::PhotographFailure{platform::PhotographFailure::Reason::kNoRoute};
  }

  std::string SkipReason(Feature feature) const override {
    if (feature == Feature::Screen) return "the simulated screen shows no windows";
    return {};
  }

 private:
  struct Plan {
    BoxAction action;
    std::function<void()> while_open;
  };

  // Pointer input: queued like the platform's; while a box is open the program's windows are
  // disabled and it goes nowhere.
  void Input(std::function<void()> action) {
    if (sim_->modal_depth > 0)
      action();
    else
      Queue(std::move(action));
  }
  void Queue(std::function<void()> action) { sim_->At(sim_->Now(), std::move(action)); }

  std::optional<SimBackend::Reply> Reply(const platform::sim::ShownBox& shown) {
    const bool yes_no = (shown.flags & 0x0Fu) == mb::kYesNo;
    SeenBox seen{shown.text, shown.caption,
                 yes_no ? std::vector<std::string>{"Yes", "No"} : std::vector<std::string>{"OK"}};
    const int escape_answer = yes_no ? mb::kIdNo : mb::kIdOk;
    SimBackend::Reply reply{escape_answer, 50};
    if (plans_.empty()) {
      seen.answered_by_plan = false;
      boxes_.push_back(std::move(seen));
      return reply;
    }
    Plan plan = std::move(plans_.front());
    plans_.pop_front();
    boxes_.push_back(std::move(seen));
    if (plan.while_open) plan.while_open();
    switch (plan.action) {
      case BoxAction::Ok: reply.answer = mb::kIdOk; break;
      case BoxAction::Yes: reply.answer = mb::kIdYes; break;
      case BoxAction::No: reply.answer = mb::kIdNo; break;
      case BoxAction::Escape:
      case BoxAction::WindowClose: reply.answer = escape_answer; break;
      case BoxAction::Leave:
        // Left open for the grace a player's driver gives; if the program has not closed it by
        // then, it closes with its escape answer, unplanned.
        reply.answer = escape_answer;
        reply.pass_ms = kLeaveGraceMs;
        left_.push_back({boxes_.size() - 1, sim_->Boxes().size()});
        break;
    }
    return reply;
  }

  // Boxes the plan left to the program: unplanned unless the program closed them.
  void MarkLeftBoxes() const {
    for (const auto& [seen, shown] : left_)
      if (shown < sim_->Boxes().size() && !sim_->Boxes()[shown].closed_by_program)
        boxes_[seen].answered_by_plan = false;
  }
  static constexpr std::uint32_t kLeaveGraceMs = 3000;

  std::unique_ptr<SimBackend> sim_;
  std::shared_ptr<std::set<std::string>> guards_ = std::make_shared<std::set<std::string>>();
  mutable std::vector<SeenBox> boxes_;
  std::deque<Plan> plans_;
  std::vector<std::pair<std::size_t, std::size_t>> left_;  // (in boxes_, in the simulated boxes)
};

}  // namespace

void PrepareProcess(int&, char**) {}

std::unique_ptr<Driver> MakeDriver() { return std::make_unique<SimDriver>(); }

}  // namespace conformance
