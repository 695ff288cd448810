// What the conformance suite needs of a backend's test harness: a fresh backend, a way to let
// its loop run, and the hands of a player (boxes, pointer, close command, end of session).
// Each backend that runs here has one driver; the suite is written once against this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace conformance {

// How a box is answered. Leave: not at all, the program is to close it itself; one still on
// the screen a few seconds later is closed with Escape (or its last button) and marked
// unplanned.
enum class BoxAction { Ok, Yes, No, Escape, WindowClose, Leave };

// A box as the player saw it.
struct SeenBox {
  std::string text;
  std::string caption;
  std::vector<std::string> buttons;  // "OK", "Yes", "No", in the order shown
  bool answered_by_plan = true;      // false: nobody expected it; it was closed with Escape
};

class Driver {
 public:
  virtual ~Driver() = default;

  // A new backend for one case; the previous one (if any) is gone first.
  virtual platform::Backend& NewBackend() = 0;
  virtual platform::Backend& Backend() = 0;

  // Lets the backend's events be delivered, as its loop would, until condition holds or
  // timeout_ms of the platform's time has passed. False on timeout.
  virtual bool RunUntil(const std::function<bool()>& condition, int timeout_ms) = 0;
  void RunFor(int milliseconds) {
    RunUntil([] { return false; }, milliseconds);
  }

  // The next box that opens is answered with action, once while_open (if any) has run inside
  // the box's own loop. A box that opens with no plan is closed with Escape where it can be,
  // otherwise with its last button, and marked unplanned.
  virtual void PlanBox(BoxAction action, std::function<void()> while_open = {}) = 0;
  // Every box seen since the backend was made, in order.
  virtual const std::vector<SeenBox>& Boxes() const = 0;

  // The system's close command to the board, as the window manager or a task manager sends
  // it. It arrives through the platform's queue.
  virtual void SendCloseRequest() = 0;
  // The session manager asks whether the session may end; nothing where no session manager can
  // ask here (the reason is SkipReason(Feature::EndOfSession)).
  virtual std::optional<bool> QueryEndOfSession() = 0;

  // Device pixels per unit of the game on the harness's screen: 1 unless the harness runs the
  // backend on a scaled screen (a desktop scale factor, a system DPI above 96).
  virtual double Scale() const { return 1.0; }

  // The pointer, in the game's units on the screen (the board covers it from 0,0); under a
  // scale, on the first device pixel of that unit. Input arrives through the platform's queue.
  virtual void MovePointer(int x, int y) = 0;
  virtual void PressButton(platform::MouseButton button) = 0;
  virtual void ReleaseButton(platform::MouseButton button) = 0;

  // The screen's top-left width x height device pixels as 0x00RRGGBB, read by the harness
  // itself; nothing where the backend has no screen.
  virtual std::optional<platform::Picture> ReadScreen(int width, int height) = 0;

  // The board window's identity as the platform knows it, to tell the same window from a new
  // one; 0 where there is none.
  virtual std::uint64_t BoardWindowId() = 0;
  // The title on the application's taskbar entry.
  virtual std::string TaskbarTitle() = 0;
  // Whether the application's taskbar entry is shown; nothing where the board carries it.
  virtual std::optional<bool> TaskbarEntryShown() = 0;

  // The program's arguments as the harness passed them, after the program's name.
  virtual std::vector<std::string> ExpectedArguments() const = 0;
  // Takes the key and its values away by the platform's own means.
  virtual void DeleteKey(const std::string& path) = 0;
  // A second copy of the program, as far as the single-instance guard can tell.
  virtual std::unique_ptr<platform::Backend> AnotherBackend() = 0;
  // The next window of this name cannot be made (see Feature::RefusedWindow).
  virtual void RefuseWindowNamed(const std::string& name) = 0;
  // The backend finds no way to photograph the screen, until the next NewBackend (see
  // Feature::RefusedPhotograph).
  virtual void RefusePhotographs() = 0;

  // What this platform cannot show here, with the reason; empty when it can.
  enum class Feature {
    Screen,             // reading back what the peers look like
    EndOfSession,       // a session manager's question
    EscapeOnYesNo,      // closing a Yes/No box without a button
    RefusedWindow,      // making the platform refuse a window
    TaskbarEntry,       // a taskbar entry apart from the board
    RefusedPhotograph,  // making the platform refuse to photograph the screen
  };
  virtual std::string SkipReason(Feature feature) const = 0;
};

// Made by each backend's harness; the suite's main calls PrepareProcess first (with the
// command line, before anything else), then MakeDriver once.
void PrepareProcess(int& argc, char** argv);
std::unique_ptr<Driver> MakeDriver();

}  // namespace conformance
