// The form, the screen and the application object: the message loop, message boxes, error
// reporting and event dispatch from the platform into the component tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/Controls.h"
#include "forms/SysUtils.h"
#include "platform/Backend.h"

namespace forms {

class TForm : public TControl {
 public:
  explicit TForm(TComponent* owner);

  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientWidth(int value) { SetWidth(value); }
  void SetClientHeight(int value) { SetHeight(value); }

  // Showing the board brings it to the front; hiding it takes it off the screen.
  void SetVisible(bool visible) override;
  // The always-on-top band; a form closed for good never goes back into it.
  void SetTopmost(bool topmost);

  // Asks OnCloseQuery; a granted close hides the form, and closing the main form ends the
  // application. A granted close is final: later requests are not asked again.
  //
  // While a close query waits on the player (its box open), requests from outside never get
  // here: no input and no close request reaches the forms under a box. A close the program
  // itself asks for then (the ending, from a timer tick under the box) overtakes the query:
  // unless the query has granted the close already (set CanClose), its boxes are closed
  // unanswered and the new close is asked. One game, one count.
  void Close();
  // The same question at the end of the desktop session; true when the form has closed. While
  // a close query is under way the answer is false: the session waits for the player's answer.
  bool CloseForEndOfSession();
  bool Closed() const { return closed_; }

  TNotifyEvent OnCreate;
  TCloseQueryEvent OnCloseQuery;

  void SetProperty(std::string_view key, const LayoutValue& value) override;
  void SetEvent(std::string_view key, std::string_view handler_name, const THandler& handler) override;

 protected:
  // The board's own window text: its caption (a platform whose board shows the application's
  // title may ignore it).
  void PushText() override;
  // Reads the layout description into this form: its own properties and the component tree.
  void LoadLayout(std::string_view description, std::string_view class_name, const THandlerTable& handlers);
  // Ties a component field to the component of that name; a missing one is a framework error.
  template <class T>
  void BindComponent(T*& field, std::string_view name) {
    field = dynamic_cast<T*>(FindComponent(name));
    if (field == nullptr) ComponentMissing(name);
  }

 private:
  [[noreturn]] void ComponentMissing(std::string_view name) const;
  // A close query under way: what it has answered so far, and the first box it may open.
  struct Query {
    bool can_close = true;
    std::size_t first_box = 0;
  };
  bool closed_ = false;
  Query* query_ = nullptr;  // the innermost OnCloseQuery running
  bool maximized_ = false;
};

class TScreen {
 public:
  int Width() const;
  int Height() const;
  // The screen's top-left width x height pixels, or why none can be had.
  platform::PhotographResult Photograph(int width, int height) const;
};

class TApplication : public TComponent, private platform::EventSink {
 public:
  explicit TApplication(platform::Backend& backend);
  ~TApplication() override;

  void Initialize();
  void SetTitle(std::string title);

  // Creates a form owned by the application, assigns it to ref and runs its OnCreate; the
  // first form created is the main form. An error escaping OnCreate is shown in the error box
  // and the form stays.
  template <class T>
  void CreateForm(T*& ref) {
    auto form = std::make_unique<T>(this);
    ref = form.get();
    AdoptForm(std::move(form));
  }
  TForm* MainForm() const { return main_form_; }

  // Shows the main form and runs the message loop until the application is told to end.
  void Run();
  // Ends the message loop; every box still open closes unanswered, so nothing of the program
  // stays on the screen behind its end. Terminated before Run, the main form is never shown.
  void Terminate();
  // What the program returns to the system when it ends: 0 unless the game says otherwise.
  int ExitCode() const { return exit_code_; }
  void SetExitCode(int code) { exit_code_ = code; }

  // Every box of the program goes through here: while one is open, no pointer input and no
  // close request reaches the forms. A box the program closed itself (CloseBoxes) answers
  // mb::kIdNone, whatever the player pressed meanwhile.
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags);
  bool BoxOpen() const { return !open_boxes_.empty(); }
  std::size_t OpenBoxes() const { return open_boxes_.size(); }
  // Closes the open boxes from the depth-th (0 = the outermost) inward, unanswered.
  void CloseBoxes(std::size_t depth);
  void ProcessMessages();
  // Sleeps without handling messages; what was changed before is on the screen first.
  void Sleep(std::uint32_t milliseconds);
  // The framework's error box: the message followed by ".", captioned with the title.
  void ShowException(const std::exception& error);
  // Shows the error in flight; for use inside a catch block.
  void HandleException();
  // The application's own window, which carries the taskbar entry.
  void ShowApplicationWindow(bool visible);

  platform::Backend& Backend() const { return backend_; }

  // Bookkeeping for controls and timers.
  platform::Handle RegisterControl(TControl* control);
  void UnregisterControl(TControl* control);
  // A control whose bounds changed inside a call into the game: its peer is told once, when
  // the call returns or before anything shows the screen or waits (ApplyPendingBounds).
  // Outside any call the peer is told at once.
  void BoundsChanged(TControl* control);
  void ApplyPendingBounds();
  int RegisterTimer(TTimer* timer);
  void UnregisterTimer(int id);

 private:
  void AdoptForm(std::unique_ptr<TForm> form);
  TControl* ControlFor(platform::Handle handle) const;
  // Runs a handler as the event dispatcher does: an escaping error goes to the error box.
  template <class Function>
  void Dispatch(Function&& function);

  void TimerTick(int timer) override;
  void MouseDown(platform::Handle control, platform::MouseButton button, int x, int y, bool second_of_double) override;
  void MouseUp(platform::Handle control, platform::MouseButton button, int x, int y) override;
  void MouseMove(platform::Handle control, int x, int y) override;
  void DoubleClick(platform::Handle control) override;
  void CloseRequest() override;
  bool EndSessionQuery() override;

  platform::Backend& backend_;
  TApplication* previous_;  // tests may run a second program inside the first
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  int exit_code_ = 0;
  std::vector<TControl*> controls_;
  std::vector<TTimer*> timers_;
  // The boxes open now, outermost first: true for one the program has closed itself.
  std::vector<bool> open_boxes_;
  std::uint64_t boxes_shown_ = 0;
  // A left press that may become a click: on which control, and how many boxes had been shown.
  struct ClickStart {
    platform::Handle control;
    std::uint64_t boxes_shown;
  };
  std::optional<ClickStart> click_start_;
  int dispatching_ = 0;
  // Controls whose bounds the peers have yet to be told, in the order they changed. The list
  // keeps its room: a play tick moves its desktops without allocating.
  std::vector<TControl*> pending_bounds_;
};

// The one application and screen of the process, as the board reaches them.
extern TApplication* Application;
extern TScreen* Screen;

}  // namespace forms
