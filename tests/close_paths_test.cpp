// Every way a game can end, against every box that can be open when it comes: what is counted,
// the boxes in order, the record, and whether the program ends.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BoardFixture.h"

namespace {

using namespace testing_support;

// What opens the box that is open when the request comes.
enum class Opener { kNothing, kRetireLabel, kVersionLabel, kHelpLabel, kComplaint, kSplit, kHitAnswer };
// The request that comes while it is open (the ending: the next tick, which finds every desktop
// cleared).
enum class Request { kEnding, kCloseCommand, kEndOfSession, kSecondRetireClick };

// The version box's text as the program shows it: the version text, one space, then the makers'
// notice.
const std::string kVersion = std::string(text::kVersionText) + " " + text::kMakersNotice;
// The complaint opener double-clicks the board as many times as the first complaint's count, then
// once more while this box is planned, so the extra double-click is the one that opens it.
const std::string kFirstComplaint = text::kComplaints[0].text;
// The tally texts after exactly one game from an empty record: one won, or one retired, which
// counts as a loss.
const std::string kWinTally = "1 勝 0 敗です";
const std::string kLossTally = "0 勝 1 敗です";
// Five stored values in the order StoredRecord returns them. ClosingTest's cases show them moving
// as wins, losses, win streak, loss streak and wins plus losses: one win from nothing gives
// 1,0,1,0,1, and one retirement gives 0,1,0,1,1.
const std::vector<std::int32_t> kWon = {1, 0, 1, 0, 1};
const std::vector<std::int32_t> kRetired = {0, 1, 0, 1, 1};
// The record expected when nothing was written; a row with this record also expects zero registry
// commits.
const std::vector<std::int32_t> kNothingSaved = {-999, -999, -999, -999, -999};

// One row: how far play gets before a box opens, which box opens and how the player answers it,
// the request that comes while it is open, and everything that must follow.
struct Case {
  const char* name;
  bool cleared;  // every desktop hit three times before the box opens
  Opener opener;
  int answer;  // the player's answer to the box that opens, if the program leaves it open
  Request request;
  std::vector<std::string> boxes;              // after the set-up's and the hits'
  std::vector<std::string> closed_by_program;  // of those, the ones the program took away
  std::vector<std::int32_t> record;
  // Whether the board ends closed with exactly one quit logged.
  bool ends;
  // Compared with what EndSession returned, which is only recorded for the end-of-session request;
  // every other row leaves it empty.
  std::optional<bool> session_may_end = std::nullopt;
};

// Lets gtest name a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ClosePathsTest : public ::testing::TestWithParam<Case> {};

// Each row builds its own backend, opens one box whose while_open carries the request, lets time
// run, then checks only the boxes shown after the set-up.
TEST_P(ClosePathsTest, CountsOnceShowsTheBoxesAndEnds) {
  const Case& c = GetParam();
  // A backend of the row's own, not the BoardTest fixture's, so every row starts from a fresh
  // program and registry.
  SimBackend run;
  // Boxes the case does not script get OK, and the retire question asked at the end of the
  // session Yes.
  run.reply_unscripted = [](const platform::sim::ShownBox& box) -> std::optional<SimBackend::Reply> {
    // Boxes nobody planned get this reply; only the retire question is answered Yes, so a request
    // that asks it goes on to retire.
    if (box.text == text::kRetireQuestion) return SimBackend::Reply{mb::kIdYes, 0};
    return SimBackend::Reply{mb::kIdOk, 0};
  };
  // Stays empty unless the request is the end of session; it is compared directly with
  // session_may_end.
  std::optional<bool> session_agreed;
  // Left empty for the ending: that request is the next tick itself, so the box carries no
  // while_open action.
  std::function<void()> request;
  switch (c.request) {
    case Request::kEnding: break;
    case Request::kCloseCommand: request = [&] { run.CloseRequest(); }; break;
    case Request::kEndOfSession: request = [&] { session_agreed = run.EndSession(); }; break;
    // A second click on the retire label must be refused while the question is already open.
    case Request::kSecondRetireClick: request = [&] { EXPECT_FALSE(run.Click("Label5")); }; break;
  }
  // The box that is open: long enough for the next tick to come beneath it.
  auto open_box = [&](std::string box_text, std::string caption, unsigned flags) {
    // The request becomes the box's while_open, so it runs inside the box's own loop. c.answer is
    // the reply, unless the program closes the box itself first.
    run.ExpectBox({std::move(box_text), std::move(caption), flags, c.answer, 200, request});
  };

  std::unique_ptr<forms::TApplication> application;
  std::size_t first_box = 0;
  // For the split box the board is built by hand, with the content warning planned first. The
  // split box is the second box shown, so first_box is 1, and running until kSplitTime makes it
  // open with the request inside it.
  if (c.opener == Opener::kSplit) {
    run.ExpectBox(ContentWarning());
    application = CreateBoardOn(run);
    board::Form1->Show();
    open_box(text::kSplitDone, text::kGameCaption, mb::kOk);
    first_box = 1;
    run.RunUntil(kSplitTime);
  } else {
    // Every other opener starts from a board already past the split.
    application = PlayToSplitOn(run);
    // All twelve hits, three per desktop, are taken before any box opens, so the next tick finds
    // every desktop cleared and starts the ending.
    if (c.cleared) {
      for (const int desktop : {3, 0, 1, 2})
        for (int hit = 0; hit < 3; ++hit) ASSERT_TRUE(run.Press("Label" + std::to_string(desktop + 1)));
    }
    // Boxes from the set-up and the hits are left out of the comparison.
    first_box = run.Boxes().size();
    switch (c.opener) {
      case Opener::kNothing: break;
      case Opener::kRetireLabel:
        open_box(text::kRetireQuestion, text::kRetireCaption, mb::kYesNo | mb::kIconQuestion);
        ASSERT_TRUE(run.Click("Label5"));
        break;
      case Opener::kVersionLabel:
        open_box(kVersion, text::kVersionCaption, mb::kOk);
        ASSERT_TRUE(run.Click("Label6"));
        break;
      case Opener::kHelpLabel:
        open_box(text::kHelp, text::kGameCaption, mb::kOk);
        ASSERT_TRUE(run.Click("Label7"));
        break;
      case Opener::kComplaint:
        for (int tap = 0; tap < text::kComplaints[0].count; ++tap) ASSERT_TRUE(run.DoubleClickBoard());
        open_box(kFirstComplaint, text::kGameCaption, mb::kOk);
        ASSERT_TRUE(run.DoubleClickBoard());
        break;
      case Opener::kHitAnswer:
        open_box(text::kHitAnswers[0][0], text::kGameCaption, mb::kIconInformation);
        ASSERT_TRUE(run.Press("Label1"));
        break;
      // Handled before this switch; listed so the switch covers every enumerator.
      case Opener::kSplit: break;
    }
    // With nothing open, the request comes on its own; the ending with the next tick.
    if (c.opener == Opener::kNothing && request) request();
    // Lets the next tick come, unless a granted request has already closed the board.
    if (!board::Form1->Closed()) run.RunUntil(run.Now() + 100);
  }

  std::vector<std::string> shown, closed_by_program;
  // closed_by_program marks the boxes the program took away itself, as opposed to ones the player
  // answered.
  for (std::size_t i = first_box; i < run.Boxes().size(); ++i) {
    shown.push_back(run.Boxes()[i].text);
    if (run.Boxes()[i].closed_by_program) closed_by_program.push_back(run.Boxes()[i].text);
  }
  EXPECT_EQ(shown, c.boxes);
  EXPECT_EQ(closed_by_program, c.closed_by_program);
  EXPECT_EQ(StoredRecord(run), c.record);
  // One game makes at most one save: one commit when a record is expected, and none when nothing
  // was saved.
  EXPECT_EQ(run.registry.commits, c.record == kNothingSaved ? 0 : 1) << "one game, one save";
  // The program ends: the board closed, the loop told to end once, no box left open.
  EXPECT_EQ(board::Form1->Closed(), c.ends);
  EXPECT_EQ(run.LogWith("quit").size(), c.ends ? 1u : 0u);
  // Zero means every box that opened was closed again, whether by the player or by the program.
  EXPECT_EQ(run.modal_depth, 0);
  if (c.ends) {
    EXPECT_FALSE(run.topmost) << "a closed board never goes back on top";
  }
  // For the retire question answered No this is false; where the end of session retires the game
  // it is true.
  EXPECT_EQ(session_agreed, c.session_may_end);
}

// Short names for the texts the rows expect.
const std::string kEnding = text::kEndingWarning;
const std::string kQuestion = text::kRetireQuestion;
const std::string kSplit = text::kSplitDone;
const std::string kHelp = text::kHelp;
const std::string kHit = text::kHitAnswers[0][0];

// In the rows, the ending takes away any box that is open, even a retire question answered No, and
// still records the win. A close command under the version box is dropped. A retire question
// answered No refuses both a second click and the end of the session. An end of session under any
// other box takes that box away, asks the retire question and retires.
INSTANTIATE_TEST_SUITE_P(EveryPathAgainstEveryBox, ClosePathsTest,
                         ::testing::Values(
                             // The ending's own close.
                             Case{"EndingWithNothingOpen",
                                  true,
                                  Opener::kNothing,
                                  mb::kIdOk,
                                  Request::kEnding,
                                  {kEnding, kWinTally},
                                  {},
                                  kWon,
                                  true},
                             Case{"EndingUnderTheRetireQuestionAnsweredYes",
                                  true,
                                  Opener::kRetireLabel,
                                  mb::kIdYes,
                                  Request::kEnding,
                                  {kQuestion, kEnding, kWinTally},
                                  {kQuestion},
                                  kWon,
                                  true},
                             Case{"EndingUnderTheRetireQuestionAnsweredNo",
                                  true,
                                  Opener::kRetireLabel,
                                  mb::kIdNo,
                                  Request::kEnding,
                                  {kQuestion, kEnding, kWinTally},
                                  {kQuestion},
                                  kWon,
                                  true},
                             Case{"EndingUnderTheVersionBox",
                                  true,
                                  Opener::kVersionLabel,
                                  mb::kIdOk,
                                  Request::kEnding,
                                  {kVersion, kEnding, kWinTally},
                                  {kVersion},
                                  kWon,
                                  true},
                             Case{"EndingUnderTheHelpBox",
                                  true,
                                  Opener::kHelpLabel,
                                  mb::kIdOk,
                                  Request::kEnding,
                                  {kHelp, kEnding, kWinTally},
                                  {kHelp},
                                  kWon,
                                  true},
                             Case{"EndingUnderAComplaint",
                                  true,
                                  Opener::kComplaint,
                                  mb::kIdOk,
                                  Request::kEnding,
                                  {kFirstComplaint, kEnding, kWinTally},
                                  {kFirstComplaint},
                                  kWon,
                                  true},
                             // Requests from outside, and a second click, while the retire question is open.
                             Case{"CloseCommandUnderTheRetireQuestion",
                                  false,
                                  Opener::kRetireLabel,
                                  mb::kIdYes,
                                  Request::kCloseCommand,
                                  {kQuestion, kLossTally},
                                  {},
                                  kRetired,
                                  true},
                             Case{"SecondRetireClickUnderTheRetireQuestion",
                                  false,
                                  Opener::kRetireLabel,
                                  mb::kIdNo,
                                  Request::kSecondRetireClick,
                                  {kQuestion},
                                  {},
                                  kNothingSaved,
                                  false},
                             Case{"EndOfSessionUnderTheRetireQuestion",
                                  false,
                                  Opener::kRetireLabel,
                                  mb::kIdNo,
                                  Request::kEndOfSession,
                                  {kQuestion},
                                  {},
                                  kNothingSaved,
                                  false,
                                  false},
                             // Requests from outside while another box is open.
                             Case{"CloseCommandUnderTheVersionBox",
                                  false,
                                  Opener::kVersionLabel,
                                  mb::kIdOk,
                                  Request::kCloseCommand,
                                  {kVersion},
                                  {},
                                  kNothingSaved,
                                  false},
                             Case{"EndOfSessionUnderTheHelpBox",
                                  false,
                                  Opener::kHelpLabel,
                                  mb::kIdOk,
                                  Request::kEndOfSession,
                                  {kHelp, kQuestion, kLossTally},
                                  {kHelp},
                                  kRetired,
                                  true,
                                  true},
                             Case{"EndOfSessionUnderAHitAnswer",
                                  false,
                                  Opener::kHitAnswer,
                                  mb::kIdOk,
                                  Request::kEndOfSession,
                                  {kHit, kQuestion, kLossTally},
                                  {kHit},
                                  kRetired,
                                  true,
                                  true},
                             Case{"EndOfSessionUnderTheSplitBox",
                                  false,
                                  Opener::kSplit,
                                  mb::kIdOk,
                                  Request::kEndOfSession,
                                  {kSplit, kQuestion, kLossTally},
                                  {kSplit},
                                  kRetired,
                                  true,
                                  true},
                             // Requests with nothing open.
                             Case{"CloseCommandWithNothingOpen",
                                  false,
                                  Opener::kNothing,
                                  mb::kIdOk,
                                  Request::kCloseCommand,
                                  {kQuestion, kLossTally},
                                  {},
                                  kRetired,
                                  true},
                             Case{"EndOfSessionWithNothingOpen",
                                  false,
                                  Opener::kNothing,
                                  mb::kIdOk,
                                  Request::kEndOfSession,
                                  {kQuestion, kLossTally},
                                  {},
                                  kRetired,
                                  true,
                                  true}),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// Retired before the ending could start, which then comes under the tally: the retirement
// stands, counted once, and the ending's close counts nothing more.
TEST(ClosePaths, AnEndingUnderTheTallyOfARetirementCountsNothingMore) {
  // This case keeps the box with the tally open long enough for the next tick to find every
  // desktop cleared.
  SimBackend run;
  run.reply_unscripted = [](const platform::sim::ShownBox&) { return SimBackend::Reply{mb::kIdOk, 0}; };
  auto application = PlayToSplitOn(run);
  // All four desktops are cleared without letting a tick come, so the ending has not started when
  // Label5 is clicked.
  for (const int desktop : {3, 0, 1, 2})
    for (int hit = 0; hit < 3; ++hit) ASSERT_TRUE(run.Press("Label" + std::to_string(desktop + 1)));
  const std::size_t first_box = run.Boxes().size();
  run.ExpectBox(RetireQuestion(mb::kIdYes));
  // Kept open for 200 so that a tick comes beneath the tally; the ending's warning is then shown
  // after it.
  run.ExpectBox({kLossTally, text::kGameCaption, mb::kOk, mb::kIdOk, 200});
  ASSERT_TRUE(run.Click("Label5"));
  std::vector<std::string> shown;
  for (std::size_t i = first_box; i < run.Boxes().size(); ++i) shown.push_back(run.Boxes()[i].text);
  // The ending's box still appears, but the record stays the retirement's and is committed once.
  EXPECT_EQ(shown, (std::vector<std::string>{kQuestion, kLossTally, kEnding}));
  EXPECT_EQ(StoredRecord(run), kRetired);
  EXPECT_EQ(run.registry.commits, 1);
  EXPECT_TRUE(board::Form1->Closed());
}

}  // namespace
