// The component framework: number conversion, the layout reader and its errors, alignment,
// timers and the error box of the event dispatcher.
#include <gtest/gtest.h>

#include <functional>

#include "forms/Application.h"
#include "forms/SysUtils.h"
#include "platform/sim/SimBackend.h"

namespace {

using namespace forms;
using platform::sim::SimBackend;

// The default 50 differs from every value that parses, so a 50 can only mean rejection. Leading
// spaces are skipped but a tab, a trailing space or an exponent is not. Hexadecimal is read as a
// 32-bit pattern, so $FFFFFFFF gives -1, while nine hex digits, or decimal beyond the int32 range,
// fall back to the default.
TEST(StrToIntDef, AcceptsDecimalAndHexadecimalAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"200", 200},
      {"  200", 200},
      {"+7", 7},
      {"-1", -1},
      {"$1F", 31},
      {"x10", 16},
      {"0x10", 16},
      {"0X1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"abc", 50},
      {"", 50},
      {"12 ", 50},
      {"2147483648", 50},
      {"-2147483649", 50},
      {"$100000000", 50},
      {"0x", 50},
      {"-", 50},
      {"1e3", 50},
      {"\t5", 50},
      {"$", 50},
      {"0012", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 50), c.expected) << '"' << c.text << '"';
}

// INT32_MIN has no positive counterpart in int32, so this checks that the minimum prints in full.
TEST(IntToStr, WritesDecimalWithSign) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-12), "-12");
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

// The layout's top object must name the class "TTestForm" passed here; a layout naming TOtherForm
// is refused.
class TTestForm : public TForm {
 public:
  TTestForm(TComponent* owner, std::string_view layout, const THandlerTable& handlers) : TForm(owner) {
    LoadLayout(layout, "TTestForm", handlers);
  }
};

// Each test gets its own simulator with an application bound to it. Boxes no test expected land in
// unexpected, so a test can check that none appeared.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.on_unexpected_box = [this](const platform::sim::ShownBox& box) { unexpected.push_back(box.text); };
  }
  SimBackend sim;
  TApplication app{sim};
  std::vector<std::string> unexpected;
};

// Every layout must throw EFrameworkError whose message contains the culprit. A layout that loads
// reaches ADD_FAILURE instead. Known exists but is bound to OnCloseQuery, and it is still rejected
// by name.
TEST_F(FrameworkTest, MalformedLayoutsAreErrorsNamingTheCulprit) {
  const THandlerTable handlers = {{"Known", TNotifyEvent([](TObject*) {})}};
  struct Case {
    const char* layout;
    const char* culprit;
  };
  const Case cases[] = {
      {"object F: TTestForm\n  OnCreate = Missing\nend\n", "Missing"},
      {"object F: TTestForm\n  OnCloseQuery = Known\nend\n", "Known"},
      {"object F: TTestForm\n  object P: TPanel\n  end\n", "missing 'end'"},
      {"object F: TTestForm\n  object P: TWidget\n  end\nend\n", "TWidget"},
      {"object F: TTestForm\n  Colour = clBlack\nend\n", "Colour"},
      {"object F: TTestForm\n  Left 5\nend\n", "line 2"},
      {"object F: TTestForm\n  Caption = 'open\nend\n", "unterminated"},
      {"object F: TOtherForm\nend\n", "TOtherForm"},
      {"object F: TTestForm\n  object P: TPanel\n    Align = alTop\n  end\nend\n",
       "alTop for property Align of P, layout line 3"},
      {"object F: TTestForm\n  WindowState = wsMinimized\nend\n",
       "wsMinimized for property WindowState of F, layout line 2"},
      {"object F: TTestForm\n  object T: TTimer\n    Interval = -5\n  end\nend\n",
       "-5 for property Interval of T, layout line 3"},
      {"object F: TTestForm\n  object P: TPanel\n  end\n  object P: TPanel\n  end\nend\n", "second component named P"},
      {"object F: TTestForm\nend\nend\n", "after the last"},
  };
  for (const auto& c : cases) {
    try {
      TTestForm form(&app, c.layout, handlers);
      ADD_FAILURE() << "accepted: " << c.layout;
    } catch (const EFrameworkError& error) {
      EXPECT_NE(std::string(error.what()).find(c.culprit), std::string::npos)
          << "message \"" << error.what() << "\" does not name " << c.culprit;
    }
  }
}

TEST_F(FrameworkTest, AlignedChildrenFollowTheirParentUntilAlignedNone) {
  const char* layout =
      "object F: TTestForm\n"
      "  ClientWidth = 640\n  ClientHeight = 433\n"
      "  object P: TPanel\n    Align = alClient\n"
      "    object I: TImage\n      Align = alClient\n    end\n"
      "    object B: TPanel\n      Height = 17\n      Align = alBottom\n    end\n"
      "  end\n"
      "end\n";
  TTestForm form(&app, layout, {});
  EXPECT_EQ(sim.Peer("I").bounds, (platform::Rect{0, 0, 640, 416}));
  EXPECT_EQ(sim.Peer("B").bounds, (platform::Rect{0, 416, 640, 17}));
  form.SetClientWidth(1024);
  form.SetClientHeight(768);
  EXPECT_EQ(sim.Peer("P").bounds, (platform::Rect{0, 0, 1024, 768}));
  EXPECT_EQ(sim.Peer("I").bounds, (platform::Rect{0, 0, 1024, 751}));
  EXPECT_EQ(sim.Peer("B").bounds, (platform::Rect{0, 751, 1024, 17}));

  auto* panel = dynamic_cast<TPanel*>(form.FindComponent("P"));
  // Once alNone is set, P keeps its last bounds through the form's resize, but its own children
  // still follow it.
  panel->SetAlign(alNone);
  form.SetClientWidth(800);
  EXPECT_EQ(sim.Peer("P").bounds, (platform::Rect{0, 0, 1024, 768}));
  panel->SetBounds(10, 20, 128, 96);
  EXPECT_EQ(sim.Peer("I").bounds, (platform::Rect{0, 0, 128, 79}));
  EXPECT_EQ(sim.Peer("B").bounds, (platform::Rect{0, 79, 128, 17}));
}

// The caption reaches the peer unchanged, UTF-8 text included.
TEST_F(FrameworkTest, TheBoardsPeerCarriesTheFormsCaption) {
  TTestForm form(&app, "object F: TTestForm\n  Caption = 'QX-Nembrolix Vortrane'\nend\n", {});
  EXPECT_EQ(sim.Peer("F").text, "QX-Nembrolix Vortrane");
  form.SetCaption("えっ？");
  EXPECT_EQ(sim.Peer("F").text, "えっ？");
}

// Bounds are logged as left,top,width,height. Inside a dispatch, moves are held back and sent
// once. They go at the end, or just before anything that shows, waits or lets messages through, so
// the peer never lags behind what the user sees.
TEST_F(FrameworkTest, APeerHearsOfItsBoundsOnceADispatchAndBeforeAnythingShowsOrWaits) {
  const char* layout =
      "object F: TTestForm\n"
      "  object P: TPanel\n    Width = 10\n  end\n"
      "  object Q: TPanel\n    Width = 10\n  end\n"
      "end\n";
  TTestForm form(&app, layout, {});
  auto* p = dynamic_cast<TControl*>(form.FindComponent("P"));
  auto* q = dynamic_cast<TControl*>(form.FindComponent("Q"));
  // Outside any call into the game the peer hears at once.
  sim.log.clear();
  p->SetLeft(5);
  EXPECT_EQ(sim.LogWith("bounds P"), (std::vector<std::string>{"bounds P 5,0,10,0"}));

  struct Case {
    const char* what;
    std::function<void()> flush;  // what the handler does between two moves of P
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing: one move, at the end", [] {}, {"bounds P 2,3,10,0"}},
      {"a box",
       [&] {
         sim.ExpectBox({"b", "VT", 0});
         app.MessageBox("b", "VT", 0);
       },
       {"bounds P 1,2,10,0", "box VT: b", "bounds P 2,3,10,0"}},
      {"a sleep", [&] { Sleep(5); }, {"bounds P 1,2,10,0", "sleep 5", "bounds P 2,3,10,0"}},
      {"processing messages",
       [&] { app.ProcessMessages(); },
       {"bounds P 1,2,10,0", "process messages", "bounds P 2,3,10,0"}},
      {"a photograph", [&] { Screen->Photograph(4, 4); }, {"bounds P 1,2,10,0", "photograph 4x4", "bounds P 2,3,10,0"}},
      {"another control shown", [&] { q->Hide(); }, {"bounds P 1,2,10,0", "hide Q", "bounds P 2,3,10,0"}},
  };
  // An interval of 10 and a run of 10 ms give exactly one tick per case, and the handler also
  // disables the timer.
  TTimer timer(&app);
  timer.SetInterval(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Q is shown again and P reset for each case. The log is cleared afterwards, so these setup
    // moves are not counted.
    q->Show();
    p->SetBounds(0, 0, 10, 0);
    timer.OnTimer = [&](TObject*) {
      timer.SetEnabled(false);
      p->SetLeft(1);
      p->SetTop(2);
      c.flush();
      p->SetLeft(2);
      p->SetTop(3);
    };
    timer.SetEnabled(true);
    sim.log.clear();
    sim.RunUntil(sim.Now() + 10);
    std::vector<std::string> seen;
    // Only the entries a case can produce are kept, so unrelated platform calls cannot break the
    // comparison.
    for (const auto& entry : sim.log)
      if (entry.rfind("bounds P", 0) == 0 || entry.rfind("box VT", 0) == 0 || entry.rfind("sleep", 0) == 0 ||
          entry == "process messages" || entry.rfind("photograph", 0) == 0 || entry == "hide Q")
        seen.push_back(entry);
    EXPECT_EQ(seen, c.expected);
  }
}

// An exception that is not an exception class shows as "Unknown error.". The box uses the
// application's title as its caption and the hand icon, and RunUntil itself never throws.
TEST_F(FrameworkTest, AnythingAHandlerThrowsIsShownAndNeverReachesThePlatform) {
  app.SetTitle("Game");
  TTimer timer(&app);
  timer.SetInterval(10);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    timer.SetEnabled(false);
    ++ticks;
    throw 42;
  };
  sim.ExpectBox({"Unknown error.", "Game", platform::mb::kIconHand});
  timer.SetEnabled(true);
  EXPECT_NO_THROW(sim.RunUntil(50));
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(unexpected.empty());
}

class TimerTest : public FrameworkTest {
 protected:
  TTimer timer{&app};
  int ticks = 0;
};

// An interval of zero keeps an enabled timer silent, and each SetInterval restarts the period from
// the moment it is called.
TEST_F(TimerTest, ZeroIntervalNeverTicksAndSettingTheIntervalRestartsThePeriod) {
  timer.OnTimer = [this](TObject*) { ++ticks; };
  timer.SetInterval(0);
  timer.SetEnabled(true);
  sim.RunUntil(10'000);
  EXPECT_EQ(ticks, 0);

  timer.SetInterval(100);  // at 10'000: ticks at 10'100, 10'200
  sim.RunUntil(10'250);
  EXPECT_EQ(ticks, 2);
  timer.SetInterval(100);  // restarted at 10'250: the next tick comes at 10'350, not 10'300
  sim.RunUntil(10'340);
  EXPECT_EQ(ticks, 2);
  sim.RunUntil(10'350);
  EXPECT_EQ(ticks, 3);
  timer.SetEnabled(false);
  sim.RunUntil(20'000);
  EXPECT_EQ(ticks, 3);
}

// depth counts nested handler calls. deepest staying 1 shows that ticks falling due while the box
// is open are not delivered inside the handler.
TEST_F(TimerTest, TicksAreNeverDeliveredReentrantly) {
  int depth = 0;
  int deepest = 0;
  timer.SetInterval(10);
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    ++depth;
    deepest = std::max(deepest, depth);
    if (ticks == 1) app.MessageBox("open", "VT", 0);  // 100 ms of ticks pass beneath it
    --depth;
  };
  // The fifth field keeps the box open for 100 ms of simulated time before it answers with OK.
  sim.ExpectBox({"open", "VT", 0, platform::mb::kIdOk, 100});
  timer.SetEnabled(true);
  sim.RunUntil(200);
  EXPECT_EQ(deepest, 1);
  EXPECT_GT(ticks, 5);  // ticks resume once the box has closed
}

// The handler never disables the timer, so 20 ms at 10 ms gives two ticks and two error boxes. A
// period is added to the message.
TEST_F(TimerTest, AnErrorEscapingAHandlerIsShownInTheErrorBox) {
  app.SetTitle("Game");
  timer.SetInterval(10);
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    throw EFrameworkError("Something broke");
  };
  sim.ExpectBox({"Something broke.", "Game", platform::mb::kIconHand});
  sim.ExpectBox({"Something broke.", "Game", platform::mb::kIconHand});
  timer.SetEnabled(true);
  sim.RunUntil(20);
  EXPECT_EQ(ticks, 2);  // the timer goes on after an error
  EXPECT_TRUE(unexpected.empty());
}

}  // namespace
