// The backend contract, checked the same way on every backend that runs here: each case states
// one item of platform/Backend.h. A backend that cannot show an item here skips it with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Startup.h"
#include "board/Form1.h"
#include "board/Texts.h"
#include "forms/Application.h"
#include "forms/Registry.h"
#include "score/ScoreRecord.h"
#include "tests/conformance/Driver.h"
#include "tests/conformance/RecordingSink.h"

namespace conformance {
namespace {

using platform::Handle;
using platform::MouseButton;
using platform::PeerKind;
using platform::Picture;
using platform::Rect;
namespace mb = platform::mb;

Driver* driver = nullptr;

// The score record's key as the platform's store names it: relative to the root.
const std::string kRecordKey = std::string(score::kKeyPath).substr(1);

// Skips the rest of a case the backend cannot show here, saying why.
#define SKIP_UNLESS(feature)                                                                   \
  if (const auto skip_reason = D().SkipReason(Driver::Feature::feature); !skip_reason.empty()) \
  GTEST_SKIP() << skip_reason

std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& item : list) text += item + "; ";
  return text;
}

class Conformance : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &driver->NewBackend();
    backend_->SetSink(&sink_);
  }
  void TearDown() override {
    backend_->SetTimer(1, 0, false);
    backend_->SetSink(nullptr);
  }
  Driver& D() { return *driver; }
  platform::Backend& B() { return *backend_; }
  // A board in a colour, covering the screen, shown.
  void ShowBoard(std::uint32_t color = 0x000000) {
    B().CreatePeer(platform::kBoardHandle, PeerKind::Board, platform::kBoardHandle, "Form1");
    B().SetPeerColor(platform::kBoardHandle, color);
    B().ShowBoard();
    D().RunFor(300);
  }
  Handle AddPeer(PeerKind kind, Handle parent, const char* name, Rect bounds, std::uint32_t color,
                 bool visible = true) {
    const Handle handle = next_handle_++;
    EXPECT_TRUE(B().CreatePeer(handle, kind, parent, name)) << name;
    B().SetPeerColor(handle, color);
    B().SetPeerBounds(handle, bounds);
    if (visible) B().SetPeerVisible(handle, true);
    return handle;
  }
  // Moves the pointer to x, y and lets its events arrive.
  void PointTo(int x, int y) {
    D().MovePointer(x, y);
    D().RunFor(150);
  }

  RecordingSink sink_;
  Handle next_handle_ = 1;

 private:
  platform::Backend* backend_ = nullptr;
};

// --- Message loop -----------------------------------------------------------------------------

TEST_F(Conformance, TheLoopRunsUntilToldToQuitEvenFromInsideATick) {
  sink_.on_tick = [&](int timer) {
    if (timer == 1 && sink_.ticks[1] == 3) B().QuitMessageLoop();
  };
  B().SetTimer(1, 20, true);
  B().RunMessageLoop();
  EXPECT_EQ(sink_.ticks[1], 3);
}

TEST_F(Conformance, QuittingBeforeTheLoopRunsMakesItReturnAtOnce) {
  B().QuitMessageLoop();
  // Should the loop run after all, the tenth tick ends it and the count tells.
  sink_.on_tick = [&](int timer) {
    if (timer == 1 && sink_.ticks[1] == 10) B().QuitMessageLoop();
  };
  B().SetTimer(1, 10, true);
  B().RunMessageLoop();
  EXPECT_EQ(sink_.ticks[1], 0);
}

TEST_F(Conformance, BoxesStillWaitForTheirAnswerAfterTheLoopWasToldToQuit) {
  B().QuitMessageLoop();
  D().PlanBox(BoxAction::Yes, [&] { D().RunFor(200); });
  EXPECT_EQ(B().MessageBox("リタイアしますか？", "ヘタレ", mb::kYesNo | mb::kIconQuestion), mb::kIdYes);
  ASSERT_EQ(D().Boxes().size(), 1u);
  EXPECT_TRUE(D().Boxes()[0].answered_by_plan);
}

TEST_F(Conformance, SleepHandlesNothingAndProcessingDeliversWhatWaitsOnce) {
  ShowBoard();
  const Handle label = AddPeer(PeerKind::Label, platform::kBoardHandle, "Label", {100, 100, 80, 20}, 0x808080);
  D().RunFor(200);
  sink_.events.clear();
  B().SetTimer(1, 10, true);
  D().MovePointer(110, 105);
  B().Sleep(150);
  EXPECT_EQ(sink_.ticks[1], 0) << "a tick arrived during the sleep";
  EXPECT_TRUE(sink_.events.empty()) << "input arrived during the sleep: " << Joined(sink_.events);
  B().ProcessPendingMessages();
  // Fifteen periods went by; the timer's tick waiting is one tick.
  EXPECT_EQ(sink_.ticks[1], 1);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"move " + std::to_string(label)}));
}

// --- Message boxes ----------------------------------------------------------------------------

struct BoxCase {
  const char* what;
  unsigned flags;
  BoxAction action;
  int answer;
  std::vector<std::string> buttons;
};

class BoxConformance : public Conformance, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxConformance, ShowsItsTextAndButtonsAndGivesTheAnswer) {
  const BoxCase& c = GetParam();
  const bool without_button = c.action == BoxAction::Escape || c.action == BoxAction::WindowClose;
  if ((c.flags & 0x0Fu) == mb::kYesNo && without_button) {
    SKIP_UNLESS(EscapeOnYesNo);
  }
  ShowBoard();
  D().PlanBox(c.action);
  EXPECT_EQ(B().MessageBox("危険ですから、まねしないようにしてください。", "良い子の皆様へ", c.flags), c.answer);
  ASSERT_EQ(D().Boxes().size(), 1u);
  const SeenBox& seen = D().Boxes()[0];
  EXPECT_EQ(seen.text, "危険ですから、まねしないようにしてください。");
  EXPECT_EQ(seen.caption, "良い子の皆様へ");
  EXPECT_EQ(seen.buttons, c.buttons);
  EXPECT_TRUE(seen.answered_by_plan);
}

const std::vector<std::string> kOkButton{"OK"};
const std::vector<std::string> kYesNoButtons{"Yes", "No"};

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxConformance,
    ::testing::Values(
        BoxCase{"OkWithStop", mb::kOk | mb::kIconHand, BoxAction::Ok, mb::kIdOk, kOkButton},
        BoxCase{"OkPlain", mb::kOk, BoxAction::Ok, mb::kIdOk, kOkButton},
        BoxCase{"OkInformationEscape", mb::kIconInformation, BoxAction::Escape, mb::kIdOk, kOkButton},
        BoxCase{"OkExclamationClosed", mb::kIconExclamation, BoxAction::WindowClose, mb::kIdOk, kOkButton},
        BoxCase{"YesNoYes", mb::kYesNo | mb::kIconQuestion, BoxAction::Yes, mb::kIdYes, kYesNoButtons},
        BoxCase{"YesNoNo", mb::kYesNo | mb::kIconQuestion, BoxAction::No, mb::kIdNo, kYesNoButtons},
        BoxCase{"YesNoEscape", mb::kYesNo | mb::kIconQuestion, BoxAction::Escape, mb::kIdNo, kYesNoButtons},
        BoxCase{"YesNoClosed", mb::kYesNo | mb::kIconQuestion, BoxAction::WindowClose, mb::kIdNo, kYesNoButtons}),
    [](const ::testing::TestParamInfo<BoxCase>& param) { return std::string(param.param.what); });

TEST_F(Conformance, TimersTickWhileABoxIsOpen) {
  ShowBoard();
  B().SetTimer(1, 20, true);
  int ticks_while_open = 0;
  D().PlanBox(BoxAction::Ok, [&] {
    const int before = sink_.ticks[1];
    D().RunFor(300);
    ticks_while_open = sink_.ticks[1] - before;
  });
  B().MessageBox("テスト", "VT", mb::kOk);
  B().SetTimer(1, 0, false);
  D().RunFor(200);
  EXPECT_GE(ticks_while_open, 5);
}

// --- Timers -----------------------------------------------------------------------------------

TEST_F(Conformance, TimersThatMustNeverTick) {
  struct Case {
    const char* what;
    std::uint32_t interval;
    bool enabled;
  };
  const Case silent[] = {
      {"interval 0", 0, true},
      {"disabled", 20, false},
      {"an interval beyond the platform's timer", 0xFFFFFF00u, true},
      {"stopped after it started", 20, true},
  };
  B().SetTimer(1, 20, true);
  for (int i = 0; i < 4; ++i) B().SetTimer(10 + i, silent[i].interval, silent[i].enabled);
  B().SetTimer(13, 0, false);
  D().RunFor(300);
  EXPECT_GE(sink_.ticks[1], 5) << "the reference timer";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sink_.ticks[static_cast<std::size_t>(10 + i)], 0) << silent[i].what;
}

TEST_F(Conformance, SettingATimerAgainRestartsItsPeriod) {
  B().SetTimer(1, 400, true);
  for (int i = 0; i < 6; ++i) {
    D().RunFor(100);
    B().SetTimer(1, 400, true);
  }
  EXPECT_EQ(sink_.ticks[1], 0);
  D().RunUntil([&] { return sink_.ticks[1] > 0; }, 2000);
  EXPECT_EQ(sink_.ticks[1], 1);
}

// --- Peers ------------------------------------------------------------------------------------

std::uint32_t PixelAt(const Picture& picture, int x, int y) {
  return picture
      .pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)];
}

int Brightness(std::uint32_t rgb) { return static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)); }

TEST_F(Conformance, PeersStartHiddenStackInOrderAndShowWhatWasSet) {
  SKIP_UNLESS(Screen);
  // Colours are given as 0x00BBGGRR and read back as 0x00RRGGBB.
  ShowBoard(0x000000);
  AddPeer(PeerKind::Panel, platform::kBoardHandle, "Lower", {10, 10, 100, 60}, 0x0000FF);
  const Handle upper = AddPeer(PeerKind::Panel, platform::kBoardHandle, "Upper", {60, 40, 100, 60}, 0xE0C0A0);
  B().SetPeerBevel(upper, true);
  AddPeer(PeerKind::Panel, platform::kBoardHandle, "Hidden", {0, 200, 300, 100}, 0x00FF00, false);
  AddPeer(PeerKind::Panel, platform::kBoardHandle, "Empty", {0, 320, 0, 40}, 0x00FF00);
  const Handle holder = AddPeer(PeerKind::Panel, platform::kBoardHandle, "Holder", {200, 10, 100, 60}, 0x00FFFF);
  // A picture of the image's own size shows pixel for pixel; a larger one shrunk, the nearest
  // pixel of each step (no two of its pixels alike, so none may be a blend).
  auto exact = std::make_shared<Picture>();
  exact->width = 3;
  exact->height = 2;
  exact->pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
  const Handle same = AddPeer(PeerKind::Image, holder, "Exact", {0, 0, 3, 2}, 0);
  B().SetPeerPicture(same, exact);
  AddPeer(PeerKind::Image, holder, "NoPicture", {50, 30, 20, 20}, 0);
  auto unique = std::make_shared<Picture>();
  unique->width = 97;
  unique->height = 61;
  for (int y = 0; y < unique->height; ++y)
    for (int x = 0; x < unique->width; ++x)
      unique->pixels.push_back(static_cast<std::uint32_t>(x << 16 | y << 8 | ((x * 7 + y * 3) & 0xFF)));
  const Rect shrunk{420, 100, 40, 20};
  const Handle image = AddPeer(PeerKind::Image, platform::kBoardHandle, "Shrunk", shrunk, 0);
  B().SetPeerPicture(image, unique);
  const Handle label = AddPeer(PeerKind::Label, platform::kBoardHandle, "Label", {320, 10, 81, 12}, 0x808080);
  B().SetPeerFont(label, platform::Font{"ＭＳ Ｐゴシック", 12, 0x0000FF, 128});
  B().SetPeerText(label, "リタイア", true);
  D().RunFor(500);

  const auto shot = D().ReadScreen(B().ScreenWidth(), B().ScreenHeight());
  ASSERT_TRUE(shot.has_value());
  struct Expected {
    const char* what;
    int x, y;
    std::uint32_t rgb;
  };
  const Expected table[] = {
      {"the board shows its colour", 600, 400, 0x000000},
      {"a panel shows its colour", 20, 20, 0xFF0000},
      {"a later sibling lies above an earlier one", 80, 60, 0xA0C0E0},
      {"a peer never shown stays hidden", 150, 250, 0x000000},
      {"a panel of no width shows nothing", 0, 330, 0x000000},
      {"a picture of the image's size shows pixel for pixel", 201, 10, 0x405060},
      {"... in every row", 202, 11, 0x010203},
      {"an image without a picture shows its parent", 260, 50, 0xFFFF00},
      {"a label's background is opaque", 321, 11, 0x808080},
  };
  for (const Expected& expected : table) {
    char got[16];
    std::snprintf(got, sizeof(got), "%06X", PixelAt(*shot, expected.x, expected.y));
    EXPECT_EQ(PixelAt(*shot, expected.x, expected.y), expected.rgb) << expected.what << ": got " << got;
  }
  // The bevel takes the system's 3-D colours whatever the face (Windows' shadow may be lighter
  // than a face): neither edge is the face, and the top left is lighter than the bottom right.
  const std::uint32_t light_edge = PixelAt(*shot, 60, 40), dark_edge = PixelAt(*shot, 159, 99);
  EXPECT_NE(light_edge, 0xA0C0E0u) << "the bevel's light edge";
  EXPECT_NE(dark_edge, 0xA0C0E0u) << "the bevel's dark edge";
  EXPECT_GT(Brightness(light_edge), Brightness(dark_edge)) << "a raised bevel is light at the top left";
  // Glyphs may be smoothed into the background: count clearly red pixels.
  int text_pixels = 0;
  for (int y = 10; y < 22; ++y)
    for (int x = 320; x < 401; ++x) {
      const std::uint32_t pixel = PixelAt(*shot, x, y);
      text_pixels += (pixel >> 16 & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) < 0x60;
    }
  EXPECT_GT(text_pixels, 20) << "the label's text is drawn in its colour";
  int blended = 0;
  for (int y = 0; y < shrunk.height; ++y)
    for (int x = 0; x < shrunk.width; ++x) {
      const std::uint32_t pixel = PixelAt(*shot, shrunk.left + x, shrunk.top + y);
      const int column = static_cast<int>(pixel >> 16), row = static_cast<int>(pixel >> 8 & 0xFF);
      const bool from_picture =
          column < unique->width && row < unique->height && PixelAt(*unique, column, row) == pixel;
      // Systems pick the pixel of a step differently; it lies within the step.
      const bool nearby =
          std::abs(column - x * unique->width / shrunk.width) <= (unique->width + shrunk.width - 1) / shrunk.width &&
          std::abs(row - y * unique->height / shrunk.height) <= (unique->height + shrunk.height - 1) / shrunk.height;
      blended += !(from_picture && nearby);
    }
  EXPECT_EQ(blended, 0) << "pixels of the shrunk picture that are not its nearest pixels";
}

TEST_F(Conformance, AWindowThatCannotBeMadeIsReported) {
  SKIP_UNLESS(RefusedWindow);
  ShowBoard();
  D().RefuseWindowNamed("Refused");
  EXPECT_FALSE(B().CreatePeer(1, PeerKind::Panel, platform::kBoardHandle, "Refused"));
}

// --- The board window -------------------------------------------------------------------------

TEST_F(Conformance, TheBoardCoversTheScreenAndGoesWhenHidden) {
  SKIP_UNLESS(Screen);
  ShowBoard(0x0000FF);
  const int width = B().ScreenWidth(), height = B().ScreenHeight();
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  const auto shown = D().ReadScreen(width, height);
  ASSERT_TRUE(shown.has_value());
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - 1, 0}, std::pair{0, height - 1},
                             std::pair{width - 1, height - 1}, std::pair{width / 2, height / 2}})
    EXPECT_EQ(PixelAt(*shown, x, y), 0xFF0000u) << "the board at " << x << "," << y;
  B().HideBoard();
  D().RunFor(300);
  const auto hidden = D().ReadScreen(width, height);
  ASSERT_TRUE(hidden.has_value());
  EXPECT_NE(PixelAt(*hidden, width / 2, height / 2), 0xFF0000u) << "the board is still there";
}

TEST_F(Conformance, TheAlwaysOnTopBandComesAndGoesWithTheSameWindow) {
  ShowBoard();
  const auto window = D().BoardWindowId();
  B().SetBoardTopmost(true);
  B().HideBoard();
  B().ShowBoard();
  B().SetBoardTopmost(false);
  B().HideBoard();
  B().SetBoardTopmost(true);
  B().ShowBoard();
  D().RunFor(200);
  EXPECT_EQ(D().BoardWindowId(), window);
}

TEST_F(Conformance, TheTitleAndTheTaskbarEntry) {
  ShowBoard();
  for (const char* title : {"Nembrolix SS", "えっ？ リタイア？"}) {
    B().SetTitle(title);
    D().RunFor(50);
    EXPECT_EQ(D().TaskbarTitle(), title);
  }
  SKIP_UNLESS(TaskbarEntry);
  B().SetTaskbarEntryVisible(false);
  EXPECT_EQ(D().TaskbarEntryShown(), std::optional<bool>(false));
  B().SetTaskbarEntryVisible(true);
  EXPECT_EQ(D().TaskbarEntryShown(), std::optional<bool>(true));
}

// --- Screen and system ------------------------------------------------------------------------

TEST_F(Conformance, APhotographOfNoAreaFailsSayingSo) {
  const std::pair<int, int> sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {0, 0}};
  for (const auto& [width, height] : sizes) {
    const auto result = B().Photograph(width, height);
    EXPECT_EQ(result.picture, nullptr) << width << "x" << height;
    EXPECT_EQ(result.failure.reason, platform::PhotographFailure::Reason::kNoArea) << width << "x" << height;
  }
  const auto whole = B().Photograph(B().ScreenWidth(), B().ScreenHeight() - 17).picture;
  ASSERT_NE(whole, nullptr);
  EXPECT_GE(whole->width, B().ScreenWidth());
  EXPECT_GE(whole->height, B().ScreenHeight() - 17);
}

TEST_F(Conformance, AScreenThatCannotBePhotographedEndsTheProgramUncountedInTheGamesWords) {
  // The backend only says why: the game tells the player, in a box of its own, and the program
  // ends with nothing shown and nothing counted, its guard given back.
  SKIP_UNLESS(RefusedPhotograph);
  D().DeleteKey(kRecordKey);
  D().RefusePhotographs();
  D().PlanBox(BoxAction::Ok);  // the content warning
  D().PlanBox(BoxAction::Ok);  // why the game cannot be played
  const int exit_code = app::RunProgram(B());
  B().SetSink(&sink_);
  EXPECT_EQ(exit_code, 1);
  const auto& boxes = D().Boxes();
  ASSERT_EQ(boxes.size(), 2u) << (boxes.empty() ? std::string() : boxes.back().text);
  EXPECT_EQ(boxes[0].text, board::text::kContentWarning);
  const std::string sentence = board::text::InLanguage(board::text::kCannotPhotograph, B().UserLanguage());
  const std::string opening =
      std::string(board::text::kApplicationTitle) + " " + sentence.substr(0, sentence.find("%1"));
  EXPECT_EQ(boxes[1].text.substr(0, opening.size()), opening) << boxes[1].text;
  EXPECT_EQ(boxes[1].caption, board::text::kApplicationTitle);
  EXPECT_TRUE(boxes[1].answered_by_plan);
  EXPECT_EQ(B().Registry().OpenKey(platform::reg::kHkeyCurrentUser, kRecordKey, false), nullptr)
      << "a game was counted";
  auto another = D().AnotherBackend();
  EXPECT_TRUE(another->AcquireInstanceGuard(board::text::kAlreadyRunningCaption)) << "the guard was kept";
  another->ReleaseInstanceGuard();
}

TEST_F(Conformance, TickCountProcessorArgumentsAndLanguage) {
  const std::uint32_t start = B().TickCount();
  D().RunFor(200);
  const std::uint32_t elapsed = B().TickCount() - start;
  EXPECT_GE(elapsed, 150u);
  EXPECT_LT(elapsed, 5000u);
  const std::uint32_t known[] = {platform::kProcessorIntel386, platform::kProcessorIntel486,
                                 platform::kProcessorIntelPentium, platform::kProcessorAmdX8664};
  EXPECT_NE(std::find(std::begin(known), std::end(known), B().ProcessorType()), std::end(known));
  const auto arguments = B().Arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 1, arguments.end()), D().ExpectedArguments());
  // A code the game can compare with "ja": two or three lower-case letters, or nothing.
  const std::string language = B().UserLanguage();
  EXPECT_TRUE(language.empty() ||
              ((language.size() == 2 || language.size() == 3) &&
               std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; })))
      << language;
}

TEST_F(Conformance, TheInstanceGuardHasOneHolder) {
  ASSERT_TRUE(B().AcquireInstanceGuard("VT conformance guard"));
  auto other = D().AnotherBackend();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->AcquireInstanceGuard("VT conformance guard"));
  EXPECT_TRUE(other->AcquireInstanceGuard("VT conformance other guard"));
  other->ReleaseInstanceGuard();
  B().ReleaseInstanceGuard();
}

TEST_F(Conformance, TheRegistryKeepsWhatIsWritten) {
  // The score record's key: a store that stands in for the registry may hold no other.
  const std::string& kPath = kRecordKey;
  D().DeleteKey(kPath);
  auto& store = B().Registry();
  EXPECT_EQ(store.OpenKey(platform::reg::kHkeyCurrentUser, kPath, false), nullptr) << "absent, not created";
  {
    auto key = store.OpenKey(platform::reg::kHkeyCurrentUser, kPath, true);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->WriteDword("Kachi", 0x12345678u));
    EXPECT_TRUE(key->WriteDword("Make", 0xFFFFFFFFu));
    EXPECT_TRUE(key->Commit());
  }
  auto key = store.OpenKey(platform::reg::kHkeyCurrentUser, kPath, false);
  ASSERT_NE(key, nullptr);
  const auto kachi = key->Read("Kachi");
  ASSERT_TRUE(kachi.has_value());
  EXPECT_EQ(kachi->type, platform::reg::kDword);
  EXPECT_EQ(kachi->data, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
  const auto make = key->Read("Make");
  ASSERT_TRUE(make.has_value());
  EXPECT_EQ(make->data, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(key->Read("Chimidoro").has_value());
  D().DeleteKey(kPath);
}

// --- Pointer input ----------------------------------------------------------------------------

TEST_F(Conformance, PointerInputReachesTheControlUnderIt) {
  ShowBoard();
  const Handle panel = AddPeer(PeerKind::Panel, platform::kBoardHandle, "Panel", {10, 10, 100, 60}, 0x0000FF);
  const Handle label = AddPeer(PeerKind::Label, platform::kBoardHandle, "Label", {320, 10, 81, 12}, 0x808080);
  const Handle inner_label = AddPeer(PeerKind::Label, panel, "Inner", {10, 10, 50, 12}, 0x808080);
  AddPeer(PeerKind::Label, platform::kBoardHandle, "Hidden", {320, 100, 81, 12}, 0x808080, false);
  D().RunFor(300);
  const std::string L = std::to_string(label);
  const std::string inner = std::to_string(inner_label);
  struct Step {
    const char* what;
    int x, y;
    std::vector<std::pair<MouseButton, bool>> buttons;  // pressed (true) or released
    std::vector<std::string> events;                    // moves left out
  };
  const auto press = [](MouseButton b) { return std::pair{b, true}; };
  const auto release = [](MouseButton b) { return std::pair{b, false}; };
  const Step steps[] = {
      {"a left click on a label",
       330,
       15,
       {press(MouseButton::Left), release(MouseButton::Left)},
       {"down " + L + " left 10,5", "up " + L + " left 10,5"}},
      {"a right press on a label",
       331,
       16,
       {press(MouseButton::Right), release(MouseButton::Right)},
       {"down " + L + " right 11,6", "up " + L + " right 11,6"}},
      {"a press on a label, released elsewhere", 330, 15, {press(MouseButton::Left)}, {"down " + L + " left 10,5"}},
      {"... released away from it, to the label",
       600,
       400,
       {release(MouseButton::Left)},
       {"up " + L + " left 280,390"}},
      {"a click on a panel", 100, 60, {press(MouseButton::Left), release(MouseButton::Left)}, {}},
      {"a click on a label inside a panel",
       25,
       25,
       {press(MouseButton::Left), release(MouseButton::Left)},
       {"down " + inner + " left 5,5", "up " + inner + " left 5,5"}},
      {"a click where a hidden label lies", 330, 105, {press(MouseButton::Left), release(MouseButton::Left)}, {}},
  };
  for (const Step& step : steps) {
    sink_.events.clear();
    PointTo(step.x, step.y);
    for (const auto& [button, down] : step.buttons) down ? D().PressButton(button) : D().ReleaseButton(button);
    D().RunFor(200);
    EXPECT_EQ(sink_.Actions(), step.events) << step.what << ": got " << Joined(sink_.events);
  }
  // Moves reach labels and the board's background, and nothing else.
  sink_.events.clear();
  PointTo(335, 15);
  PointTo(50, 50);
  PointTo(600, 300);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"move " + L, "move 0"}));
}

TEST_F(Conformance, DoubleClicks) {
  ShowBoard();
  const Handle label = AddPeer(PeerKind::Label, platform::kBoardHandle, "Label", {320, 10, 81, 12}, 0x808080);
  D().RunFor(300);
  const std::string L = std::to_string(label);
  // On the board's background: one double click. On a label: two presses and releases, the
  // second press marked as the second of a double click.
  const auto double_click = [&] {
    for (int i = 0; i < 2; ++i) {
      D().PressButton(MouseButton::Left);
      D().ReleaseButton(MouseButton::Left);
    }
    D().RunFor(200);
  };
  PointTo(600, 400);
  sink_.events.clear();
  double_click();
  D().RunFor(600);  // longer than a double click takes
  PointTo(330, 15);
  double_click();
  EXPECT_EQ(sink_.Actions(), (std::vector<std::string>{"double 0", "down " + L + " left 10,5", "up " + L + " left 10,5",
                                                       "down " + L + " left 10,5 second", "up " + L + " left 10,5"}))
      << Joined(sink_.events);
}

// A form with one label, as the board has them, that notes what the game hears of the pointer.
class PointerForm : public forms::TForm {
 public:
  explicit PointerForm(forms::TComponent* owner) : TForm(owner) {
    CreateHandle();
    auto made = std::make_unique<forms::TLabel>(this);
    label = made.get();
    InsertComponent(std::move(made));
    label->SetParent(this);
    label->SetBounds(320, 10, 81, 12);
    label->SetVisible(true);
    label->OnMouseDown = [this](forms::TObject*, forms::TMouseButton button, forms::TShiftState, int, int) {
      heard.push_back(button == forms::mbLeft ? "down left" : "down other");
      if (box_on_press) forms::Application->MessageBox("やだよ～ん", "VT", mb::kIconInformation);
    };
    label->OnClick = [this](forms::TObject*) { heard.push_back("click"); };
  }
  forms::TLabel* label = nullptr;
  bool box_on_press = false;
  std::vector<std::string> heard;
};

TEST_F(Conformance, AClickIsALeftPressAndReleaseOnOneLabelWithNoBoxBetween) {
  forms::TApplication application(B());
  PointerForm* form = nullptr;
  application.CreateForm(form);
  form->Show();
  D().RunFor(300);
  const auto press = [&] { D().PressButton(MouseButton::Left); };
  const auto release = [&] { D().ReleaseButton(MouseButton::Left); };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> heard;
  };
  const Step steps[] = {
      {"a left press and release", [&] { press(), release(); }, {"down left", "click"}},
      {"a right press and release",
       [&] { D().PressButton(MouseButton::Right), D().ReleaseButton(MouseButton::Right); },
       {"down other"}},
      {"a left press released away from the label",
       [&] {
         press();
         D().RunFor(100);
         PointTo(600, 400);
         release();
       },
       {"down left"}},
      {"a double click", [&] { press(), release(), press(), release(); }, {"down left", "click", "down left"}},
      {"a press whose answer opens a box",
       [&] {
         form->box_on_press = true;
         D().PlanBox(BoxAction::Ok);
         press();
         D().RunFor(300);
         release();
       },
       {"down left"}},
      {"a press and release while a box is open",
       [&] {
         D().PlanBox(BoxAction::Ok, [&] {
           press(), release();
           D().RunFor(300);
         });
         application.MessageBox("Active化完了！", "VT", mb::kOk);
       },
       {}},
      {"a press with a box opened and closed before its release",
       [&] {
         press();
         D().RunFor(100);
         D().PlanBox(BoxAction::Ok);
         application.MessageBox("Active化完了！", "VT", mb::kOk);
         release();
       },
       {"down left"}},
  };
  for (const Step& step : steps) {
    form->box_on_press = false;
    D().RunFor(600);  // longer than a double click takes
    PointTo(330, 15);
    form->heard.clear();
    step.act();
    D().RunFor(300);
    EXPECT_EQ(form->heard, step.heard) << step.what << ": " << Joined(form->heard);
  }
  EXPECT_EQ(D().Boxes().size(), 3u);
}

// --- The screen's scale -----------------------------------------------------------------------
// Where the harness runs the backend on a scaled screen (Driver::Scale), the game's units are
// logical pixels: a bound is that many device pixels times the scale, text is drawn at the
// device's resolution, and the photograph keeps the device pixels. At a scale of 1 the same
// statements hold plainly. The sizes below are multiples of 4: whole device pixels at every
// scale in quarters.

class ScaledScreen : public Conformance {
 protected:
  void SetUp() override {
    Conformance::SetUp();
    scale_ = D().Scale();
    if (std::abs(scale_ * 4 - std::round(scale_ * 4)) > 1e-9)
      GTEST_SKIP() << "the cases' sizes are whole device pixels only at scales in quarters, not " << scale_;
  }
  int Device(int units) const { return static_cast<int>(std::lround(units * scale_)); }
  // Where the colour runs along a row (or a column) of the shot, through the point given: the
  // first device pixel of the run and the one past its end.
  static std::pair<int, int> Run(const Picture& shot, int x, int y, bool along_row) {
    const std::uint32_t colour = PixelAt(shot, x, y);
    const auto at = [&](int i) { return along_row ? PixelAt(shot, i, y) : PixelAt(shot, x, i); };
    const int limit = along_row ? shot.width : shot.height;
    int first = along_row ? x : y, end = first;
    while (first > 0 && at(first - 1) == colour) --first;
    while (end < limit && at(end) == colour) ++end;
    return {first, end};
  }

  double scale_ = 1.0;
};

TEST_F(ScaledScreen, TheBoardCoversEveryDevicePixelOfTheScreen) {
  SKIP_UNLESS(Screen);
  ShowBoard(0x0000FF);
  // The screen's device size, less a fraction of a unit the game's whole units may leave.
  const int width = static_cast<int>(B().ScreenWidth() * scale_),
            height = static_cast<int>(B().ScreenHeight() * scale_);
  const auto shot = D().ReadScreen(width, height);
  ASSERT_TRUE(shot.has_value());
  for (const auto& [x, y] :
       {std::pair{0, 0}, std::pair{width - 1, 0}, std::pair{0, height - 1}, std::pair{width - 1, height - 1}})
    EXPECT_EQ(PixelAt(*shot, x, y), 0xFF0000u) << "the board at device pixel " << x << "," << y;
}

TEST_F(ScaledScreen, ControlsTakeTheirBoundsTimesTheScaleAndTextIsDrawnAtIt) {
  SKIP_UNLESS(Screen);
  ShowBoard(0x000000);
  AddPeer(PeerKind::Panel, platform::kBoardHandle, "Plain", {8, 8, 100, 60}, 0x0000FF);
  const Handle raised = AddPeer(PeerKind::Panel, platform::kBoardHandle, "Raised", {8, 80, 100, 60}, 0xE0C0A0);
  B().SetPeerBevel(raised, true);
  const Handle label = AddPeer(PeerKind::Label, platform::kBoardHandle, "Label", {120, 8, 84, 12}, 0x808080);
  B().SetPeerFont(label, platform::Font{"ＭＳ Ｐゴシック", 12, 0x0000FF, 128});
  B().SetPeerText(label, "リタイア", true);
  D().RunFor(500);
  const auto shot = D().ReadScreen(Device(220), Device(160));
  ASSERT_TRUE(shot.has_value());

  using Span = std::pair<int, int>;
  EXPECT_EQ(Run(*shot, Device(58), Device(38), true), (Span{Device(8), Device(108)})) << "the panel's width";
  EXPECT_EQ(Run(*shot, Device(58), Device(38), false), (Span{Device(8), Device(68)})) << "the panel's height";
  // The raised edge is one unit wide, to the device pixel the rounding gives.
  const int light_edge = Run(*shot, Device(50), Device(80), false).second - Device(80);
  EXPECT_GE(light_edge, static_cast<int>(std::floor(scale_))) << "the raised panel's light edge";
  EXPECT_LE(light_edge, static_cast<int>(std::ceil(scale_))) << "the raised panel's light edge";
  // Along the label's top row, text aside: its background from its first pixel to its last.
  int first = shot->width, last = -1;
  for (int x = 0; x < shot->width; ++x)
    if (PixelAt(*shot, x, Device(8)) == 0x808080u) {
      first = std::min(first, x);
      last = x;
    }
  EXPECT_EQ((Span{first, last + 1}), (Span{Device(120), Device(204)})) << "the label's width";
  // The text: its ink inside the label, as high as the face at the scale makes it.
  int ink_top = shot->height, ink_bottom = -1;
  for (int y = 0; y < shot->height; ++y)
    for (int x = Device(120); x < Device(204); ++x) {
      const std::uint32_t pixel = PixelAt(*shot, x, y);
      if ((pixel >> 16 & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) < 0x60) {
        ink_top = std::min(ink_top, y);
        ink_bottom = std::max(ink_bottom, y);
      }
    }
  ASSERT_GE(ink_bottom, 0) << "no text drawn";
  EXPECT_GE(ink_top, Device(8)) << "the text is inside its label";
  EXPECT_LT(ink_bottom, Device(20)) << "the text is inside its label";
  EXPECT_GE(ink_bottom - ink_top + 1, Device(12) * 7 / 10) << "the text's height in device pixels";
}

TEST_F(ScaledScreen, ThePhotographKeepsTheDevicePixelsAndAnImageOfItsAreaShowsThemOneToOne) {
  SKIP_UNLESS(Screen);
  ShowBoard(0x000000);
  // A picture of the device pixels behind 120 x 80 units, no two of them alike.
  auto pattern = std::make_shared<Picture>();
  pattern->width = Device(120);
  pattern->height = Device(80);
  for (int y = 0; y < pattern->height; ++y)
    for (int x = 0; x < pattern->width; ++x)
      pattern->pixels.push_back(static_cast<std::uint32_t>(x << 12 | y) ^ 0x00A05000u);
  const Handle shown = AddPeer(PeerKind::Image, platform::kBoardHandle, "Pattern", {0, 0, 120, 80}, 0);
  B().SetPeerPicture(shown, pattern);
  D().RunFor(500);
  const auto photograph = B().Photograph(120, 80).picture;
  ASSERT_NE(photograph, nullptr);
  EXPECT_EQ(photograph->width, pattern->width);
  EXPECT_EQ(photograph->height, pattern->height);
  const Handle copy = AddPeer(PeerKind::Image, platform::kBoardHandle, "Copy", {140, 0, 120, 80}, 0);
  B().SetPeerPicture(copy, photograph);
  D().RunFor(500);
  const auto shot = D().ReadScreen(Device(260), Device(80));
  ASSERT_TRUE(shot.has_value());
  int pattern_differs = 0, copy_differs = 0;
  for (int y = 0; y < pattern->height; ++y)
    for (int x = 0; x < pattern->width; ++x) {
      pattern_differs += PixelAt(*shot, x, y) != PixelAt(*pattern, x, y);
      copy_differs += PixelAt(*shot, Device(140) + x, y) != PixelAt(*pattern, x, y);
    }
  EXPECT_EQ(pattern_differs, 0) << "device pixels of the picture not shown one to one";
  EXPECT_EQ(copy_differs, 0) << "device pixels of the photograph not as they were on the screen";
}

// --- Close requests and the end of the session, through the framework and the board ----------

std::vector<std::string> BoxTexts(const std::vector<SeenBox>& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes) texts.push_back(box.text + (box.answered_by_plan ? "" : " (unplanned)"));
  return texts;
}

TEST_F(Conformance, ARetireQuestionIsAskedOnceWhateverArrivesWhileItIsOpen) {
  // A task manager sends its close command again and again, and the session may end, while
  // the player thinks about the retire question: one question, one loss.
  D().DeleteKey(kRecordKey);
  std::optional<bool> session_agreed;
  {
    board::InitializeModule();
    forms::TApplication application(B());
    application.SetTitle(board::text::kApplicationTitle);
    D().PlanBox(BoxAction::Ok);  // the content warning
    application.CreateForm(board::Form1);
    board::Form1->Show();
    D().RunFor(300);
    D().PlanBox(BoxAction::Yes, [&] {
      D().SendCloseRequest();
      D().RunFor(200);
      D().SendCloseRequest();
      D().RunFor(200);
      session_agreed = D().QueryEndOfSession();
      D().RunFor(100);
    });
    D().PlanBox(BoxAction::Ok);  // the tally
    D().SendCloseRequest();
    EXPECT_TRUE(D().RunUntil([] { return board::Form1->Closed(); }, 10000));
    D().RunFor(300);
  }
  EXPECT_EQ(BoxTexts(D().Boxes()),
            (std::vector<std::string>{board::text::kContentWarning, board::text::kRetireQuestion, "0 勝 1 敗です"}));
  // The record, read back through the platform's store.
  auto key = B().Registry().OpenKey(platform::reg::kHkeyCurrentUser, kRecordKey, false);
  ASSERT_NE(key, nullptr);
  std::vector<std::int64_t> stored;
  for (const char* name : {score::kWins, score::kLosses, score::kWinStreak, score::kLossStreak, score::kGamesPlayed}) {
    const auto value = key->Read(name);
    const std::optional<std::uint32_t> bits = value ? platform::DwordOf(*value) : std::nullopt;
    stored.push_back(bits ? static_cast<std::int32_t>(*bits) : -999);
  }
  EXPECT_EQ(stored, (std::vector<std::int64_t>{0, 1, 0, 1, 1}));
  D().DeleteKey(kRecordKey);
  if (D().SkipReason(Driver::Feature::EndOfSession).empty()) {
    EXPECT_EQ(session_agreed, std::optional<bool>(false)) << "the session must wait for the open question";
  }
}

// A form closed the way the board is: a close query that asks the retire question unless the
// game is won, and the tally; an "ending" timer that wins the game and closes the form, and a
// "menu" timer that opens a box of its own under which the ending may come.
class ClosingForm : public forms::TForm {
 public:
  explicit ClosingForm(forms::TComponent* owner) : TForm(owner), ending(this), menu(this) {
    OnCloseQuery = [this](forms::TObject*, bool& can_close) {
      can_close = won;
      if (!won) {
        can_close = forms::Application->MessageBox(board::text::kRetireQuestion, board::text::kRetireCaption,
                                                   mb::kYesNo | mb::kIconQuestion) == mb::kIdYes;
        losses += can_close ? 1 : 0;
      } else {
        ++wins;
      }
      if (can_close) forms::Application->MessageBox(won ? "1 勝 0 敗です" : "0 勝 1 敗です", "VT", mb::kOk);
    };
    ending.SetEnabled(false);
    ending.OnTimer = [this](forms::TObject*) {
      ending.SetEnabled(false);
      won = true;
      Close();
    };
    menu.SetEnabled(false);
    menu.OnTimer = [this](forms::TObject*) {
      menu.SetEnabled(false);
      forms::Application->MessageBox(board::text::kHelp, "VT", mb::kOk);
    };
  }
  forms::TTimer ending;
  forms::TTimer menu;
  bool won = false;
  int wins = 0;
  int losses = 0;
};

// The game is won while the retire question or a menu box is open: the win counts, the box
// beneath leaves the screen unanswered (the plan leaves it to the program), and the loop ends.
void WinUnderAnOpenBox(Driver& hands, platform::Backend& backend, bool through_question) {
  ClosingForm* form = nullptr;
  forms::TApplication application(backend);
  application.SetTitle(board::text::kApplicationTitle);
  application.CreateForm(form);
  // Inside the first box the ending comes a tick later; the tally is answered.
  hands.PlanBox(BoxAction::Leave, [&] { form->ending.SetEnabled(true); });
  hands.PlanBox(BoxAction::Ok);
  form->ending.SetInterval(100);
  form->menu.SetInterval(100);
  if (through_question) {
    // The window manager's close asks the question, once the board is up.
    form->menu.OnTimer = [&](forms::TObject*) {
      form->menu.SetEnabled(false);
      hands.SendCloseRequest();
    };
  }
  form->menu.SetEnabled(true);
  application.Run();  // returns once the form has closed
  EXPECT_TRUE(form->Closed());
  EXPECT_EQ(form->wins, 1);
  EXPECT_EQ(form->losses, 0);
  EXPECT_EQ(
      BoxTexts(hands.Boxes()),
      (std::vector<std::string>{through_question ? board::text::kRetireQuestion : board::text::kHelp, "1 勝 0 敗です"}))
      << "a box left to the program stayed on the screen";
}

TEST_F(Conformance, AWinUnderTheRetireQuestionCountsOnceAndClosesTheQuestion) { WinUnderAnOpenBox(D(), B(), true); }

TEST_F(Conformance, AWinUnderAMenuBoxClosesItAndEndsTheLoop) { WinUnderAnOpenBox(D(), B(), false); }

}  // namespace
}  // namespace conformance

int main(int argc, char** argv) {
  // Listing the cases touches no platform: the test runner lists them where no desktop runs.
  const bool listing = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::string_view(argument).starts_with("--gtest_list_tests");
  });
  if (!listing) conformance::PrepareProcess(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  auto made = conformance::MakeDriver();
  conformance::driver = made.get();
  const int result = RUN_ALL_TESTS();
  made.reset();
  return result;
}
