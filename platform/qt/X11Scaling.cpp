// The X server's scaling step worked out in the program: pure arithmetic, no connection.
#include "platform/qt/X11Scaling.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform::qt::x11 {

// The server samples target pixel x at its centre: v = scale * (x + 1/2) + offset, rounded to
// 1/65536, and takes source pixel floor(v - 1/65536). The CPU copy takes floor(x * source /
// target). With offset = b + 1/65536 - scale / 2 (rounded as the server rounds) the server
// takes floor((scale * x + b) / 65536). Each x allows an interval of b; the scale near the
// ratio and the b inside the most intervals give the CPU's pixels exactly where 16.16 can, and
// otherwise differ in the fewest rows or columns.
NearestStep StepFor(int source, int target) {
  const std::int64_t ratio_up = (std::int64_t{source} * 65536 + target - 1) / target;
  NearestStep best{static_cast<std::int32_t>(ratio_up), 2 - static_cast<std::int32_t>((ratio_up + 1) / 2)};
  // Usually some scale near the ratio leaves a b that every x allows: one pass each.
  for (const std::int64_t scale : {ratio_up, ratio_up - 1, ratio_up + 1, ratio_up - 2}) {
    if (scale <= 0 || scale > 0x7FFFFFFF) continue;
    std::int64_t low = INT64_MIN, high = INT64_MAX;
    for (int x = 0; x < target && low < high; ++x) {
      const std::int64_t pixel = std::int64_t{x} * source / target;
      low = std::max(low, pixel * 65536 - scale * x);
      high = std::min(high, (pixel + 1) * 65536 - scale * x);
    }
    const std::int64_t offset = low + (high - low - 1) / 2 + 1 - (scale + 1) / 2;
    if (low < high && offset >= INT32_MIN && offset <= INT32_MAX)
      return {static_cast<std::int32_t>(scale), static_cast<std::int32_t>(offset)};
  }
  // Otherwise the b inside the most intervals.
  int best_count = -1;
  std::vector<std::pair<std::int64_t, int>> events(static_cast<std::size_t>(target) * 2);
  for (std::int64_t scale = ratio_up - 2; scale <= ratio_up + 1; ++scale) {
    if (scale <= 0 || scale > 0x7FFFFFFF) continue;
    for (int x = 0; x < target; ++x) {
      const std::int64_t pixel = std::int64_t{x} * source / target;
      // pixel * 65536 <= scale * x + b < (pixel + 1) * 65536; ends sort before starts.
      events[static_cast<std::size_t>(x) * 2] = {pixel * 65536 - scale * x, 1};
      events[static_cast<std::size_t>(x) * 2 + 1] = {(pixel + 1) * 65536 - scale * x, -1};
    }
    std::sort(events.begin(), events.end());
    int count = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      count += events[i].second;
      if (count <= best_count || events[i + 1].first == events[i].first) continue;
      best_count = count;
      const std::int64_t b = events[i].first + (events[i + 1].first - events[i].first - 1) / 2;
      const std::int64_t offset = b + 1 - (scale + 1) / 2;
      if (offset < INT32_MIN || offset > INT32_MAX) continue;
      best = {static_cast<std::int32_t>(scale), static_cast<std::int32_t>(offset)};
    }
    if (best_count == target) break;
  }
  return best;
}

}  // namespace platform::qt::x11
