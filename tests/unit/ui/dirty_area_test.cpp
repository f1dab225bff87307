/*
 * Tests DirtyArea, which tracks the part of a picture that must be drawn again. Marks made after
 * Resize and Clean grow one bounding rectangle, clipped to the picture. Marks that fall outside
 * the picture or are empty are dropped. A Resize to a new size makes the whole picture stale, the
 * same size changes nothing, and a negative size leaves no picture at all.
 */
#include "ui/model/dirty_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Each case: a 100 x 50 picture made clean, then the marks in order, then
// the part to draw again.
TEST(DirtyAreaTest, StalePartIsTheUnionOfTheMarksWithinThePicture) {
  // Rectangles read left, top, right, bottom, with right and bottom just outside: {100, 0, 120,
  // 10} starts at the right edge of a 100-wide picture, so it counts as wholly outside.
  struct Case {
    const char* what;
    std::vector<AreaRect> marks;
    AreaRect stale;
  } cases[] = {
      {"nothing marked", {}, {}},
      {"one part", {{10, 5, 20, 15}}, {10, 5, 20, 15}},
      {"two parts apart: their union", {{10, 5, 20, 15}, {60, 30, 70, 40}}, {10, 5, 70, 40}},
      {"a part inside another", {{10, 5, 40, 45}, {20, 10, 30, 20}}, {10, 5, 40, 45}},
      {"cut at the edges", {{-10, -5, 20, 15}, {90, 40, 130, 80}}, {0, 0, 100, 50}},
      {"wholly outside: ignored", {{100, 0, 120, 10}, {-30, -30, -1, -1}}, {}},
      {"empty rectangles: ignored", {{10, 10, 10, 20}, {30, 20, 40, 19}}, {}},
      {"outside, then inside", {{200, 200, 210, 210}, {1, 2, 3, 4}}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirtyArea area;
    area.Resize(100, 50);
    // Clean is needed because the first Resize makes the whole picture stale, which would hide
    // every mark the case checks.
    area.Clean();
    for (const AreaRect& r : c.marks) area.Mark(r);
    // For "cut at the edges", {-10,-5,20,15} clips to {0,0,20,15} and {90,40,130,80} to
    // {90,40,100,50}, so their union is the whole {0,0,100,50}.
    EXPECT_EQ(area.Stale(), c.stale);
  }
}

TEST(DirtyAreaTest, ANewSizeMakesEverythingStaleTheSameSizeDoesNot) {
  DirtyArea area;
  EXPECT_TRUE(area.Stale().Empty());  // no picture yet
  area.Resize(100, 50);
  EXPECT_EQ(area.Stale(), (AreaRect{0, 0, 100, 50}));
  area.Clean();
  area.Resize(100, 50);
  EXPECT_TRUE(area.Stale().Empty());
  area.Mark({10, 10, 20, 20});
  // The earlier mark does not survive: a changed size replaces whatever was stale with the full
  // new picture.
  area.Resize(80, 60);
  EXPECT_EQ(area.Stale(), (AreaRect{0, 0, 80, 60}));
  area.Clean();
  area.MarkAll();
  EXPECT_EQ(area.Stale(), (AreaRect{0, 0, 80, 60}));
  area.Resize(-5, 10);  // a window without a client area
  EXPECT_TRUE(area.Stale().Empty());
}

}  // namespace
}  // namespace vx
