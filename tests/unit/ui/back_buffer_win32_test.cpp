// The reused back buffers of the own controls' painting (Windows build
// only; under Wine they need a display, see unit.ui.windows): each starts
// black at its size, a nested one never shares pixels with the one around
// it, and what a paint left in the DC's state does not reach the next.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "support/test_window.h"
#include "ui/win32/gdi.h"

namespace vx::ui {
namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);

class BackBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = GetDC(nullptr);
    if (!screen_) {
      if (test::WindowsRequired()) FAIL() << "no screen DC";
      GTEST_SKIP() << "this system has no screen to draw for (no display)";
    }
  }
  void TearDown() override {
    if (screen_) ReleaseDC(nullptr, screen_);
  }
  HDC screen_ = nullptr;
};

TEST_F(BackBufferTest, EachBufferStartsBlackNestedOnesAreApartAndStateDoesNotCarryOver) {
  {
    BufferDc outer(screen_, 10, 10);
    FillRectColour(outer.dc(), RECT{0, 0, 10, 10}, kRed);
    SetViewportOrgEx(outer.dc(), 5, 5, nullptr);
    {
      BufferDc inner(screen_, 40, 30);  // larger than any before
      EXPECT_EQ(GetPixel(inner.dc(), 5, 5), kBlack);
      EXPECT_EQ(GetPixel(inner.dc(), 39, 29), kBlack);
      FillRectColour(inner.dc(), RECT{0, 0, 40, 30}, kBlue);
    }
    // The outer buffer kept its pixels and its own state.
    POINT origin{};
    GetViewportOrgEx(outer.dc(), &origin);
    EXPECT_EQ(origin.x, 5);
    SetViewportOrgEx(outer.dc(), 0, 0, nullptr);
    EXPECT_EQ(GetPixel(outer.dc(), 9, 9), kRed);
  }
  // Reused: black again, at the origin, over the whole of a larger size.
  BufferDc again(screen_, 60, 50);
  POINT origin{1, 1};
  GetViewportOrgEx(again.dc(), &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  for (POINT p : {POINT{0, 0}, POINT{9, 9}, POINT{39, 29}, POINT{59, 49}}) {
    EXPECT_EQ(GetPixel(again.dc(), p.x, p.y), kBlack) << p.x << "," << p.y;
  }
  // Copies only its own size.
  BufferDc target(screen_, 80, 80);
  FillRectColour(again.dc(), RECT{0, 0, 60, 50}, kBlue);
  again.CopyTo(target.dc(), 10, 10);
  EXPECT_EQ(GetPixel(target.dc(), 10, 10), kBlue);
  EXPECT_EQ(GetPixel(target.dc(), 69, 59), kBlue);
  EXPECT_EQ(GetPixel(target.dc(), 70, 60), kBlack);
}

}  // namespace
}  // namespace vx::ui
#endif
