// The component tree: properties, alignment layout and the hand-over of every change to the
// control's peer.
#include "forms/Controls.h"

#include <algorithm>
#include <cassert>

#include "forms/Application.h"
#include "forms/SysUtils.h"

namespace forms {

namespace {

// Spells a value as the layout wrote it, for error messages: 42 stays 42, a string gets its single
// quotes back, a set its brackets, and an identifier is returned as is.
std::string Describe(const LayoutValue& value) {
  switch (value.kind) {
    case LayoutValue::Integer: return std::to_string(value.integer);
    case LayoutValue::String: return "'" + value.text + "'";
    case LayoutValue::Set: return "[" + value.text + "]";
    case LayoutValue::Identifier: break;
  }
  return value.text;
}

// Checks the kind and the 32-bit range before narrowing, so a layout value such as 3000000000 is
// rejected instead of wrapping. InvalidValue never returns, so the cast runs only on accepted
// values.
int IntegerOf(const TComponent& component, std::string_view key, const LayoutValue& value) {
  if (value.kind != LayoutValue::Integer || value.integer < INT32_MIN || value.integer > INT32_MAX)
    component.InvalidValue(key, value);
  return static_cast<int>(value.integer);
}

// Only the identifiers True and False are booleans; a string 'True' or the number 1 is an invalid
// value.
bool BooleanOf(const TComponent& component, std::string_view key, const LayoutValue& value) {
  if (value.kind == LayoutValue::Identifier && value.text == "True") return true;
  if (value.kind == LayoutValue::Identifier && value.text == "False") return false;
  component.InvalidValue(key, value);
}

// Accepts only a quoted string and returns its text, with the quotes already stripped and doubled
// quotes already reduced by the reader.
std::string StringOf(const TComponent& component, std::string_view key, const LayoutValue& value) {
  if (value.kind != LayoutValue::String) component.InvalidValue(key, value);
  return value.text;
}

struct NamedColor {
  std::string_view name;
  TColor color;
};
// The colour identifiers a layout may use, matched by exact, case-sensitive name.
constexpr NamedColor kColors[] = {
    {"clBlack", clBlack},     {"clRed", clRed},   {"clLime", clLime},   {"clYellow", clYellow},
    {"clAqua", clAqua},       {"clGray", clGray}, {"clWhite", clWhite}, {"clWindowText", clWindowText},
    {"clBtnFace", clBtnFace},
};

// A number is taken as the colour itself; an identifier must name a row of kColors. Anything else,
// including an unlisted identifier, throws.
TColor ColorOf(const TComponent& component, std::string_view key, const LayoutValue& value) {
  if (value.kind == LayoutValue::Integer) return static_cast<TColor>(value.integer);
  if (value.kind == LayoutValue::Identifier) {
    for (const auto& named : kColors)
      if (named.name == value.text) return named.color;
  }
  component.InvalidValue(key, value);
}

bool IsIdentifier(const LayoutValue& value, std::string_view text) {
  return value.kind == LayoutValue::Identifier && value.text == text;
}

// Properties every control stores but that change nothing here.
bool IsInertProperty(std::string_view key) {
  return key == "TabOrder" || key == "ParentColor" || key == "ParentFont" || key == "AutoSize" || key == "Transparent";
}

}  // namespace

// The two system colours get fixed values. Every other colour keeps only its low 24 bits, so
// 0x01FF0000 reaches the backend as 0xFF0000.
TColor ColorToRGB(TColor color) {
  switch (color) {
    case clWindowText: return 0x000000;
    case clBtnFace: return 0xF0F0F0;
    default: return color & 0xFFFFFF;
  }
}

// --- TComponent -------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner) {}
// Each pop_back destroys the last owned component, so the most recently inserted one goes first.
TComponent::~TComponent() {
  // Later components may refer to earlier ones (a child to its parent): free in reverse.
  while (!components_.empty()) components_.pop_back();
}

// Searches only the components this one owns directly and returns the first with the name, or
// null.
TComponent* TComponent::FindComponent(std::string_view name) const {
  for (const auto& component : components_)
    if (component->Name() == name) return component.get();
  return nullptr;
}

// The returned pointer stays valid while this component owns the object, because moving
// unique_ptrs during vector growth does not move the objects they point to.
TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  components_.push_back(std::move(component));
  return components_.back().get();
}

// The base class knows no properties, so every key that reaches it is reported as unknown.
void TComponent::SetProperty(std::string_view key, const LayoutValue& value) { UnknownProperty(key, value); }

void TComponent::SetEvent(std::string_view key, std::string_view, const THandler&) { UnknownEvent(key); }

void TComponent::UnknownProperty(std::string_view key, const LayoutValue&) const {
  throw EFrameworkError("Unknown property " + std::string(key) + " of " + Name());
}

void TComponent::InvalidValue(std::string_view key, const LayoutValue& value) const {
  std::string message = "Invalid value " + Describe(value) + " for property " + std::string(key) + " of " + Name();
  if (value.line > 0) message += ", layout line " + std::to_string(value.line);
  throw EFrameworkError(message);
}

void TComponent::UnknownEvent(std::string_view key) const {
  throw EFrameworkError("Unknown event " + std::string(key) + " of " + Name());
}

// std::get_if succeeds only when the handler holds exactly this event's alternative. A notify
// handler offered for OnMouseDown is therefore refused, not converted. On success the function
// object is copied into the event.
template <class Event>
void TComponent::Attach(Event& event, std::string_view key, std::string_view handler_name,
                        const THandler& handler) const {
  const auto* typed = std::get_if<Event>(&handler);
  if (typed == nullptr)
    throw EFrameworkError("Handler " + std::string(handler_name) + " does not fit event " + std::string(key) + " of " +
                          Name());
  event = *typed;
}
// Explicit instantiations for the four event types, since the template's body exists only in this
// file.
template void TComponent::Attach(TNotifyEvent&, std::string_view, std::string_view, const THandler&) const;
template void TComponent::Attach(TMouseEvent&, std::string_view, std::string_view, const THandler&) const;
template void TComponent::Attach(TMouseMoveEvent&, std::string_view, std::string_view, const THandler&) const;
template void TComponent::Attach(TCloseQueryEvent&, std::string_view, std::string_view, const THandler&) const;

// --- TControl ---------------------------------------------------------------------------

TControl::TControl(TComponent* owner, platform::PeerKind kind) : TComponent(owner), kind_(kind) {}

// Only a control whose peer was created was registered, and only while Application still exists
// can it be told.
TControl::~TControl() {
  if (Application != nullptr && has_peer_) Application->UnregisterControl(this);
}

// Every peer is served by the one application backend; has_peer_ alone decides whether this
// control may use it.
platform::Backend* TControl::Peer() const { return has_peer_ ? &Application->Backend() : nullptr; }

// Repeated calls do nothing once the peer exists.
void TControl::CreateHandle() {
  if (has_peer_) return;
  // Registration comes first because it yields the handle the backend's peer is created under.
  handle_ = Application->RegisterControl(this);
  // A child's peer is created inside the parent's peer, and a control without a parent goes on the
  // board. This is why a parent needs its handle before any child is attached.
  if (!Application->Backend().CreatePeer(handle_, kind_, parent_ ? parent_->handle_ : platform::kBoardHandle, Name())) {
    // Undoes the registration, so a failed creation leaves no handle behind.
    Application->UnregisterControl(this);
    throw EFrameworkError("Cannot create window " + Name());
  }
  // Set before PushToPeer, which reaches the backend through Peer() and would otherwise get null.
  has_peer_ = true;
  PushToPeer();
}

// A control can be attached once, to a non-null parent. The child's peer is created here, then the
// parent re-lays out its aligned children, which now include this one.
void TControl::SetParent(TControl* parent) {
  assert(parent_ == nullptr && parent != nullptr);
  parent_ = parent;
  parent->children_.push_back(this);
  CreateHandle();
  parent->Realign();
}

// Sends the whole current state to a freshly created peer. Bounds go directly, so no held bounds
// remain pending for it.
void TControl::PushToPeer() {
  auto* peer = Peer();
  bounds_pending_ = false;
  peer->SetPeerBounds(handle_, bounds_);
  peer->SetPeerColor(handle_, ColorToRGB(color_));
  PushText();
  // The board's visibility is not pushed here.
  if (kind_ != platform::PeerKind::Board) peer->SetPeerVisible(handle_, visible_);
}

// The backend gets the height as a positive size: Height -12 and Height 12 both become 12. Without
// a peer the font is only stored.
void TControl::PushFont() {
  if (auto* peer = Peer())
    peer->SetPeerFont(handle_, platform::Font{font_.Name, font_.Height < 0 ? -font_.Height : font_.Height,
                                              ColorToRGB(font_.Color), font_.Charset});
}

// An unchanged rectangle returns at once. This also ends the recursion when Realign hands children
// bounds they already have.
void TControl::SetBounds(int left, int top, int width, int height) {
  const platform::Rect bounds{left, top, width, height};
  if (bounds == bounds_) return;
  // Children are laid out relative to this control's own origin, so a pure move needs no new
  // layout. Only a change of width or height does.
  const bool resized = width != bounds_.width || height != bounds_.height;
  bounds_ = bounds;
  // Without a peer the new bounds are only stored and reach the peer later through PushToPeer.
  if (has_peer_) Application->BoundsChanged(this);
  if (resized) Realign();
}

// Bottom-aligned children take their height off the bottom of the client area in stacking
// order; client-aligned children fill what is left.
void TControl::Realign() {
  // Starts with the whole client area at 0,0. For example, 400 high with a 50-high bottom child
  // puts that child at top 350 and leaves 350 for client-aligned children.
  platform::Rect client{0, 0, bounds_.width, bounds_.height};
  for (auto* child : children_) {
    // Bottom children keep their own height and take the full current width, stacked upward in the
    // order they were attached.
    if (child->align_ != alBottom) continue;
    const int height = child->bounds_.height;
    child->SetBounds(client.left, client.top + client.height - height, client.width, height);
    client.height -= height;
  }
  // Runs after every bottom child is placed, so each client-aligned child receives the same
  // remaining rectangle.
  for (auto* child : children_) {
    if (child->align_ != alClient) continue;
    child->SetBounds(client.left, client.top, client.width, client.height);
  }
}

// Sends bounds that TApplication was holding for this control.
void TControl::PushBounds() {
  bounds_pending_ = false;
  if (auto* peer = Peer()) peer->SetPeerBounds(handle_, bounds_);
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Whatever moved before is in place before anything appears or goes.
  Application->ApplyPendingBounds();
  // The board window is shown and hidden through its own operations.
  if (auto* peer = Peer(); peer && kind_ != platform::PeerKind::Board) peer->SetPeerVisible(handle_, visible_);
}

// An unchanged colour sends nothing. Without a peer the value is sent later by PushToPeer.
void TControl::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  if (auto* peer = Peer()) peer->SetPeerColor(handle_, ColorToRGB(color_));
}

// The caption is always stored and re-sent, even when it is unchanged.
void TControl::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  if (Peer() != nullptr) PushText();
}

void TControl::SetFontColor(TColor color) {
  font_.Color = color;
  PushFont();
}

// Switching to alNone leaves the control at its last laid-out bounds, because only alignments
// other than alNone trigger the parent's Realign.
void TControl::SetAlign(TAlign align) {
  if (align_ == align) return;
  align_ = align;
  if (parent_ != nullptr && align_ != alNone) parent_->Realign();
}

// Maps each layout key to its setter after converting the value. For example, Left = 10 becomes
// SetLeft(10), and Left = 'x' throws through IntegerOf.
void TControl::SetProperty(std::string_view key, const LayoutValue& value) {
  if (key == "Left")
    SetLeft(IntegerOf(*this, key, value));
  else if (key == "Top")
    SetTop(IntegerOf(*this, key, value));
  else if (key == "Width")
    SetWidth(IntegerOf(*this, key, value));
  else if (key == "Height")
    SetHeight(IntegerOf(*this, key, value));
  else if (key == "Visible")
    SetVisible(BooleanOf(*this, key, value));
  else if (key == "Color")
    SetColor(ColorOf(*this, key, value));
  else if (key == "Caption")
    SetCaption(StringOf(*this, key, value));
  else if (key == "Font.Name") {
    font_.Name = StringOf(*this, key, value);
    PushFont();
  } else if (key == "Font.Height") {
    font_.Height = IntegerOf(*this, key, value);
    PushFont();
  } else if (key == "Font.Color")
    SetFontColor(ColorOf(*this, key, value));
  else if (key == "Font.Charset") {
    // The two charset identifiers are translated to fixed numbers; any other value must be an
    // integer.
    if (IsIdentifier(value, "SHIFTJIS_CHARSET"))
      font_.Charset = 128;
    else if (IsIdentifier(value, "DEFAULT_CHARSET"))
      font_.Charset = 1;
    else
      font_.Charset = IntegerOf(*this, key, value);
    PushFont();
  } else if (key == "Font.Style") {
    // Only the empty set [] is accepted, and it changes nothing.
    if (value.kind != LayoutValue::Set || !value.text.empty()) InvalidValue(key, value);
  } else if (key == "Align") {
    if (IsIdentifier(value, "alNone"))
      SetAlign(alNone);
    else if (IsIdentifier(value, "alClient"))
      SetAlign(alClient);
    else if (IsIdentifier(value, "alBottom"))
      SetAlign(alBottom);
    else
      InvalidValue(key, value);
  } else if (IsInertProperty(key)) {
  } else {
    // The base class throws for every key no class has claimed.
    TComponent::SetProperty(key, value);
  }
}

// An event key not listed here reaches TComponent, which reports it as unknown.
void TControl::SetEvent(std::string_view key, std::string_view handler_name, const THandler& handler) {
  if (key == "OnClick")
    Attach(OnClick, key, handler_name, handler);
  else if (key == "OnDblClick")
    Attach(OnDblClick, key, handler_name, handler);
  else if (key == "OnMouseDown")
    Attach(OnMouseDown, key, handler_name, handler);
  else if (key == "OnMouseMove")
    Attach(OnMouseMove, key, handler_name, handler);
  else
    TComponent::SetEvent(key, handler_name, handler);
}

// --- TPanel, TImage, TLabel -------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TControl(owner, platform::PeerKind::Panel) {}

// Only bvRaised shows a bevel on the peer; bvNone sends false.
void TPanel::SetBevelOuter(TBevelCut bevel) {
  bevel_outer_ = bevel;
  if (auto* peer = Peer()) peer->SetPeerBevel(Handle(), bevel_outer_ == bvRaised);
}

// The bevel goes after the common state, and the peer exists because CreateHandle calls this.
void TPanel::PushToPeer() {
  TControl::PushToPeer();
  Peer()->SetPeerBevel(Handle(), bevel_outer_ == bvRaised);
}

void TPanel::SetProperty(std::string_view key, const LayoutValue& value) {
  if (key == "BevelOuter") {
    if (IsIdentifier(value, "bvNone"))
      SetBevelOuter(bvNone);
    else if (IsIdentifier(value, "bvRaised"))
      SetBevelOuter(bvRaised);
    else
      InvalidValue(key, value);
  } else {
    TControl::SetProperty(key, value);
  }
}

TImage::TImage(TComponent* owner) : TControl(owner, platform::PeerKind::Image) {}

// The shared picture may be null, and a null picture is passed on to an existing peer as well.
void TImage::SetPicture(std::shared_ptr<const platform::Picture> picture) {
  picture_ = std::move(picture);
  if (auto* peer = Peer()) peer->SetPeerPicture(Handle(), picture_);
}

// A new peer receives a picture only when one is set.
void TImage::PushToPeer() {
  TControl::PushToPeer();
  if (picture_) Peer()->SetPeerPicture(Handle(), picture_);
}

void TImage::SetProperty(std::string_view key, const LayoutValue& value) {
  // Images always stretch their picture to their bounds.
  if (key == "Stretch") {
    // Only Stretch = True is accepted; False is an invalid value, and non-booleans already fail in
    // BooleanOf.
    if (!BooleanOf(*this, key, value)) InvalidValue(key, value);
  } else {
    TControl::SetProperty(key, value);
  }
}

TLabel::TLabel(TComponent* owner) : TControl(owner, platform::PeerKind::Label) {}

// For labels the font travels with the text, so a new label's peer gets its font through
// PushToPeer's PushText call.
void TLabel::PushText() {
  if (auto* peer = Peer()) {
    peer->SetPeerText(Handle(), caption_, alignment_ == taCenter);
    PushFont();
  }
}

void TLabel::SetProperty(std::string_view key, const LayoutValue& value) {
  if (key == "Alignment") {
    if (IsIdentifier(value, "taCenter"))
      alignment_ = taCenter;
    else if (IsIdentifier(value, "taLeftJustify"))
      alignment_ = taLeftJustify;
    else
      InvalidValue(key, value);
    // Resends the text with the new centring, or does nothing while no peer exists.
    PushText();
  } else {
    TControl::SetProperty(key, value);
  }
}

// --- TTimer -----------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), id_(Application->RegisterTimer(this)) {}

// Stops the backend timer before releasing the id.
TTimer::~TTimer() {
  Application->Backend().SetTimer(id_, interval_, false);
  Application->UnregisterTimer(id_);
}

// The backend timer runs only when the timer is enabled and the interval is non-zero. Interval 0
// with enabled true stays stopped.
void TTimer::Update() { Application->Backend().SetTimer(id_, interval_, enabled_ && interval_ != 0); }

void TTimer::SetInterval(std::uint32_t interval) {
  interval_ = interval;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

// Drops a tick when the timer is disabled, its interval is 0, a handler call is still running, or
// no handler is attached.
void TTimer::Tick() {
  if (!enabled_ || interval_ == 0 || in_tick_ || !OnTimer) return;
  in_tick_ = true;
  // Clears in_tick_ when the scope ends, even if OnTimer throws, so a throwing handler does not
  // block every later tick.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_tick_};
  OnTimer(this);
}

void TTimer::SetProperty(std::string_view key, const LayoutValue& value) {
  if (key == "Interval") {
    // Accepts 0 through UINT32_MAX; a negative value such as -1 is rejected before the cast.
    if (value.kind != LayoutValue::Integer || value.integer < 0 || value.integer > UINT32_MAX) InvalidValue(key, value);
    SetInterval(static_cast<std::uint32_t>(value.integer));
  } else if (key == "Enabled") {
    SetEnabled(BooleanOf(*this, key, value));
  } else {
    TComponent::SetProperty(key, value);
  }
}

void TTimer::SetEvent(std::string_view key, std::string_view handler_name, const THandler& handler) {
  if (key == "OnTimer")
    Attach(OnTimer, key, handler_name, handler);
  else
    TComponent::SetEvent(key, handler_name, handler);
}

}  // namespace forms
