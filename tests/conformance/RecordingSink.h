// An event sink for checks of a backend: logs what the backend reports, as short lines a table
// of cases can hold, and counts the ticks of each timer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace conformance {

class RecordingSink : public platform::EventSink {
 public:
  // How pointer moves are logged: "move N" once per control in a row, which every backend can
  // promise, or every move with its place on the control ("move N x,y"), for checks of one
  // backend's pointer.
  enum class Moves { OncePerControl, EveryOneWithPlace };

  explicit RecordingSink(Moves moves = Moves::OncePerControl) : moves_(moves) {}

  std::vector<std::string> events;  // pointer input and close requests
  std::vector<int> ticks = std::vector<int>(16, 0);
  std::function<void(int)> on_tick;
  std::function<void(platform::Handle)> on_down;

  void TimerTick(int timer) override {
    if (timer >= 0 && timer < static_cast<int>(ticks.size())) ++ticks[static_cast<std::size_t>(timer)];
    if (on_tick) on_tick(timer);
  }
  void MouseDown(platform::Handle control, platform::MouseButton button, int x, int y, bool second_of_double) override {
    events.push_back("down " + Place(control, button, x, y) + (second_of_double ? " second" : ""));
    if (on_down) on_down(control);
  }
  void MouseUp(platform::Handle control, platform::MouseButton button, int x, int y) override {
    events.push_back("up " + Place(control, button, x, y));
  }
  void MouseMove(platform::Handle control, int x, int y) override {
    if (moves_ == Moves::EveryOneWithPlace) {
      events.push_back("move " + std::to_string(control) + " " + std::to_string(x) + "," + std::to_string(y));
      return;
    }
    const std::string event = "move " + std::to_string(control);
    if (events.empty() || events.back() != event) events.push_back(event);
  }
  void DoubleClick(platform::Handle control) override { events.push_back("double " + std::to_string(control)); }
  void CloseRequest() override { events.push_back("close"); }
  bool EndSessionQuery() override {
    events.push_back("end of session");
    return true;
  }
  // Everything but the moves.
  std::vector<std::string> Actions() const {
    std::vector<std::string> actions;
    for (const auto& event : events)
      if (event.rfind("move", 0) != 0) actions.push_back(event);
    return actions;
  }

 private:
  static std::string Place(platform::Handle control, platform::MouseButton button, int x, int y) {
    const char* name = button == platform::MouseButton::Left    ? "left"
                       : button == platform::MouseButton::Right ? "right"
                                                                : "middle";
    return std::to_string(control) + " " + name + " " + std::to_string(x) + "," + std::to_string(y);
  }
  Moves moves_;
};

}  // namespace conformance
