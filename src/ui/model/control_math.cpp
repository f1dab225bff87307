/*
 * Pure arithmetic for the progress bar and image button: the fill width, the pulse colour table
 * and its back-and-forth stepping, the left edge that keeps a button's right edge in place, and
 * the caption margins.
 */
#include "ui/model/control_math.h"

#include <algorithm>
#include <cmath>

namespace vx {

int ProgressFillWidth(int width, int position, int max) {
  if (max <= 0 || position < 0) return -1;
  // The position is clamped to max. For example, width 200, position 30 and max 120 give 25
  // percent, so 50 pixels.
  double percent = static_cast<double>(std::min(position, max)) * 100.0 / max;
  return static_cast<int>(std::nearbyint(width * percent / 100.0));
}

std::vector<uint32_t> PulseColours(uint32_t from, uint32_t to, int steps) {
  std::vector<uint32_t> table;
  if (steps < 2) return table;
  for (int i = 0; i < steps; ++i) {
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      int f = static_cast<int>((from >> shift) & 0xFF), t = static_cast<int>((to >> shift) & 0xFF);
      // Integer division truncates. Entry 0 is exactly `from` and the last entry is exactly `to`.
      // For example, 255 to 0 in 3 steps gives 255, 128 and 0.
      int c = f - i * (f - t) / (steps - 1);
      colour |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
    }
    table.push_back(colour);
  }
  return table;
}

PulseState NextPulse(PulseState s, int entries) {
  if (entries < 2) return {0, 1};
  int next = s.index + s.direction;
  // With 4 entries, index 3 moving up turns to index 2 moving down.
  if (next >= entries) return {entries - 2, -1};
  if (next < 0) return {0, 1};
  return {next, s.direction};
}

int ButtonLeftForPicture(int left, int width, int picture_width) {
  // For example, left 100, width 80 and picture width 60 give a left of 120.
  return left + (width - picture_width);
}

CaptionMargins ButtonCaptionMargins(int button_width, int margin_left, int margin_right) {
  if (button_width > 200 && (margin_left > 0 || margin_right > 0)) return {margin_left, margin_right};
  return {};
}

}  // namespace vx
