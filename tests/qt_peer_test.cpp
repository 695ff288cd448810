// The look both Qt backends keep for a control: which changes reach the window system, and the
// colour, font and nearest-pixel conversions they share.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/qt/QtPeer.h"

namespace {

using platform::Font;
using platform::PeerKind;
using platform::Picture;
using platform::qt::QtPeer;

// Counts what a window system would draw again.
class CountingPeer final : public QtPeer {
 public:
  // The base class gets 1 alongside the kind; the tests only read changes, which counts each
  // LookChanged call the base makes when something shown has changed.
  explicit CountingPeer(PeerKind kind) : QtPeer(1, kind) {}
  int changes = 0;

 private:
  void LookChanged() override { ++changes; }
};

// Names a kind for failure messages; the string after the switch covers a value outside the four
// kinds listed.
const char* NameOf(PeerKind kind) {
  switch (kind) {
    case PeerKind::Panel: return "panel";
    case PeerKind::Label: return "label";
    case PeerKind::Image: return "image";
    case PeerKind::Board: return "board";
  }
  return "?";
}

// Each setter runs twice on a fresh peer of each of three kinds. The first call must tell exactly
// one change where that kind shows the property and none elsewhere; the repeat must tell none,
// since nothing has changed.
TEST(QtPeer, AChangeIsToldOnceAndOnlyForWhatTheControlShows) {
  Font face;
  face.face = "ＭＳ Ｐゴシック";
  Font text_colour;
  text_colour.face = "VL PGothic";  // the face a peer starts with
  text_colour.color = 0x0000FF;
  Font size;
  size.face = "VL PGothic";
  size.pixel_height = 16;
  const auto picture = std::make_shared<Picture>();
  struct Case {
    const char* what;
    std::function<void(QtPeer&)> set;
    bool panel, label, image;  // whether each kind shows it
  } cases[] = {
      {"colour", [](QtPeer& p) { p.SetColor(Qt::black); }, true, true, false},
      {"bevel", [](QtPeer& p) { p.SetBevel(true); }, true, false, false},
      {"text", [](QtPeer& p) { p.SetText("Click", false); }, false, true, false},
      {"alignment", [](QtPeer& p) { p.SetText("", true); }, false, true, false},
      {"font face", [&](QtPeer& p) { p.SetFont(face); }, false, true, false},
      {"text colour", [&](QtPeer& p) { p.SetFont(text_colour); }, false, true, false},
      {"font size", [&](QtPeer& p) { p.SetFont(size); }, false, true, false},
      {"picture", [&](QtPeer& p) { p.SetPicture(picture); }, false, false, true},
  };
  for (const Case& c : cases) {
    for (const auto& [kind, shown] : {std::pair{PeerKind::Panel, c.panel}, std::pair{PeerKind::Label, c.label},
                                      std::pair{PeerKind::Image, c.image}}) {
      CountingPeer peer(kind);
      c.set(peer);
      EXPECT_EQ(peer.changes, shown ? 1 : 0) << c.what << " on a " << NameOf(kind);
      c.set(peer);
      EXPECT_EQ(peer.changes, shown ? 1 : 0) << c.what << " set again on a " << NameOf(kind);
    }
  }
}

TEST(QtPeer, TheLayoutsColourAndFontAsQtTakesThem) {
  EXPECT_EQ(platform::qt::ToQColor(0x00336699u), QColor(0x99, 0x66, 0x33));  // 0x00BBGGRR

  // The families a converted font lists after its own face. A face already in this list, or an
  // empty face, gives the list alone and in this order.
  const QStringList stand_ins{"VL PGothic", "VL Gothic", "Noto Sans CJK JP", "IPAPGothic", "TakaoPGothic"};
  struct Case {
    const char* face;
    int pixel_height;
    QStringList families;
    int pixel_size;
  } cases[] = {
      {"ＭＳ Ｐゴシック", 16, QStringList{"ＭＳ Ｐゴシック"} + stand_ins, 16},
      {"VL Gothic", 0, stand_ins, 12},  // a stand-in keeps its place; no size is the default size
      {"", -3, stand_ins, 12},
  };
  // A pixel_height of 16 is kept, while both 0 and -3 give a 12-pixel font.
  for (const Case& c : cases) {
    Font font;
    font.face = c.face;
    font.pixel_height = c.pixel_height;
    const QFont qfont = platform::qt::ToQFont(font);
    EXPECT_EQ(qfont.families(), c.families) << c.face;
    EXPECT_EQ(qfont.pixelSize(), c.pixel_size) << c.face;
  }
}

TEST(QtPeer, ScalingTakesTheNearestPixelAsAStretchedBlitDoes) {
  // Row-major: row 0 is {1, 2} and row 1 is {3, 4}.
  const std::vector<std::uint32_t> source{1, 2, 3, 4};  // 2 x 2
  struct Case {
    int width, height;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {2, 2, {1, 2, 3, 4}},
      {4, 2, {1, 1, 2, 2, 3, 3, 4, 4}},
      {3, 1, {1, 1, 2}},
      {1, 3, {1, 1, 3}},
  };
  // The expected pixels match taking source column x * 2 / width and row y * 2 / height, rounded
  // down. For 3 x 1 the columns are 0, 0 and 1, giving {1, 1, 2}; for 1 x 3 the rows are 0, 0 and
  // 1 in column 0, giving {1, 1, 3}.
  for (const Case& c : cases) {
    // Sized width * height and zero-filled, so a pixel that is never written shows as 0 in a
    // failure.
    std::vector<std::uint32_t> target(static_cast<std::size_t>(c.width * c.height));
    platform::qt::ScaleNearest(source.data(), 2, 2, target.data(), c.width, c.height);
    EXPECT_EQ(target, c.expected) << c.width << " x " << c.height;
  }
}

}  // namespace
