// Checks of the Wayland backend on a real compositor: the pointer on the controls, boxes over the board, moves that
// draw nothing, shared picture buffers.
#include <gtest/gtest.h>
#include <time.h>
#include <wayland-client.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QStyleHints>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/WaylandBackend.h"
#include "tests/conformance/RecordingSink.h"
#include "tests/e2e/wayland/VirtualPointer.h"
#include "tests/qt/MessageBoxes.h"

namespace {

using platform::Handle;
using platform::MouseButton;
using platform::PeerKind;
using platform::qt::WaylandBackend;

using qt_test::Pump;
using qt_test::PumpUntil;

using wayland_test::VirtualPointer;

class WaylandBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = WaylandBackend::Create();
    ASSERT_TRUE(backend_) << "the compositor lacks subsurfaces or shared memory";
    backend_->SetSink(&sink_);
  }
  // The board shown with its controls, and the compositor done with it.
  void ShowBoard() {
    backend_->ShowBoard();
    ASSERT_TRUE(PumpUntil([&] { return backend_->BoardWidget()->isVisible(); }));
    Pump(300);
  }
  conformance::RecordingSink sink_{conformance::RecordingSink::Moves::EveryOneWithPlace};
  std::unique_ptr<WaylandBackend> backend_;
};

// ---- The pointer ----

enum class Act { Move, Press, Release };

struct Step {
  Act act;
  int button;  // 1 left, 2 middle, 3 right
  QPoint at;   // on the screen, for moves
};

struct MouseCase {
  const char* what;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

TEST_F(WaylandBackendTest, MouseEventsReachTheControlUnderThePointerOnly) {
  VirtualPointer pointer;
  ASSERT_TRUE(pointer.Ready()) << "the compositor offers no virtual pointer";
  const int width = backend_->ScreenWidth(), height = backend_->ScreenHeight();
  // Label 1 at (5,5); panel 2 at (100,100) with image 3 in its top half; label 4 inside panel
  // 2 below the image; panel 5 made later, overlapping panel 2's right part, above it.
  backend_->CreatePeer(0, PeerKind::Board, 0, "Form1");
  backend_->CreatePeer(1, PeerKind::Label, 0, "Label1");
  backend_->CreatePeer(2, PeerKind::Panel, 0, "Panel1");
  backend_->CreatePeer(3, PeerKind::Image, 2, "Image1");
  backend_->CreatePeer(4, PeerKind::Label, 2, "Label2");
  backend_->CreatePeer(5, PeerKind::Panel, 0, "Panel2");
  backend_->SetPeerBounds(1, {5, 5, 26, 12});
  backend_->SetPeerBounds(2, {100, 100, 50, 40});
  backend_->SetPeerBounds(3, {0, 0, 50, 20});
  backend_->SetPeerBounds(4, {2, 25, 26, 12});
  backend_->SetPeerBounds(5, {120, 100, 50, 40});
  for (Handle h : {1u, 2u, 3u, 4u, 5u}) backend_->SetPeerVisible(h, true);
  ShowBoard();
  const auto M = Act::Move, P = Act::Press, R = Act::Release;
  const int L = 1, Mi = 2, Rt = 3;
  const std::vector<MouseCase> cases = {
      {"left press and release",
       {{M, 0, {8, 9}}, {P, L, {}}, {R, L, {}}},
       {"move 1 3,4", "down 1 left 3,4", "up 1 left 3,4"}},
      {"every button but the wheel",
       {{M, 0, {6, 6}}, {P, Rt, {}}, {R, Rt, {}}, {M, 0, {7, 7}}, {P, Mi, {}}, {R, Mi, {}}},
       {"move 1 1,1", "down 1 right 1,1", "up 1 right 1,1", "move 1 2,2", "down 1 middle 2,2", "up 1 middle 2,2"}},
      {"released outside: the label still hears the pointer and the release",
       {{M, 0, {8, 9}}, {P, L, {}}, {M, 0, {45, 9}}, {R, L, {}}},
       {"move 1 3,4", "down 1 left 3,4", "move 1 40,4", "up 1 left 40,4"}},
      {"a double click's second press says so",
       {{M, 0, {8, 9}}, {P, L, {}}, {R, L, {}}, {P, L, {}}, {R, L, {}}},
       {"move 1 3,4", "down 1 left 3,4", "up 1 left 3,4", "down 1 left 3,4 second", "up 1 left 3,4"}},
      {"a label inside a panel, with the panel's offset",
       {{M, 0, {104, 127}}, {P, L, {}}, {R, L, {}}},
       {"move 4 2,2", "down 4 left 2,2", "up 4 left 2,2"}},
      {"moves on the board", {{M, 0, {300, 200}}}, {"move 0 300,200"}},
      {"moves, presses and double clicks on a panel, an image or a panel above them reach nobody",
       {{M, 0, {101, 130}},
        {M, 0, {101, 101}},
        {P, L, {}},
        {R, L, {}},
        {P, L, {}},
        {R, L, {}},
        {M, 0, {125, 127}},
        {P, L, {}},
        {R, L, {}}},
       {}},
      {"the board's double click is the left button's",
       {{M, 0, {300, 200}},
        {P, Rt, {}},
        {R, Rt, {}},
        {P, Rt, {}},
        {R, Rt, {}},
        {P, L, {}},
        {R, L, {}},
        {P, L, {}},
        {R, L, {}}},
       {"move 0 300,200", "double 0"}},
  };
  const int double_click_ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // On a busy machine the compositor's events can take a while to arrive: each wait is for
    // what is to come, and then 50 ms more for anything that should not.
    // Two moves: the first may only bring the pointer onto the board.
    pointer.MoveTo(599, 499, width, height);
    pointer.MoveTo(600, 500, width, height);
    PumpUntil([&] { return !sink_.events.empty() && sink_.events.back() == "move 0 600,500"; });
    Pump(double_click_ms + 50);
    sink_.events.clear();
    for (const auto& step : c.steps) {
      if (step.act == Act::Move)
        pointer.MoveTo(step.at.x(), step.at.y(), width, height);
      else
        pointer.Button(step.button, step.act == Act::Press);
      Pump(30);
    }
    PumpUntil([&] { return sink_.events == c.expected; });
    Pump(50);
    EXPECT_EQ(sink_.events, c.expected);
  }
}

// ---- Boxes over the board ----

TEST_F(WaylandBackendTest, ABoxOverTheBoardIsCentredOnItWithTheDefaultButtonFocused) {
  VirtualPointer pointer;
  ASSERT_TRUE(pointer.Ready());
  const int width = backend_->ScreenWidth(), height = backend_->ScreenHeight();
  backend_->CreatePeer(0, PeerKind::Board, 0, "Form1");
  backend_->CreatePeer(1, PeerKind::Label, 0, "Label5");
  backend_->SetPeerBounds(1, {8, 8, 81, 12});
  backend_->SetPeerVisible(1, true);
  ShowBoard();
  QWidget* board = backend_->BoardWidget();
  QRect box_area;
  bool default_focused = false;
  sink_.on_down = [&](Handle) {
    // Looks at the box once it has been up a while, then answers No as a player would.
    qt_test::WhenNextBoxOpens(
        [&](QMessageBox& box) {
          box_area = QRect(box.parentWidget()->mapTo(board, QPoint(0, 0)), box.parentWidget()->size());
          default_focused = board->focusWidget() == box.defaultButton();
          qt_test::Click(box, QMessageBox::No);
        },
        300, [board] { return board; });
    EXPECT_EQ(backend_->MessageBox("リタイアしますか？", "ヘタレ", 0x24), 7);
  };
  // The pointer rests on the label before the press, or the press would bring a move of its
  // own. Two moves: the first may only bring the pointer onto the board; on a busy machine
  // they can take a while to arrive.
  pointer.MoveTo(9, 9, width, height);
  pointer.MoveTo(10, 10, width, height);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.events.empty() && sink_.events.back() == "move 1 2,2"; }));
  sink_.events.clear();
  pointer.Button(1, true);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.events.empty() && !box_area.isNull(); }));
  sink_.on_down = nullptr;
  pointer.Button(1, false);
  Pump(50);
  // The release still comes to the label (whether it is a click is the framework's business).
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"down 1 left 2,2", "up 1 left 2,2"}));
  // Centred on the board, above its controls; the keyboard's Return answers it.
  EXPECT_LE(std::abs(box_area.center().x() - width / 2), 1) << box_area.x() << "," << box_area.y();
  EXPECT_LE(std::abs(box_area.center().y() - height / 2), 1);
  EXPECT_TRUE(default_focused);
}

TEST_F(WaylandBackendTest, BoxesAnsweredTheMomentTheyShowLeaveTheScreenWithoutAbortingTheProgram) {
  // A window hidden while the compositor answers its last frame could abort the program; boxes
  // answered at once, over and over, are hidden at every moment of a frame.
  int answered = 0;
  for (int i = 0; i < 150; ++i) {
    QTimer::singleShot(i % 17, [] {
      if (QMessageBox* box = qt_test::OpenBox()) qt_test::Click(*box, QMessageBox::Ok);
    });
    answered += backend_->MessageBox("テスト", "VT", 0) == 1;
  }
  EXPECT_EQ(answered, 150);
}

// ---- Drawing ----

TEST_F(WaylandBackendTest, MovingControlsDrawsNothingAndImagesOfOneSizeShareOneBuffer) {
  auto picture = std::make_shared<platform::Picture>();
  picture->width = 64;
  picture->height = 48;
  picture->pixels.assign(64 * 48, 0x00336699u);
  backend_->CreatePeer(0, PeerKind::Board, 0, "Form1");
  Handle next = 1;
  std::vector<Handle> panels;
  for (int i = 0; i < 4; ++i) {
    const Handle panel = next++, image = next++, label = next++;
    backend_->CreatePeer(panel, PeerKind::Panel, 0, "Panel");
    backend_->CreatePeer(image, PeerKind::Image, panel, "Image");
    backend_->CreatePeer(label, PeerKind::Label, panel, "Label");
    backend_->SetPeerBounds(panel, {0, 0, 40, 30});
    backend_->SetPeerBounds(image, {0, 0, 40, 20});
    backend_->SetPeerBounds(label, {2, 21, 26, 8});
    backend_->SetPeerText(label, "Click", false);
    for (Handle h : {panel, image, label}) backend_->SetPeerVisible(h, true);
    backend_->SetPeerPicture(image, picture);
    panels.push_back(panel);
  }
  ShowBoard();
  EXPECT_EQ(backend_->PictureBuffersMade(), 1);
  const int buffers = backend_->BuffersMade();
  for (int step = 1; step <= 5; ++step)
    for (Handle panel : panels) backend_->SetPeerBounds(panel, {step * 7, step * 5, 40, 30});
  Pump(50);
  EXPECT_EQ(backend_->BuffersMade(), buffers) << "a move drew something";
  backend_->SetPeerBounds(2, {0, 0, 30, 20});
  Pump(20);
  EXPECT_EQ(backend_->PictureBuffersMade(), 2);
}

// The board as it is in play: still menu labels on it, four desktops (a panel holding a picture
// and a bar with its label) that move.
struct PlayBoard {
  std::vector<Handle> labels, panels, images, bars;
};

PlayBoard MakePlayBoard(WaylandBackend& backend, const std::shared_ptr<platform::Picture>& picture) {
  PlayBoard board;
  backend.CreatePeer(0, PeerKind::Board, 0, "Form1");
  Handle next = 1;
  for (int i = 0; i < 3; ++i) {
    const Handle label = next++;
    backend.CreatePeer(label, PeerKind::Label, 0, "Label");
    backend.SetPeerBounds(label, {8, 8 + 16 * i, 81, 12});
    backend.SetPeerText(label, "メニュー", true);
    backend.SetPeerVisible(label, true);
    board.labels.push_back(label);
  }
  for (int i = 0; i < 4; ++i) {
    const Handle panel = next++, image = next++, bar = next++, label = next++;
    backend.CreatePeer(panel, PeerKind::Panel, 0, "Panel");
    backend.CreatePeer(image, PeerKind::Image, panel, "Image");
    backend.CreatePeer(bar, PeerKind::Panel, panel, "Bar");
    backend.CreatePeer(label, PeerKind::Label, bar, "Label");
    backend.SetPeerBounds(panel, {100 + 50 * i, 100, 40, 30});
    backend.SetPeerBounds(image, {0, 0, 40, 20});
    backend.SetPeerBounds(bar, {0, 20, 40, 10});
    backend.SetPeerBounds(label, {2, 1, 26, 8});
    backend.SetPeerText(label, "Click", false);
    for (Handle h : {panel, image, bar, label}) backend.SetPeerVisible(h, true);
    backend.SetPeerPicture(image, picture);
    board.panels.push_back(panel);
    board.images.push_back(image);
    board.bars.push_back(bar);
  }
  return board;
}

std::shared_ptr<platform::Picture> SomePicture() {
  auto picture = std::make_shared<platform::Picture>();
  picture->width = 64;
  picture->height = 48;
  picture->pixels.assign(64 * 48, 0x00336699u);
  return picture;
}

// What the compositor shows, device pixels 0xRRGGBB.
class Screen {
 public:
  explicit Screen(WaylandBackend& backend)
      : picture_(backend.Photograph(backend.ScreenWidth(), backend.ScreenHeight()).picture),
        shm_(dynamic_cast<const platform::qt::wayland::ShmPicture*>(picture_.get())) {}
  bool Taken() const { return shm_ != nullptr && shm_->buffer; }
  int Width() const { return shm_->buffer->Width(); }
  int Height() const { return shm_->buffer->Height(); }
  std::uint32_t At(int x, int y) const { return shm_->buffer->Pixels()[y * Width() + x] & 0xFFFFFFu; }
  std::uint32_t At(QPoint at) const { return At(at.x(), at.y()); }

 private:
  std::shared_ptr<const platform::Picture> picture_;
  const platform::qt::wayland::ShmPicture* shm_;
};

TEST_F(WaylandBackendTest, ATickCommitsOnlyTheMovingPanelsLayerOverAnOpaqueBoard) {
  const auto board = MakePlayBoard(*backend_, SomePicture());
  ShowBoard();
  // The board's own surface hides what lies beneath and blends nothing over the controls.
  EXPECT_TRUE(backend_->BoardOpaque());
  const auto before = backend_->MoveCommitsMade();
  const int buffers = backend_->BuffersMade();
  for (int step = 1; step <= 5; ++step)
    for (Handle panel : board.panels) backend_->SetPeerBounds(panel, {100 + step * 7, 100 + step * 5, 40, 30});
  Pump(50);
  const auto after = backend_->MoveCommitsMade();
  // Each move is put on the screen by the panels' layer alone: neither the still labels' layer
  // nor any control is committed again, so the compositor repaints only what moved.
  EXPECT_EQ(after.panels_layer - before.panels_layer, 20);
  EXPECT_EQ(after.still_layer, before.still_layer);
  EXPECT_EQ(after.controls, before.controls);
  EXPECT_EQ(backend_->BuffersMade(), buffers) << "a move drew something";
}

TEST_F(WaylandBackendTest, WhereAMovedDesktopWasTheBoardShowsAgain) {
  // Bright pictures, so whatever of a desktop stays behind shows against the black board.
  auto picture = SomePicture();
  picture->pixels.assign(picture->pixels.size(), 0x0000FF00u);
  const auto board = MakePlayBoard(*backend_, picture);
  ShowBoard();
  // Each desktop moves away from where it was shown, far enough to leave its first place.
  for (int step = 1; step <= 4; ++step) {
    for (std::size_t i = 0; i < board.panels.size(); ++i)
      backend_->SetPeerBounds(board.panels[i], {100 + 50 * static_cast<int>(i) + step * 30, 100 + step * 40, 40, 30});
    Pump(60);
  }
  Pump(200);
  const Screen screen(*backend_);
  ASSERT_TRUE(screen.Taken());
  int left_behind = 0;
  QRect where;
  // The desktops' first places (the picture, the bar and its label) lie where none of them is now.
  for (int y = 100; y < 130; ++y)
    for (int x = 100; x < 290; ++x)
      if (screen.At(x, y) != 0) {
        ++left_behind;
        where |= QRect(x, y, 1, 1);
      }
  EXPECT_EQ(left_behind, 0) << "pixels of the desktops stayed where they were, within " << where.x() << "," << where.y()
                            << " " << where.width() << "x" << where.height();
}

TEST_F(WaylandBackendTest, TheBoardShowsItsColourByItsOwnOpaquePixelWhateverTheToolkitPaints) {
  // Where no control lies, the screen shows the board's colour; the board's surface shows it by
  // the board's own opaque pixel, also after the toolkit has painted the board again into its
  // own (ARGB) buffer and when the colour changes on the screen.
  struct ColourStep {
    const char* what;
    std::uint32_t colour;  // as the layout gives it, 0x00BBGGRR
    std::uint32_t shown;   // on the screen, 0xRRGGBB
  };
  const ColourStep steps[] = {{"shown", 0x00336699u, 0x996633u},
                              {"repainted by the toolkit", 0x00336699u, 0x996633u},
                              {"another colour", 0x00102030u, 0x302010u}};
  const auto board = MakePlayBoard(*backend_, SomePicture());
  backend_->SetPeerColor(platform::kBoardHandle, steps[0].colour);
  ShowBoard();
  for (const ColourStep& step : steps) {
    SCOPED_TRACE(step.what);
    const int fills = backend_->BoardPixelFills(), made = backend_->BoardPixelsMade();
    backend_->SetPeerColor(platform::kBoardHandle, step.colour);
    if (&step == &steps[1]) backend_->BoardWidget()->repaint();
    Pump(200);
    if (&step != &steps[0]) {
      EXPECT_GT(backend_->BoardPixelFills(), fills) << "the board's own pixel was not put back";
      // A pixel is made per colour, not per paint (every box opened or closed on the board).
      EXPECT_EQ(backend_->BoardPixelsMade() > made, step.colour != (&step)[-1].colour);
    }
    EXPECT_TRUE(backend_->BoardOpaque());
    const Screen screen(*backend_);
    ASSERT_TRUE(screen.Taken());
    const int width = screen.Width(), height = screen.Height();
    for (const QPoint at : {QPoint(5, 5), QPoint(width - 5, height - 5), QPoint(width / 2, height - 40)}) {
      EXPECT_EQ(screen.At(at), step.shown) << at.x() << "," << at.y();
    }
  }
}

TEST_F(WaylandBackendTest, ADesktopIsOneBufferSoTheCompositorPaintsEachOfItsPixelsOnce) {
  // A panel and what lies in it (a picture, a bar and its label) are drawn into the panel's
  // buffer, each in its place: none has a buffer of its own, whatever changes.
  const std::uint32_t panel_colour = 0x800000u, bar_colour = 0x008000u, label_colour = 0xFFFF00u,
                      other_label = 0x00FFFFu, green = 0x00FF00u, blue = 0x0000FFu;
  auto picture_of = [](std::uint32_t colour) {
    auto picture = SomePicture();
    picture->pixels.assign(picture->pixels.size(), colour);
    return picture;
  };
  auto layout_colour = [](std::uint32_t rgb) {  // 0xRRGGBB as the layout gives it, 0x00BBGGRR
    return (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
  };
  const Handle panel = 1, image = 2, bar = 3, label = 4;
  backend_->CreatePeer(0, PeerKind::Board, 0, "Form1");
  backend_->CreatePeer(panel, PeerKind::Panel, 0, "Panel");
  backend_->CreatePeer(image, PeerKind::Image, panel, "Image");
  backend_->CreatePeer(bar, PeerKind::Panel, panel, "Bar");
  backend_->CreatePeer(label, PeerKind::Label, bar, "Label");
  backend_->SetPeerColor(panel, layout_colour(panel_colour));
  backend_->SetPeerColor(bar, layout_colour(bar_colour));
  backend_->SetPeerColor(label, layout_colour(label_colour));
  backend_->SetPeerBounds(panel, {100, 100, 40, 30});
  backend_->SetPeerBounds(image, {4, 3, 20, 12});
  backend_->SetPeerBounds(bar, {0, 20, 40, 10});
  backend_->SetPeerBounds(label, {20, 1, 10, 8});
  backend_->SetPeerPicture(image, picture_of(green));
  for (Handle h : {panel, image, bar, label}) backend_->SetPeerVisible(h, true);
  ShowBoard();
  struct Look {
    const char* what;
    std::function<void()> change;
    std::vector<std::pair<QPoint, std::uint32_t>> shown;
  };
  const std::vector<Look> looks = {
      {"shown",
       [] {},
       {{{110, 108}, green}, {{130, 110}, panel_colour}, {{108, 125}, bar_colour}, {{125, 125}, label_colour}}},
      {"another picture", [&] { backend_->SetPeerPicture(image, picture_of(blue)); }, {{{110, 108}, blue}}},
      {"the picture moved in its panel",
       [&] {
         backend_->SetPeerBounds(image, {14, 4, 20, 12});
       },
       {{{120, 110}, blue}, {{106, 108}, panel_colour}}},
      {"the panel moved",
       [&] {
         backend_->SetPeerBounds(panel, {200, 100, 40, 30});
       },
       {{{220, 110}, blue}, {{225, 125}, label_colour}, {{108, 125}, 0}}},
      {"the label's colour",
       [&] { backend_->SetPeerColor(label, layout_colour(other_label)); },
       {{{225, 125}, other_label}, {{208, 125}, bar_colour}}},
      {"the picture hidden", [&] { backend_->SetPeerVisible(image, false); }, {{{220, 110}, panel_colour}}},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.what);
    look.change();
    Pump(200);
    EXPECT_EQ(backend_->ControlsWithBuffers(), std::vector<std::string>{"Panel"});
    const Screen screen(*backend_);
    ASSERT_TRUE(screen.Taken());
    for (const auto& [at, colour] : look.shown)
      EXPECT_EQ(screen.At(at), colour) << std::hex << "at " << std::dec << at.x() << "," << at.y();
  }
}

TEST_F(WaylandBackendTest, ADesktopResizedWhollyInOneTickIsDrawnOnce) {
  // As in the intro: one tick sets a desktop's panel, picture, bar and label to a new size.
  const auto board = MakePlayBoard(*backend_, SomePicture());
  ShowBoard();
  const int buffers = backend_->BuffersMade(), pictures = backend_->PictureBuffersMade();
  sink_.on_tick = [&](int) {
    backend_->SetTimer(0, 50, false);
    backend_->SetPeerBounds(board.panels[0], {100, 100, 60, 45});
    backend_->SetPeerBounds(board.images[0], {0, 0, 60, 30});
    backend_->SetPeerBounds(board.bars[0], {0, 30, 60, 15});
    backend_->SetPeerBounds(board.bars[0] + 1, {2, 2, 30, 10});  // the bar's label
  };
  backend_->SetTimer(0, 50, true);
  ASSERT_TRUE(PumpUntil([&] { return sink_.ticks[0] > 0; }));
  Pump(100);
  EXPECT_EQ(backend_->PictureBuffersMade() - pictures, 1) << "the picture at its new size";
  EXPECT_EQ(backend_->BuffersMade() - buffers, 2) << "the desktop drawn more than once, besides its picture";
  const Screen screen(*backend_);
  ASSERT_TRUE(screen.Taken());
  // Below where the picture was, left of the next desktop.
  EXPECT_EQ(screen.At(120, 125), 0x336699u) << "the picture is not shown at its new size";
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "wayland");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // As the program does: where Qt's teardown can deadlock, the checks leave without it.
  if (WaylandBackend::TeardownCanDeadlock()) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
