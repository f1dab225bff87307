/*
 * Tests the arithmetic used by the custom controls: progress-bar fill width, the pulse colour
 * table and its bouncing index, and button placement and caption margins. Every function here is
 * pure, so each case is just inputs and an expected value.
 */
#include "ui/model/control_math.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// The fill is width * position / max, rounded half to even. 75*1/3 gives 25. 3*1/2 = 1.5 gives 2,
// and 5*1/2 = 2.5 also gives 2. A position past max clamps to the full width. A negative position
// or a max of 0 gives -1, meaning no fill.
TEST(ControlMathTest, ProgressFill) {
  struct Case {
    int width, position, max, fill;
  } cases[] = {{200, 50, 200, 50}, {200, 0, 200, 0},  {200, 200, 200, 200}, {200, 300, 200, 200},
               {75, 1, 3, 25},     {3, 1, 2, 2} /* 1.5 ties to even */, {5, 1, 2, 2},
               {200, -1, 200, -1}, {200, 5, 0, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(ProgressFillWidth(c.width, c.position, c.max), c.fill) << c.width << " " << c.position;
}

// The table interpolates linearly from the first colour to the second over count entries. A count
// below two yields an empty table.
TEST(ControlMathTest, PulseTableRunsFromOneEndToTheOther) {
  auto table = PulseColours(0x00FF8000, 0x00000080, 30);
  ASSERT_EQ(table.size(), 30u);
  EXPECT_EQ(table.front(), 0x00FF8000u);
  EXPECT_EQ(table.back(), 0x00000080u);
  // Entry 1: per channel from - 1 * (from - to) / 29, integer division.
  EXPECT_EQ(table[1], (0xFFu - 255 / 29) << 16 | (0x80u - 128 / 29) << 8 | (0u + 128 / 29));
  EXPECT_TRUE(PulseColours(1, 2, 1).empty());
  EXPECT_TRUE(PulseColours(1, 2, 0).empty());
}

// With 3 entries the index goes 0, 1, 2. Stepping past 2 turns back to 1 with direction -1. At 0
// the next step stays at 0 and only flips the direction to +1.
TEST(ControlMathTest, PulseBouncesAtBothEnds) {
  PulseState s;
  for (int i = 0; i < 3; ++i) s = NextPulse(s, 3);  // 1, 2, then past the end
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(s.direction, -1);
  s = NextPulse(s, 3);
  EXPECT_EQ(s.index, 0);
  s = NextPulse(s, 3);
  EXPECT_EQ(s.index, 0);
  EXPECT_EQ(s.direction, 1);
}

// ButtonLeftForPicture returns left + old width - new width, so the right edge stays put: 100 +
// 140 - 120 = 120. Caption margins survive at widths 240 and 201. At 200 the 10/10 pair is cleared
// to 0.
TEST(ControlMathTest, ButtonKeepsItsRightEdgeAndWideButtonsGetMargins) {
  EXPECT_EQ(ButtonLeftForPicture(100, 140, 120), 120);  // 20 narrower: 20 to the right
  EXPECT_EQ(ButtonLeftForPicture(100, 120, 140), 80);
  struct Case {
    int width, left, right, out_left, out_right;
  } cases[] = {{240, 10, 0, 10, 0}, {240, 0, 0, 0, 0}, {200, 10, 10, 0, 0}, {201, 0, 6, 0, 6}};
  for (const auto& c : cases) {
    auto m = ButtonCaptionMargins(c.width, c.left, c.right);
    EXPECT_EQ(m.left, c.out_left);
    EXPECT_EQ(m.right, c.out_right);
  }
}

}  // namespace
}  // namespace vx
