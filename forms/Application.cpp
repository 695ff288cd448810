// The application object, the form and the screen: message loop, boxes, error reporting and
// the dispatch of platform events to handlers.
#include "forms/Application.h"

#include <utility>

namespace forms {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// --- TForm ------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TControl(owner, platform::PeerKind::Board) {
  SetColor(clBlack);
  TControl::SetVisible(false);
}

void TForm::SetVisible(bool visible) {
  const bool changed = visible != Visible();
  // A maximised form covers the screen when it is shown, whatever its stored size.
  if (visible && maximized_) SetBounds(0, 0, Screen->Width(), Screen->Height());
  TControl::SetVisible(visible);
  auto& backend = Application->Backend();
  // Show brings the board to the front even when it is visible already.
  if (visible)
    backend.ShowBoard();
  else if (changed)
    backend.HideBoard();
}

void TForm::PushText() {
  if (auto* peer = Peer()) peer->SetPeerText(Handle(), caption_, false);
}

void TForm::SetTopmost(bool topmost) {
  if (topmost && closed_) return;
  Application->Backend().SetBoardTopmost(topmost);
}

void TForm::Close() {
  if (closed_) return;
  if (query_ != nullptr) {
    // Only the program's own close gets here under a running query (see the header): a query
    // that has granted the close already stands; one still asking is overtaken.
    if (query_->can_close) return;
    Application->CloseBoxes(query_->first_box);
  }
  Query query{true, Application->OpenBoxes()};
  if (OnCloseQuery) {
    struct Running {
      Query*& current;
      Query* outer;
      ~Running() { current = outer; }
    } running{query_, query_};
    query_ = &query;
    OnCloseQuery(this, query.can_close);
  }
  if (!query.can_close || closed_) return;
  closed_ = true;
  Hide();
  if (Application->MainForm() == this) Application->Terminate();
}

bool TForm::CloseForEndOfSession() {
  if (query_ != nullptr) return false;
  Close();
  return closed_;
}

void TForm::SetProperty(std::string_view key, const LayoutValue& value) {
  if (key == "ClientWidth")
    SetProperty("Width", value);
  else if (key == "ClientHeight")
    SetProperty("Height", value);
  else if (key == "WindowState") {
    if (value.kind != LayoutValue::Identifier || (value.text != "wsMaximized" && value.text != "wsNormal"))
      InvalidValue(key, value);
    maximized_ = value.text == "wsMaximized";
  }
  // The board is always a borderless window at the layout's resolution.
  else if (key == "BorderStyle" || key == "BorderIcons" || key == "PixelsPerInch" || key == "TextHeight") {
  } else {
    TControl::SetProperty(key, value);
  }
}

void TForm::SetEvent(std::string_view key, std::string_view handler_name, const THandler& handler) {
  if (key == "OnCreate")
    Attach(OnCreate, key, handler_name, handler);
  else if (key == "OnCloseQuery")
    Attach(OnCloseQuery, key, handler_name, handler);
  else
    TControl::SetEvent(key, handler_name, handler);
}

void TForm::ComponentMissing(std::string_view name) const {
  throw EFrameworkError("Component " + std::string(name) + " is missing from the layout of " + Name());
}

// --- TScreen ----------------------------------------------------------------------------

int TScreen::Width() const { return Application->Backend().ScreenWidth(); }
int TScreen::Height() const { return Application->Backend().ScreenHeight(); }

platform::PhotographResult TScreen::Photograph(int width, int height) const {
  Application->ApplyPendingBounds();
  return Application->Backend().Photograph(width, height);
}

// --- TApplication -----------------------------------------------------------------------

TApplication::TApplication(platform::Backend& backend)
    : TComponent(nullptr), backend_(backend), previous_(Application) {
  Application = this;
  static TScreen screen;
  Screen = &screen;
  backend_.SetSink(this);
}

TApplication::~TApplication() {
  forms_.clear();
  backend_.SetSink(nullptr);
  if (Application == this) Application = previous_;
}

void TApplication::Initialize() {}

void TApplication::SetTitle(std::string title) {
  title_ = std::move(title);
  backend_.SetTitle(title_);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  forms_.push_back(std::move(form));
  if (main_form_ == nullptr) main_form_ = raw;
  if (raw->OnCreate) Dispatch([&] { raw->OnCreate(raw); });
}

void TApplication::Run() {
  if (main_form_ == nullptr || terminated_) return;
  main_form_->Show();
  if (!terminated_) backend_.RunMessageLoop();
}

void TApplication::Terminate() {
  terminated_ = true;
  CloseBoxes(0);
  backend_.QuitMessageLoop();
}

int TApplication::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  ApplyPendingBounds();
  // Boxes nest: each call returns before the one it was opened under.
  const std::size_t index = open_boxes_.size();
  open_boxes_.push_back(false);
  ++boxes_shown_;
  struct Closed {
    std::vector<bool>& boxes;
    ~Closed() { boxes.pop_back(); }
  } closed{open_boxes_};
  const int answer = backend_.MessageBox(text, caption, flags);
  return open_boxes_[index] ? platform::mb::kIdNone : answer;
}

void TApplication::CloseBoxes(std::size_t depth) {
  bool any = false;
  for (std::size_t i = depth; i < open_boxes_.size(); ++i) {
    any = any || !open_boxes_[i];
    open_boxes_[i] = true;
  }
  if (any) backend_.CloseMessageBoxes(depth);
}

void TApplication::ProcessMessages() {
  ApplyPendingBounds();
  backend_.ProcessPendingMessages();
}

void TApplication::Sleep(std::uint32_t milliseconds) {
  ApplyPendingBounds();
  backend_.Sleep(milliseconds);
}

void TApplication::ShowException(const std::exception& error) {
  std::string text = error.what();
  text += '.';
  MessageBox(text, title_, platform::mb::kIconHand);
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(EFrameworkError("Unknown error"));
  }
}

void TApplication::ShowApplicationWindow(bool visible) { backend_.SetTaskbarEntryVisible(visible); }

platform::Handle TApplication::RegisterControl(TControl* control) {
  // The board is the first control with a peer, so it gets the board's handle.
  controls_.push_back(control);
  return static_cast<platform::Handle>(controls_.size() - 1);
}

void TApplication::UnregisterControl(TControl* control) {
  std::erase(pending_bounds_, control);
  for (auto& registered : controls_)
    if (registered == control) registered = nullptr;
}

void TApplication::BoundsChanged(TControl* control) {
  if (dispatching_ == 0) {
    control->PushBounds();
    return;
  }
  if (control->bounds_pending_) return;
  control->bounds_pending_ = true;
  pending_bounds_.push_back(control);
}

void TApplication::ApplyPendingBounds() {
  // By index: a peer told of its bounds may call back into the game on some platforms.
  for (std::size_t i = 0; i < pending_bounds_.size(); ++i) pending_bounds_[i]->PushBounds();
  pending_bounds_.clear();
}

int TApplication::RegisterTimer(TTimer* timer) {
  timers_.push_back(timer);
  return static_cast<int>(timers_.size() - 1);
}

void TApplication::UnregisterTimer(int id) {
  if (id >= 0 && static_cast<std::size_t>(id) < timers_.size()) timers_[static_cast<std::size_t>(id)] = nullptr;
}

TControl* TApplication::ControlFor(platform::Handle handle) const {
  return handle < controls_.size() ? controls_[handle] : nullptr;
}

template <class Function>
void TApplication::Dispatch(Function&& function) {
  ++dispatching_;
  try {
    function();
  } catch (...) {
    // Nothing escapes into the platform: the error box says what went wrong.
    try {
      HandleException();
    } catch (...) {
    }
  }
  --dispatching_;
  ApplyPendingBounds();
}

namespace {
TMouseButton ButtonOf(platform::MouseButton button) {
  switch (button) {
    case platform::MouseButton::Right: return mbRight;
    case platform::MouseButton::Middle: return mbMiddle;
    case platform::MouseButton::Left: break;
  }
  return mbLeft;
}
}  // namespace

void TApplication::TimerTick(int timer) {
  if (timer < 0 || static_cast<std::size_t>(timer) >= timers_.size()) return;
  if (auto* target = timers_[static_cast<std::size_t>(timer)]) Dispatch([&] { target->Tick(); });
}

// Pointer input and close requests never reach the forms while a box is open: the program's
// windows are disabled then, whatever the platform lets through.
//
// A click is a left press and its release inside the same control, unless the press is the
// second of a double click or a box has opened in between (the press's own answer, or one a
// timer opened): the box took the release.
void TApplication::MouseDown(platform::Handle handle, platform::MouseButton button, int x, int y,
                             bool second_of_double) {
  click_start_.reset();
  if (BoxOpen()) return;
  if (button == platform::MouseButton::Left && !second_of_double) click_start_ = ClickStart{handle, boxes_shown_};
  if (auto* control = ControlFor(handle); control && control->OnMouseDown)
    Dispatch([&] { control->OnMouseDown(control, ButtonOf(button), 0, x, y); });
}

void TApplication::MouseUp(platform::Handle handle, platform::MouseButton button, int x, int y) {
  if (button != platform::MouseButton::Left) return;
  const auto start = std::exchange(click_start_, std::nullopt);
  if (BoxOpen() || !start || start->control != handle || start->boxes_shown != boxes_shown_) return;
  auto* control = ControlFor(handle);
  if (control == nullptr || x < 0 || y < 0 || x >= control->Width() || y >= control->Height()) return;
  if (control->OnClick) Dispatch([&] { control->OnClick(control); });
}

void TApplication::MouseMove(platform::Handle handle, int x, int y) {
  if (BoxOpen()) return;
  if (auto* control = ControlFor(handle); control && control->OnMouseMove)
    Dispatch([&] { control->OnMouseMove(control, 0, x, y); });
}

void TApplication::DoubleClick(platform::Handle handle) {
  if (BoxOpen()) return;
  if (auto* control = ControlFor(handle); control && control->OnDblClick)
    Dispatch([&] { control->OnDblClick(control); });
}

void TApplication::CloseRequest() {
  if (main_form_ != nullptr && !BoxOpen()) Dispatch([&] { main_form_->Close(); });
}

bool TApplication::EndSessionQuery() {
  if (main_form_ == nullptr || main_form_->Closed()) return true;
  bool closed = false;
  Dispatch([&] { closed = main_form_->CloseForEndOfSession(); });
  return closed;
}

}  // namespace forms
