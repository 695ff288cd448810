// The arithmetic of the X server's scaled copies: the 16.16 transform that picks the nearest pixel as the program
// would.
#pragma once

#include <cstdint>

namespace platform::qt::x11 {

// One axis of the server's scaling transform (16.16 fixed point).
struct NearestStep {
  std::int32_t scale;
  std::int32_t offset;
};

// The step that makes the server's nearest-pixel copy of source pixels at target pixels take,
// for target pixel x, source pixel x * source / target (rounded down) as the program's own
// copy does: exactly where 16.16 allows it, otherwise in all but the fewest rows or columns.
NearestStep StepFor(int source, int target);

}  // namespace platform::qt::x11
