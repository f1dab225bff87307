#include "ui/model/engine_page_look.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(EnginePageLookTest, SegoeUiFromVistaOnTheWindowFontBefore) {
  struct Case {
    int code;
    const char* face;
  } cases[] = {{5, ""},         {4, ""},          {0, ""},         {6, "Segoe UI"},
               {7, "Segoe UI"}, {81, "Segoe UI"}, {10, "Segoe UI"}};
  for (const auto& c : cases) {
    const EnginePageLook look = EnginePageLookFor(c.code);
    EXPECT_EQ(look.font_face, c.face) << c.code;
    // Size, grey text and the frame do not depend on the version.
    EXPECT_EQ(look.font_points, 10) << c.code;
    EXPECT_EQ(look.text_colour, 0x004F4F51u) << c.code;
    EXPECT_EQ(look.frame_colour, 0x00AEAFB2u) << c.code;
  }
}

}  // namespace
}  // namespace vx
