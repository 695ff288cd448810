// The simulated platform: a virtual clock drives timers and scripted input; boxes are
// answered from the script.
#include "platform/sim/SimBackend.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace platform::sim {

// --- Registry ---------------------------------------------------------------------------

namespace {

// Value names ignore case in the registry.
bool SameName(std::string_view a, std::string_view b) {
  // Lengths are compared first, so names of different sizes never match. Each byte is cast to
  // unsigned char before tolower, which keeps bytes above 127 valid input. For example, "Speed"
  // and "SPEED" match; "a" and "ab" do not.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Every leading backslash is dropped and every byte is lowercased, so "\\Software\\App" and
// "software\\app" address the same entry of keys_. Inner backslashes stay as they are.
std::string SimRegistry::Normalise(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  std::string result;
  for (char c : path) result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Holds a reference to its SimRegistry and the already-normalised path, so it must not outlive the
// registry. Reads and writes go straight into registry_.keys_ through the friend declaration.
class SimKey final : public RegistryKey {
 public:
  SimKey(SimRegistry& registry, std::string path) : registry_(registry), path_(std::move(path)) {}
  std::optional<RegistryValue> Read(std::string_view name) override {
    // keys_[path_] adds an empty value list when the path has none, so a read of a missing key
    // gives nullopt rather than failing. The first value whose name matches without regard to case
    // is returned as a copy.
    for (const auto& [value_name, value] : registry_.keys_[path_])
      if (SameName(value_name, name)) return value;
    return std::nullopt;
  }
  bool WriteDword(std::string_view name, std::uint32_t value) override {
    // The failing_value test uses the exact spelling, not SameName. While failing_value is empty,
    // no write is refused.
    if (!registry_.failing_value.empty() && name == registry_.failing_value) return false;
    registry_.Store(path_, name, DwordValue(value));
    return true;
  }
  // Nothing is buffered, so commit only counts calls for tests to read in commits.
  bool Commit() override {
    ++registry_.commits;
    return true;
  }

 private:
  SimRegistry& registry_;
  std::string path_;
};

// refused_keys is checked against the normalised path. An entry there must therefore be lowercase
// with no leading backslash to match.
std::unique_ptr<RegistryKey> SimRegistry::OpenKey(std::uint32_t root, std::string_view path, bool create) {
  const auto key = Normalise(path);
  if (root != reg::kHkeyCurrentUser || refused_keys.count(key) != 0) return nullptr;
  if (keys_.count(key) == 0) {
    if (!create) return nullptr;
    // operator[] creates the empty value list, which is what makes HasKey and later opens without
    // create see the key.
    keys_[key];
  }
  return std::make_unique<SimKey>(*this, key);
}

void SimRegistry::SetDword(std::string_view path, std::string_view name, std::int32_t value) {
  // Goes through a temporary SimKey, so failing_value refuses it just as it refuses the program's
  // writes. The signed value is stored as its bits: -1 becomes 0xFFFFFFFF.
  SimKey(*this, Normalise(path)).WriteDword(name, static_cast<std::uint32_t>(value));
}

void SimRegistry::SetString(std::string_view path, std::string_view name, std::string_view value) {
  RegistryValue text{reg::kSz, {}};
  // Each byte becomes a code unit, low byte first. For example, "ab" gives 61 00 62 00, and the
  // two pushes below add the 00 00 terminator, six bytes in all.
  for (char c : value) {  // ASCII as UTF-16LE, with the terminating NUL
    text.data.push_back(static_cast<std::uint8_t>(c));
    text.data.push_back(0);
  }
  text.data.push_back(0);
  text.data.push_back(0);
  // Unlike SetDword, this path goes through Store directly and ignores failing_value.
  SetValue(path, name, std::move(text));
}

void SimRegistry::SetValue(std::string_view path, std::string_view name, RegistryValue value) {
  Store(Normalise(path), name, std::move(value));
}

// A name already present, in any case, is overwritten in place. Otherwise the value is appended,
// so values keep the order of their first store. keys_[key] creates the key when it is new.
void SimRegistry::Store(const std::string& key, std::string_view name, RegistryValue value) {
  auto& values = keys_[key];
  for (auto& [value_name, stored] : values) {
    if (SameName(value_name, name)) {
      stored = std::move(value);  // the stored spelling of the name stays
      return;
    }
  }
  values.emplace_back(std::string(name), std::move(value));
}

void SimRegistry::RemoveValue(std::string_view path, std::string_view name) {
  // operator[] adds the key when it is absent, so removing from a missing key leaves an empty key
  // that HasKey then reports. Every entry whose name matches is removed.
  auto& values = keys_[Normalise(path)];
  values.erase(
      std::remove_if(values.begin(), values.end(), [&](const auto& entry) { return SameName(entry.first, name); }),
      values.end());
}

bool SimRegistry::HasKey(std::string_view path) const { return keys_.count(Normalise(path)) != 0; }

std::optional<RegistryValue> SimRegistry::Value(std::string_view path, std::string_view name) const {
  // find rather than operator[], so looking a value up never creates a key.
  const auto key = keys_.find(Normalise(path));
  if (key == keys_.end()) return std::nullopt;
  for (const auto& [value_name, value] : key->second)
    if (SameName(value_name, name)) return value;
  return std::nullopt;
}

std::optional<std::int32_t> SimRegistry::Dword(std::string_view path, std::string_view name) const {
  const auto value = Value(path, name);
  const std::optional<std::uint32_t> bits = value ? DwordOf(*value) : std::nullopt;
  if (!bits) return std::nullopt;
  // Reinterprets the bits: 0xFFFFFFFF reads back as -1, the reverse of SetDword.
  return static_cast<std::int32_t>(*bits);
}

std::size_t SimRegistry::ValueCount(std::string_view path) const {
  const auto key = keys_.find(Normalise(path));
  return key == keys_.end() ? 0 : key->second.size();
}

// --- Backend ----------------------------------------------------------------------------

SimBackend::SimBackend() { peers_.reserve(32); }

void SimBackend::Log(std::string entry) {
  if (logging) log.push_back(std::move(entry));
}

// compare(0, n, prefix) tests only the first n bytes, so an empty prefix returns the whole log. An
// entry shorter than the prefix never matches.
std::vector<std::string> SimBackend::LogWith(std::string_view prefix) const {
  std::vector<std::string> result;
  for (const auto& entry : log)
    if (entry.compare(0, prefix.size(), prefix) == 0) result.push_back(entry);
  return result;
}

void SimBackend::At(std::uint64_t time_ms, std::function<void()> action) {
  // The running order number breaks ties, so two actions for the same time run in the order At was
  // called.
  scheduled_.push_back({time_ms, schedule_order_++, std::move(action)});
}

// The map iterates ids in ascending order and the test is a strict <, so among timers due at once
// the lowest id wins. With no active timer, best stays UINT64_MAX and any scheduled action
// qualifies.
bool SimBackend::Step(std::uint64_t limit, bool with_input) {
  std::uint64_t best = UINT64_MAX;
  int timer_id = -1;
  for (const auto& [id, timer] : timers_) {
    if (timer.active && timer.due < best) {
      best = timer.due;
      timer_id = id;
    }
  }
  auto scheduled = scheduled_.end();
  // An action at the same time as the earliest timer runs before it. For example, with a timer due
  // at 100, an action at 100 runs first, while an action at 101 waits for the tick.
  if (with_input) {
    for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
      // An action due no later than the next tick goes first.
      if (it->time <= best && (scheduled == scheduled_.end() || it->time < scheduled->time ||
                               (it->time == scheduled->time && it->order < scheduled->order)))
        scheduled = it;
    }
  }
  if (scheduled != scheduled_.end()) {
    // The chosen action is no later than every timer, so when it lies past limit no timer can be
    // within limit either.
    if (scheduled->time > limit) return false;
    // max keeps the clock from going back for an action scheduled in the past. The action is moved
    // out and erased before it runs, because running it may call At or Step and change scheduled_.
    now_ms_ = std::max(now_ms_, scheduled->time);
    auto action = std::move(scheduled->action);
    scheduled_.erase(scheduled);
    action();
    return true;
  }
  if (timer_id < 0 || best > limit) return false;
  auto& timer = timers_[timer_id];
  now_ms_ = std::max(now_ms_, best);
  // The next tick is counted from the clock, not from the old due time, so a late timer ticks once
  // with no catch-up. For example, interval 50 and due 100 with the clock at 180 ticks once; the
  // next tick is due at 230.
  timer.due = now_ms_ + timer.interval;
  // With no sink the tick is still consumed and the timer rearmed.
  if (auto* sink = Sink()) sink->TimerTick(timer_id);
  return true;
}

void SimBackend::RunUntil(std::uint64_t time_ms) {
  quit_ = false;
  // Input and actions are delivered only while no box is open.
  while (!quit_ && Step(time_ms, modal_depth == 0)) {
  }
  // A quit leaves the clock where the last step put it. Otherwise the clock always reaches
  // time_ms, even when nothing was due.
  if (!quit_) now_ms_ = std::max(now_ms_, time_ms);
}

void SimBackend::RunMessageLoop() {
  // quit_requested_ is never cleared, so once QuitMessageLoop has been called every later loop
  // returns at once.
  if (quit_requested_) return;
  loop_running = true;
  quit_ = false;
  while (!quit_) {
    // Stops at the first gap with nothing due before run_limit_ms, including when no timer or
    // action exists at all.
    if (!Step(run_limit_ms, true)) {
      loop_gave_up = true;
      break;
    }
  }
  loop_running = false;
}

void SimBackend::QuitMessageLoop() {
  // quit_ ends whichever loop is stepping, after its current step.
  quit_ = true;
  quit_requested_ = true;
  Log("quit");
}

void SimBackend::ProcessPendingMessages() {
  Log("process messages");
  // Timers that came due deliver one tick each, as a real queue holds one per timer.
  const auto limit = now_ms_;
  // Each due timer is rearmed to now plus a nonzero interval, which lies beyond limit, so it ticks
  // at most once here.
  while (Step(limit, modal_depth == 0)) {
  }
}

void SimBackend::Sleep(std::uint32_t milliseconds) {
  Log("sleep " + std::to_string(milliseconds));
  // The clock jumps without stepping; timers that come due wait for the next loop.
  now_ms_ += milliseconds;
}

int SimBackend::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  ShownBox shown{std::string(text), std::string(caption), flags, mb::kIdOk, true, now_ms_};
  Log("box " + shown.caption + ": " + shown.text);
  ExpectedBox expected;
  // Only the front of the script is tried, and text, caption and flags must all match exactly. An
  // unexpected box leaves the script untouched.
  if (!expected_boxes_.empty() && expected_boxes_.front().text == text && expected_boxes_.front().caption == caption &&
      expected_boxes_.front().flags == flags) {
    expected = std::move(expected_boxes_.front());
    expected_boxes_.pop_front();
    shown.answer = expected.answer;
  } else {
    shown.expected = false;
    // Defaults to IDNO when the low four bits of flags equal mb::kYesNo, and to IDOK otherwise.
    shown.answer = (flags & 0x0F) == mb::kYesNo ? mb::kIdNo : mb::kIdOk;
  }
  // Raised before any callback runs, so input is refused inside the box. Leave lowers it again on
  // every exit, a throw included.
  ++modal_depth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{modal_depth};
  std::optional<Reply> reply;
  // Only consulted for a box the script did not expect. A reply makes the box count as expected
  // and sets how long it stays open.
  if (!shown.expected && reply_unscripted) reply = reply_unscripted(shown);
  if (reply) {
    shown.expected = true;
    shown.answer = reply->answer;
    expected.pass_ms = reply->pass_ms;
  }
  // An index, not a reference, because nested boxes opened by callbacks or ticks can grow boxes_
  // and move its elements.
  const std::size_t index = boxes_.size();
  boxes_.push_back(shown);
  open_boxes_.push_back(index);
  struct Open {
    std::vector<std::size_t>& boxes;
    ~Open() { boxes.pop_back(); }
  } open{open_boxes_};
  if (!shown.expected && on_unexpected_box) on_unexpected_box(shown);
  // Runs with the box already on open_boxes_, so it can close the box through CloseMessageBoxes.
  if (expected.while_open) expected.while_open();
  // The box's own loop delivers timer ticks, never input, until the player's answer or until
  // the program closes the box.
  const auto end = now_ms_ + expected.pass_ms;
  // Step(end, false) delivers timer ticks only. With pass_ms 0, only ticks already due now arrive.
  while (!boxes_[index].closed_by_program && Step(end, false)) {
  }
  // A box the program closed lets no further time pass. Otherwise the clock is moved up to end.
  if (!boxes_[index].closed_by_program) now_ms_ = std::max(now_ms_, end);
  Log("box closed");
  return boxes_[index].answer;
}

void SimBackend::CloseMessageBoxes(std::size_t depth) {
  // Closes every box nested deeper than depth, innermost first; depth 0 closes them all. Counting
  // down with i-- > depth avoids unsigned wraparound. For example, three open boxes with depth 1
  // close indices 2 and 1.
  for (std::size_t i = open_boxes_.size(); i-- > depth;) {
    auto& box = boxes_[open_boxes_[i]];
    // Skipping boxes already closed logs each closing only once.
    if (box.closed_by_program) continue;
    box.closed_by_program = true;
    Log("box closed by the program " + box.caption + ": " + box.text);
  }
}

void SimBackend::SetTimer(int timer, std::uint32_t interval_ms, bool enabled) {
  auto& state = timers_[timer];
  // An interval of 0 counts as off. Each call restarts the due time from now, even for a timer
  // that was already running.
  const bool active = enabled && interval_ms != 0;
  Log("timer " + std::to_string(timer) + " " + std::to_string(interval_ms) + (active ? " on" : " off"));
  state.active = active;
  state.interval = interval_ms;
  state.due = now_ms_ + interval_ms;
}

bool SimBackend::CreatePeer(Handle control, PeerKind kind, Handle parent, std::string_view name) {
  // Handles must be handed out as 0, 1, 2 and so on, because the handle is the index into peers_.
  if (control != peers_.size()) throw std::logic_error("peers must be numbered in order");
  // A refused peer is not stored, so the next CreatePeer must use the same handle again.
  if (!failing_peer.empty() && name == failing_peer) return false;
  PeerState peer;
  peer.kind = kind;
  peer.parent = parent;
  peer.name = std::string(name);
  peers_.push_back(std::move(peer));
  return true;
}

void SimBackend::SetPeerBounds(Handle control, Rect bounds) {
  // at() throws std::out_of_range for a handle never created.
  auto& peer = peers_.at(control);
  peer.bounds = bounds;
  ++bounds_sent;
  // Checked here so the string is not built when logging is off; bounds_sent counts regardless.
  if (logging)
    Log("bounds " + peer.name + " " + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," +
        std::to_string(bounds.width) + "," + std::to_string(bounds.height));
}

void SimBackend::SetPeerVisible(Handle control, bool visible) {
  auto& peer = peers_.at(control);
  // Only a change of visibility is logged.
  if (peer.visible != visible) Log((visible ? "show " : "hide ") + peer.name);
  peer.visible = visible;
}

void SimBackend::SetPeerColor(Handle control, std::uint32_t color) { peers_.at(control).color = color; }
void SimBackend::SetPeerBevel(Handle control, bool raised) { peers_.at(control).bevel_raised = raised; }

void SimBackend::SetPeerText(Handle control, std::string_view utf8, bool centered) {
  auto& peer = peers_.at(control);
  peer.text = std::string(utf8);
  peer.centered = centered;
}

void SimBackend::SetPeerFont(Handle control, const Font& font) { peers_.at(control).font = font; }

void SimBackend::SetPeerPicture(Handle control, std::shared_ptr<const Picture> picture) {
  peers_.at(control).picture = std::move(picture);
}

void SimBackend::ShowBoard() {
  board_shown = true;
  // The board's own peer mirrors board_shown for Reachable and ControlAt, once any peer exists.
  if (!peers_.empty()) peers_[kBoardHandle].visible = true;
  Log("board show");
}

void SimBackend::HideBoard() {
  board_shown = false;
  if (!peers_.empty()) peers_[kBoardHandle].visible = false;
  Log("board hide");
}

void SimBackend::SetBoardTopmost(bool on) {
  topmost = on;
  Log(on ? "topmost on" : "topmost off");
}

void SimBackend::SetTaskbarEntryVisible(bool visible) {
  taskbar_entry = visible;
  Log(visible ? "taskbar show" : "taskbar hide");
}

void SimBackend::SetTitle(std::string_view utf8) {
  title = std::string(utf8);
  Log("title " + title);
}

std::uint32_t SimBackend::DesktopPixel(int x, int y) {
  // Red is x*5, green is y*3 and blue is x^y, each keeping its low byte. For example, (1,2) gives
  // 0x050603.
  return static_cast<std::uint32_t>(((x * 5) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF));
}

PhotographResult SimBackend::Photograph(int width, int height) {
  Log("photograph " + std::to_string(width) + "x" + std::to_string(height) + (board_shown ? " board shown" : ""));
  // The area is checked before photograph_failure, so a zero size always reports kNoArea. Only a
  // picture actually taken is counted.
  if (width <= 0 || height <= 0) return PhotographResult::Failed(PhotographFailure::Reason::kNoArea);
  if (photograph_failure) return {nullptr, *photograph_failure};
  ++photographs;
  auto picture = std::make_shared<Picture>();
  picture->width = width;
  picture->height = height;
  // size_t products keep large sizes from overflowing int. Pixels beyond screen_width or
  // screen_height are 0.
  picture->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          x < screen_width && y < screen_height ? DesktopPixel(x, y) : 0;
  return PhotographResult::Taken(std::move(picture));
}

std::uint32_t SimBackend::TickCount() {
  if (!tick_counts.empty()) {
    const auto value = tick_counts.front();
    tick_counts.pop_front();
    return value;
  }
  // The sum is truncated to 32 bits, so it wraps after 2^32 ms.
  return boot_offset_ms + static_cast<std::uint32_t>(now_ms_);
}

bool SimBackend::AcquireInstanceGuard(std::string_view name) {
  Log("guard acquire " + std::string(name));
  // insert fails when any backend sharing guards already holds the name, this one included.
  if (!guards->insert(std::string(name)).second) return false;
  guard_name_ = std::string(name);
  guard_held = true;
  return true;
}

void SimBackend::ReleaseInstanceGuard() {
  Log("guard release");
  // Erases the name of the last successful acquire.
  guards->erase(guard_name_);
  guard_held = false;
}

// --- Input ------------------------------------------------------------------------------

std::optional<Handle> SimBackend::Find(std::string_view name) const {
  // A linear scan, so when two peers share a name, the lower handle wins.
  for (Handle i = 0; i < peers_.size(); ++i)
    if (peers_[i].name == name) return i;
  return std::nullopt;
}

const PeerState& SimBackend::Peer(std::string_view name) const {
  const auto handle = Find(name);
  if (!handle) throw std::out_of_range("no control named " + std::string(name));
  return peers_[*handle];
}

std::string SimBackend::ParentName(std::string_view name) const { return peers_.at(Peer(name).parent).name; }

bool SimBackend::Reachable(Handle handle) const {
  if (!board_shown || peers_.empty()) return false;
  // Walks up through the parents to the board, requiring each to be visible. For the board itself
  // the loop does not run, so board_shown alone decides.
  for (Handle current = handle; current != kBoardHandle; current = peers_[current].parent)
    if (!peers_[current].visible) return false;
  return true;
}

bool SimBackend::PeerShown(std::string_view name) const {
  const auto handle = Find(name);
  return handle && Reachable(*handle);
}

bool SimBackend::Press(std::string_view name, MouseButton button) {
  const auto handle = Find(name);
  if (!handle || modal_depth > 0 || !Reachable(*handle) || Sink() == nullptr) return false;
  Log("press " + std::string(name));
  // Sends only the press, at (1,1). pressed_on_ is not set, so a later PointerRelease does not
  // reach this control.
  Sink()->MouseDown(*handle, button, 1, 1, false);
  return true;
}

bool SimBackend::Click(std::string_view name) {
  const auto handle = Find(name);
  if (!handle || modal_depth > 0 || !Reachable(*handle) || Sink() == nullptr) return false;
  Log("click " + std::string(name));
  Sink()->MouseDown(*handle, MouseButton::Left, 1, 1, false);
  // Sink() is checked again because the MouseDown handler may leave no sink.
  if (Sink() != nullptr) Sink()->MouseUp(*handle, MouseButton::Left, 1, 1);
  return true;
}

bool SimBackend::MouseMoveOver(std::string_view name) {
  const auto handle = Find(name);
  if (!handle || modal_depth > 0 || !Reachable(*handle) || Sink() == nullptr) return false;
  Sink()->MouseMove(*handle, 1, 1);
  return true;
}

bool SimBackend::DoubleClickBoard() {
  if (modal_depth > 0 || !Reachable(kBoardHandle) || Sink() == nullptr) return false;
  Log("double-click board");
  Sink()->DoubleClick(kBoardHandle);
  return true;
}

bool SimBackend::CloseRequest() {
  // Ignores modal_depth and board_shown, as the header states.
  if (Sink() == nullptr) return false;
  Log("close request");
  Sink()->CloseRequest();
  return true;
}

Handle SimBackend::ControlAt(int x, int y, int& local_x, int& local_y) const {
  Handle found = kBoardHandle;
  local_x = x;
  local_y = y;
  // Down the tree: among a control's shown children the latest made lies on top.
  for (bool deeper = true; deeper;) {
    deeper = false;
    // Children are scanned from the newest handle down. Index 0 is never taken as a child. The
    // first hit is entered, and the point is made relative to it.
    for (Handle child = static_cast<Handle>(peers_.size()); child-- > 1;) {
      const auto& peer = peers_[child];
      if (peer.parent != found || !peer.visible) continue;
      const Rect& r = peer.bounds;
      // The left and top edges are inside; the right and bottom edges are not. For example, a
      // panel at (10,10,100,50) holding a label at (5,5,20,10) takes point (20,18) to the panel at
      // (10,8) and then to the label at (5,3).
      if (local_x >= r.left && local_y >= r.top && local_x < r.left + r.width && local_y < r.top + r.height) {
        found = child;
        local_x -= r.left;
        local_y -= r.top;
        deeper = true;
        break;
      }
    }
  }
  return found;
}

Rect SimBackend::ScreenBounds(Handle handle) const {
  Rect area = peers_.at(handle).bounds;
  // Only offsets are added; width and height stay those of the control itself.
  for (Handle parent = peers_.at(handle).parent; parent != kBoardHandle; parent = peers_.at(parent).parent) {
    area.left += peers_.at(parent).bounds.left;
    area.top += peers_.at(parent).bounds.top;
  }
  return area;
}

void SimBackend::PointerMove(int x, int y) {
  // The position is recorded even while a box is open, so a later press uses it.
  pointer_x_ = x;
  pointer_y_ = y;
  if (modal_depth > 0 || !board_shown || Sink() == nullptr) return;
  int local_x = 0, local_y = 0;
  const Handle control = ControlAt(x, y, local_x, local_y);
  if (control == kBoardHandle || peers_[control].kind == PeerKind::Label) Sink()->MouseMove(control, local_x, local_y);
}

void SimBackend::PointerPress(MouseButton button) {
  if (modal_depth > 0 || !board_shown || Sink() == nullptr) return;
  int local_x = 0, local_y = 0;
  const Handle control = ControlAt(pointer_x_, pointer_y_, local_x, local_y);
  bool second_of_double = false;
  if (button == MouseButton::Left) {
    // A second left press on the same control within 500 ms is a double click. The record then
    // resets, so for presses at 1000, 1300 and 1500 only the one at 1300 is a double.
    second_of_double = last_left_press_ && now_ms_ - *last_left_press_ <= 500 && last_left_control_ == control;
    last_left_press_ = second_of_double ? std::nullopt : std::optional<std::uint64_t>(now_ms_);
    last_left_control_ = control;
  }
  if (control == kBoardHandle) {
    if (second_of_double) Sink()->DoubleClick(kBoardHandle);
    return;
  }
  // Panels and images swallow presses, and only a label's press is remembered for its release.
  if (peers_[control].kind != PeerKind::Label) return;
  pressed_on_ = control;
  Sink()->MouseDown(control, button, local_x, local_y, second_of_double);
}

void SimBackend::PointerRelease(MouseButton button) {
  // The release goes to the control the press began on, as the desktops' pointer grabs do.
  const auto pressed = std::exchange(pressed_on_, std::nullopt);
  if (!pressed || modal_depth > 0 || Sink() == nullptr) return;
  const Rect area = ScreenBounds(*pressed);
  // The point can be negative or past the size when the pointer has left the control.
  Sink()->MouseUp(*pressed, button, pointer_x_ - area.left, pointer_y_ - area.top);
}

bool SimBackend::EndSession() {
  // With no sink there is no one to object, so the session may end.
  if (Sink() == nullptr) return true;
  Log("end of session");
  return Sink()->EndSessionQuery();
}

}  // namespace platform::sim
