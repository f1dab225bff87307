// The arithmetic of the two own controls (image button, progress bar), kept
// apart from drawing so it is tested on its own.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

// Fill width of a progress bar: width * (position * 100 / max) / 100,
// rounded to the nearest pixel (ties to even); -1 for no fill (max 0 or
// position -1). Positions beyond max fill the whole bar, never more.
int ProgressFillWidth(int width, int position, int max);

// 0x00BBGGRR colours of the pulse, from `from` to `to` in `steps` entries,
// per channel entry i = from - i * (from - to) / (steps - 1). Fewer than
// two steps give no table (no pulse).
std::vector<uint32_t> PulseColours(uint32_t from, uint32_t to, int steps);

// One pulse tick: the next entry index and direction (+1 up, -1 down).
// Up past the last entry turns down at the one before it; down below 0
// turns up at 0.
struct PulseState {
  int index = 0;
  int direction = 1;
};
PulseState NextPulse(PulseState state, int entries);

// A button taking a picture of another width keeps its right edge.
int ButtonLeftForPicture(int left, int width, int picture_width);

// Caption margins of a button: only buttons wider than 200 pixels get the
// margins, and only when one of them is above 0.
struct CaptionMargins {
  int left = 0, right = 0;
};
CaptionMargins ButtonCaptionMargins(int button_width, int margin_left, int margin_right);

}  // namespace vx
