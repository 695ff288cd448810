// Loaded into sway (LD_PRELOAD) by bench/damage.sh: adds up, frame by frame, the area the compositor clears and draws
// again.
//
// In a full-screen view sway clears each rectangle of a frame's damage before drawing what lies
// there, one clear per rectangle under a scissor box, and ends the frame with the output's
// commit: the cleared area is the frame's repainted area. Each frame that repainted something
// adds a line "SHARE" (of FLOOR_DAMAGE_AREA, the output's pixels) to FLOOR_DAMAGE_LOG. With
// FLOOR_DAMAGE_RECTS set, each cleared rectangle and the end of each frame also go to standard
// error ("clear X Y W H", "frame"), to see where the damage lies.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

struct wlr_renderer;
struct wlr_output;
struct wlr_box {
  int x, y, width, height;
};

namespace {

const wlr_box* g_scissor = nullptr;
wlr_box g_scissor_copy{};
double g_cleared = 0;

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

double Area() {
  static const double area = [] {
    const char* value = std::getenv("FLOOR_DAMAGE_AREA");
    return value != nullptr ? std::atof(value) : 0.0;
  }();
  return area;
}

}  // namespace

extern "C" {

void wlr_renderer_scissor(wlr_renderer* renderer, wlr_box* box) {
  static auto next = Next<void (*)(wlr_renderer*, wlr_box*)>("wlr_renderer_scissor");
  if (box != nullptr) {
    g_scissor_copy = *box;
    g_scissor = &g_scissor_copy;
  } else {
    g_scissor = nullptr;
  }
  next(renderer, box);
}

void wlr_renderer_clear(wlr_renderer* renderer, const float color[4]) {
  static auto next = Next<void (*)(wlr_renderer*, const float*)>("wlr_renderer_clear");
  g_cleared += g_scissor != nullptr ? static_cast<double>(g_scissor->width) * g_scissor->height : Area();
  static const bool rects = std::getenv("FLOOR_DAMAGE_RECTS") != nullptr;
  if (rects && g_scissor != nullptr)
    std::fprintf(stderr, "clear %d %d %d %d\n", g_scissor->x, g_scissor->y, g_scissor->width, g_scissor->height);
  next(renderer, color);
}

bool wlr_output_commit(wlr_output* output) {
  static auto next = Next<bool (*)(wlr_output*)>("wlr_output_commit");
  static std::FILE* log = [] {
    const char* path = std::getenv("FLOOR_DAMAGE_LOG");
    return path != nullptr ? std::fopen(path, "w") : nullptr;
  }();
  static const bool rects = std::getenv("FLOOR_DAMAGE_RECTS") != nullptr;
  if (rects && g_cleared > 0) std::fprintf(stderr, "frame\n");
  if (log != nullptr && g_cleared > 0 && Area() > 0) {
    std::fprintf(log, "%.5f\n", g_cleared / Area());
    std::fflush(log);
  }
  g_cleared = 0;
  return next(output);
}

}  // extern "C"
