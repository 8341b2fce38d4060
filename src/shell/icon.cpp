// The default window icon: the product's mark (a gold "T" on a rounded navy
// square, transparent ground), 32 x 32 RGBA computed at compile time.
#include <array>
#include <cstdint>

#include "shell/shell.h"

namespace tarvo::shell {

namespace {

constexpr int kSide = 32;

// Moves the point to the nearest spot in the inner box 8..23 and accepts it within radius 7 of
// there. Only corners get cut: (3,3) gives 25+25=50, over 49, so it is outside; (4,3) gives
// 16+25=41, inside.
constexpr bool inside_rounded_square(int x, int y) {
  constexpr int lo = 1, hi = kSide - 2, radius = 7;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const int cx = x < lo + radius ? lo + radius : (x > hi - radius ? hi - radius : x);
  const int cy = y < lo + radius ? lo + radius : (y > hi - radius ? hi - radius : y);
  const int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

constexpr bool inside_mark(int x, int y) {
  const bool bar = y >= 8 && y <= 11 && x >= 8 && x <= 23;
  const bool stem = y >= 8 && y <= 24 && x >= 14 && x <= 17;
  return bar || stem;
}

// Pixels start zeroed, so those outside both shapes stay transparent. Rows run top to bottom, four
// bytes a pixel. The mark is tested first because it lies within the square, which would otherwise
// cover it.
constexpr std::array<uint8_t, kSide * kSide * 4> make_icon() {
  std::array<uint8_t, kSide * kSide * 4> pixels{};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &pixels[(y * kSide + x) * 4];
      if (inside_mark(x, y)) {
        p[0] = 0xf4, p[1] = 0xb9, p[2] = 0x42, p[3] = 0xff;
      } else if (inside_rounded_square(x, y)) {
        p[0] = 0x1f, p[1] = 0x3a, p[2] = 0x5f, p[3] = 0xff;
      }
    }
  }
  return pixels;
}

constexpr auto kIcon = make_icon();
static_assert(kIcon.size() == 4096);

}  // namespace

const unsigned char* window_icon_rgba() { return kIcon.data(); }

}  // namespace tarvo::shell
