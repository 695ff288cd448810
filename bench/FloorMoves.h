// The play phase's moves for the benchmark's reference clients: four desktops an eighth of the screen, moved as the
// game moves them.
#pragma once

#include <cstdint>

namespace floor_bench {

// The game's own tick, in milliseconds.
constexpr int kTickMs = 50;
// The height of a desktop's bar under its picture.
constexpr int kBarHeight = 17;

struct Place {
  int left = 0, top = 0;
};

// The four ways the desktops move in play, with no hits: A bounces, B falls, C jumps and
// waits, D shakes. The same steps as the game's, so each tick moves the same area.
class Desktops {
 public:
  Desktops(int screen_width, int screen_height)
      : screen_width_(screen_width),
        screen_height_(screen_height),
        width_(screen_width / 8),
        height_(screen_height / 8) {
    // Where the intro's last step leaves the desktop, for all four.
    for (auto& place : places_) place = {screen_width / 16 * 7, screen_height / 16 * 7};
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const Place& At(int desktop) const { return places_[desktop]; }

  // One tick; now_ms stands for the tick count the game reads. moved(desktop, place) is called
  // for each desktop whose place changed, as the game moves only those.
  template <class Moved>
  void Tick(std::uint32_t now_ms, Moved moved) {
    const Place before[4] = {places_[0], places_[1], places_[2], places_[3]};
    Bounce();
    Fall();
    Jump(now_ms);
    Shake(now_ms);
    for (int i = 0; i < 4; ++i)
      if (places_[i].left != before[i].left || places_[i].top != before[i].top) moved(i, places_[i]);
  }

 private:
  void Bounce() {
    Place& p = places_[0];
    p.left += right_ ? 32 : -32;
    if (right_ ? screen_width_ <= p.left + width_ : p.left <= 0) right_ = !right_;
    p.top += down_ ? 28 : -28;
    if (down_ ? screen_height_ <= p.top + height_ : p.top <= 0) down_ = !down_;
  }
  void Fall() {
    Place& p = places_[1];
    p.top += fall_dy_;
    p.left += fall_dx_;
    if (p.top < 0 || screen_height_ < p.top + height_)
      fall_dy_ = -fall_dy_;
    else
      fall_dy_ += 8;
    if (p.left < 0 || screen_width_ < p.left + width_) fall_dx_ = -fall_dx_;
  }
  void Jump(std::uint32_t now_ms) {
    const int wait = warp_wait_--;
    if (wait > 0) return;
    Place& p = places_[2];
    p.left = static_cast<int>(now_ms % static_cast<std::uint32_t>(screen_width_ - width_));
    warp_wait_ = 18;
    p.top = static_cast<int>(now_ms % static_cast<std::uint32_t>(screen_height_ - height_));
  }
  void Shake(std::uint32_t now_ms) {
    Place& p = places_[3];
    const int offset = static_cast<int>(now_ms % 25u) - 12;
    p.left += offset * 3;
    p.top += offset * 3;
    if (p.top < 0)
      p.top = 10;
    else if (screen_height_ < p.top + height_)
      p.top = screen_height_ - height_ - 10;
    if (p.left < 0)
      p.left = 10;
    else if (screen_width_ < p.left + width_)
      p.left = screen_width_ - width_ - 10;
  }

  int screen_width_, screen_height_, width_, height_;
  Place places_[4];
  bool right_ = true, down_ = true;
  int fall_dx_ = 5, fall_dy_ = -10;
  int warp_wait_ = 0;
};

// A desktop's look: a picture of gradients and a grey bar, as 0xFFRRGGBB pixels.
inline std::uint32_t DesktopPixel(int desktop, int x, int y, int width, int height) {
  if (y >= height - kBarHeight) return y == height - kBarHeight ? 0xFFFFFFFFu : 0xFFF0F0F0u;
  const auto r = static_cast<std::uint32_t>(x * 255 / (width > 1 ? width - 1 : 1));
  const auto g = static_cast<std::uint32_t>(y * 255 / (height > 1 ? height - 1 : 1));
  const auto b = static_cast<std::uint32_t>(desktop * 60 + 40);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace floor_bench
