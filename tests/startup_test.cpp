// Start-up: the single-instance guard, the order of start-up, and errors that reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "BoardFixture.h"
#include "app/Startup.h"

namespace {

using namespace testing_support;

std::size_t IndexOf(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

class StartupTest : public BoardTest {};

TEST_F(StartupTest, ASecondCopyShowsTheStopBoxAndCreatesNothing) {
  SimBackend first;
  first.ExpectBox(ContentWarning());
  first.ExpectBox(SplitBox());
  first.run_limit_ms = 2000;
  int second_exit = -1;
  bool first_untouched = false;
  // The second copy starts while the first is in play, and shares its guards.
  sim.guards = first.guards;
  first.At(1000, [&] {
    sim.ExpectBox({text::kAlreadyRunning, text::kAlreadyRunningCaption, mb::kIconHand});
    second_exit = app::RunProgram(sim);
    first_untouched = first.guard_held && first.board_shown && first.topmost;
  });
  app::RunProgram(first);

  EXPECT_EQ(second_exit, 0);
  EXPECT_TRUE(sim.LogWith("title").empty());
  EXPECT_THROW(sim.Peer("Form1"), std::out_of_range);
  EXPECT_FALSE(sim.guard_held);
  EXPECT_TRUE(first_untouched);
}

TEST_F(StartupTest, ASecondCopyWhoseBoxIsNeverAnsweredEndsAfterAWhile) {
  // Where the running copy's board hides the box, nobody answers it: it closes by itself.
  sim.guards->insert(text::kAlreadyRunningCaption);
  sim.ExpectBox(
      {text::kAlreadyRunning, text::kAlreadyRunningCaption, mb::kIconHand, mb::kIdOk, 10 * app::kSecondCopyBoxMs});
  EXPECT_EQ(app::RunProgram(sim), 0);
  ASSERT_EQ(sim.Boxes().size(), 1u);
  EXPECT_TRUE(sim.Boxes()[0].closed_by_program);
  EXPECT_EQ(sim.Now(), app::kSecondCopyBoxMs);
}

TEST_F(StartupTest, AfterACopyHasEndedTheNextStartsNormally) {
  SimBackend first;
  first.guards = sim.guards;
  first.ExpectBox(ContentWarning());
  first.ExpectBox(SplitBox());
  first.ExpectBox(RetireQuestion(mb::kIdYes));
  first.ExpectBox(Tally("0 勝 1 敗です"));
  first.At(1000, [&] { first.CloseRequest(); });
  EXPECT_EQ(app::RunProgram(first), 0);
  EXPECT_FALSE(first.guard_held);

  sim.ExpectBox(ContentWarning());
  sim.run_limit_ms = 100;
  app::RunProgram(sim);
  EXPECT_TRUE(sim.board_shown);
}

TEST_F(StartupTest, StepsRunInOrder) {
  sim.ExpectBox(ContentWarning());
  sim.ExpectBox(SplitBox());
  sim.ExpectBox(RetireQuestion(mb::kIdYes));
  sim.ExpectBox(Tally("0 勝 1 敗です"));
  sim.At(600, [&] { sim.CloseRequest(); });
  app::RunProgram(sim);

  const auto& log = sim.log;
  const std::vector<std::string> order = {"guard acquire VT - mutex",
                                          "title QX-Nembrolix Vortrane",
                                          "box QX-Nembrolix Vortrane - Warning!: " + std::string(text::kContentWarning),
                                          "photograph 640x463",
                                          "topmost on",
                                          "board show",
                                          "quit",
                                          "guard release"};
  for (std::size_t i = 1; i < order.size(); ++i) {
    ASSERT_LT(IndexOf(log, order[i]), log.size()) << order[i] << " missing";
    EXPECT_LT(IndexOf(log, order[i - 1]), IndexOf(log, order[i])) << order[i - 1] << " before " << order[i];
  }
}

TEST_F(StartupTest, AScreenThatCannotBePhotographedIsToldInTheGamesWordsAndEndsUncounted) {
  using Failure = platform::PhotographFailure;
  struct Case {
    const char* name;
    std::optional<Failure> failure;  // none: the platform is asked for no area
    const char* language;
    std::string said;
  };
  const std::string english = "QX-Nembrolix Vortrane cannot play on this desktop: it could not photograph the screen (";
  const std::string japanese = "QX-Nembrolix Vortrane はこのデスクトップでは遊べません。画面を撮影できませんでした（";
  const Case cases[] = {
      {"no way on a Wayland desktop",
       Failure{Failure::Reason::kNoRoute, Failure::Desktop::kOtherWayland, "the compositor offers no screen copy"},
       "en",
       english + "this desktop offers programs no way to photograph it).\n\n" + text::kPhotographAdviceOther.english},
      {"refused by the player on GNOME, in Japanese",
       Failure{Failure::Reason::kPlayerRefused, Failure::Desktop::kGnome, "the desktop remembers that"}, "ja",
       japanese + "スクリーンショットが拒否されました）。\n\n" + text::kPhotographAdviceGnome.japanese + "\n\n" +
           text::kForgetScreenshotAnswer},
      {"refused by KDE", Failure{Failure::Reason::kDesktopRefused, Failure::Desktop::kKde, "KWin refused: no"}, "",
       english + "the desktop did not allow it).\n\n" + text::kPhotographAdviceKde.english},
      {"broken, told in the platform's words, with no desktop to advise on",
       Failure{Failure::Reason::kTechnical, Failure::Desktop::kNone, "the X server did not give the screen's pixels"},
       "ja", japanese + "the X server did not give the screen's pixels）。"},
      {"a screen with no room for a photograph", std::nullopt, "de",
       english + "there was nothing to photograph: the screen is too small)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBackend run;
    FailOnUnexpectedBoxes(run);
    run.user_language = c.language;
    run.photograph_failure = c.failure;
    if (!c.failure) run.screen_height = 17;  // all of it the Click bar's
    SeedRecord(run, {3, 5, 2, 0});
    const auto record = StoredRecord(run);
    run.ExpectBox(ContentWarning());
    run.ExpectBox({c.said, text::kApplicationTitle, mb::kIconHand});
    testing::internal::CaptureStderr();
    const int exit_code = app::RunProgram(run);
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(run.PendingExpectedBoxes(), 0u);
    EXPECT_EQ(printed, c.said + "\n");
    // Nothing covered the screen, nothing was counted, and the next copy may start.
    EXPECT_TRUE(run.LogWith("board show").empty());
    EXPECT_TRUE(run.LogWith("topmost on").empty());
    EXPECT_EQ(StoredRecord(run), record);
    EXPECT_EQ(run.registry.commits, 0);
    EXPECT_FALSE(run.guard_held);
    EXPECT_FALSE(run.LogWith("guard release").empty());
  }
}

TEST_F(StartupTest, AnErrorReachingStartUpIsShownAndTheProgramEnds) {
  sim.failing_peer = "Panel5";
  sim.ExpectBox({"Cannot create window Panel5.", text::kApplicationTitle, mb::kIconHand});
  EXPECT_EQ(app::RunProgram(sim), 0);
  EXPECT_FALSE(sim.board_shown);
  EXPECT_TRUE(sim.LogWith("board show").empty());
}

}  // namespace
