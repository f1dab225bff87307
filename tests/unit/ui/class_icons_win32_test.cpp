// Our class icons as the rows draw them (Windows build only): every
// picture the table names is in the resources at its size, and a class
// the system has no icon for gets ours.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/model/class_icons.h"
#include "ui/win32/class_icon_view.h"
#include "ui/win32/gdi.h"
#include "ui/win32/pictures.h"

namespace vx::ui {
namespace {

class ClassIconsWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartPictures()); }
  void TearDown() override { StopPictures(); }
};

TEST_F(ClassIconsWin32Test, EveryIconIsInTheResourcesAtBothSizes) {
  for (int i = static_cast<int>(ClassIcon::kUnknown); i <= static_cast<int>(ClassIcon::kBattery);
       ++i) {
    for (int size : {32, 16}) {
      const std::string name = ClassIconPicture(static_cast<ClassIcon>(i), size);
      const Picture* picture = FindPicture(name);
      ASSERT_NE(picture, nullptr) << name;
      EXPECT_EQ(picture->width, size) << name;
      EXPECT_EQ(picture->height, size) << name;
    }
  }
}

TEST_F(ClassIconsWin32Test, AClassWithoutASystemIconGetsOurs) {
  // A 32-bit white canvas; the icon's round base is our accent blue.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 40;
  bi.bmiHeader.biHeight = -40;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  GdiObject<HBITMAP> bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_TRUE(bitmap && bits);
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(dc);
  {
    SelectIn select(dc, bitmap.get());
    FillRectColour(dc, RECT{0, 0, 40, 40}, RGB(255, 255, 255));
    // No system knows this GUID: the class name chooses our picture.
    DrawClassIcon(dc, 4, 4, 32, "{0badc0de-0000-4000-8000-000000000001}", "Display", "GeForce");
    GdiFlush();
  }
  DeleteDC(dc);
  const auto* pixels = static_cast<const uint32_t*>(bits);
  auto at = [&](int x, int y) { return pixels[y * 40 + x]; };  // 0x00RRGGBB
  const uint32_t edge = at(4 + 16, 4 + 3);  // inside the round base, above the glyph
  const int red = (edge >> 16) & 0xFF, green = (edge >> 8) & 0xFF, blue = edge & 0xFF;
  EXPECT_GT(blue, 150) << std::hex << edge;
  EXPECT_LT(red, 100) << std::hex << edge;
  EXPECT_LT(green, 150) << std::hex << edge;
  EXPECT_EQ(at(1, 1), 0x00FFFFFFu);  // nothing drawn outside the icon
}

}  // namespace
}  // namespace vx::ui
#endif
