// The X server's scaled copies against the program's nearest pixel: the 16.16 step the backend
// gives the server, sampled as the server samples, must pick the pixel the program's own copy
// picks, x * source / target, in every column (or all but the fewest where 16.16 cannot).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/qt/X11Scaling.h"

namespace {

using platform::qt::x11::NearestStep;
using platform::qt::x11::StepFor;

// Floor division, also for a negative dividend.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The source pixel the server takes for target pixel x: it samples at the pixel's centre,
// x + 1/2, transforms that (rounding to 1/65536), takes the nearest pixel as floor(v - 1/65536),
// and pads beyond the edges with the edge's pixel.
std::int64_t ServerPixel(const NearestStep& step, int x, int source) {
  const std::int64_t centre = std::int64_t{x} * 65536 + 32768;
  const std::int64_t v = (std::int64_t{step.scale} * centre + 32768) / 65536 + step.offset;
  return std::clamp<std::int64_t>(FloorDiv(v - 1, 65536), 0, source - 1);
}

int DifferingColumns(int source, int target) {
  const NearestStep step = StepFor(source, target);
  int differing = 0;
  for (int x = 0; x < target; ++x) differing += ServerPixel(step, x, source) != std::int64_t{x} * source / target;
  return differing;
}

struct ScaleCase {
  int source;
  int target;
  int most_differing;  // 0 where 16.16 can match the program exactly
};

TEST(ServerScaling, TheServerPicksTheProgramsNearestPixel) {
  const ScaleCase cases[] = {
      {97, 97, 0},      // its own size
      {1920, 960, 0},   // halved
      {1920, 3840, 0},  // doubled
      {97, 13, 0},      // down by an odd ratio
      {97, 40, 0},
      {61, 244, 0},  // up by an odd ratio
      {97, 150, 0},
      {999, 1000, 0},  // a column more or less: the step is nearly one
      {1000, 999, 0},
      {3840, 1366, 0},  // a 4K photograph onto a small screen
      {3840, 2160, 0},
      {1, 5, 0},  // one pixel spread, many pixels to one
      {5, 1, 0},
      {1, 32767, 0},  // the largest size a window may have
      {32767, 1, 0},
      {32767, 32766, 0},
      // Ratios 16.16 cannot hold exactly: no more columns differ than now.
      {1366, 3840, 4},
      {7, 2160, 4},
      {1000, 1553, 2},
      {1000, 2523, 8},
      {20000, 32767, 901},
      {32767, 20001, 694},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
    EXPECT_LE(DifferingColumns(c.source, c.target), c.most_differing);
  }
}

}  // namespace
