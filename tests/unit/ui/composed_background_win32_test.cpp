// A page's composed background under pictures that come, go, move and
// change (Windows build only; under Wine it needs a display, see
// unit.ui.windows). What a label gets behind it must be what the page and
// its pictures show at that moment, the same as the sibling walk gives on
// a window that keeps no composition.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/test_window.h"
#include "ui/win32/composed_background.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"
#include "ui/win32/pictures.h"

namespace vx::ui {
namespace {

constexpr COLORREF kPage = RGB(10, 20, 30);
constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);

LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PRINTCLIENT) {
    RECT rc;
    GetClientRect(w, &rc);
    FillRectColour(reinterpret_cast<HDC>(wp), rc, kPage);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

HBITMAP Solid(COLORREF colour, int size) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old = SelectObject(dc, bitmap);
  FillRectColour(dc, RECT{0, 0, size, size}, colour);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

class ComposedBackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartPictures();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VxComposeHost";
    RegisterClassExW(&wc);
    ASSERT_TRUE(RegisterControlClasses());
    host_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"VxComposeHost", L"host", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 640,
                            240, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!host_) {
      if (test::WindowsRequired()) FAIL() << "no window could be created";
      GTEST_SKIP() << "this system cannot create windows (no display)";
    }
    // The sibling walk counts only pictures that are visible on screen.
    ShowWindow(host_, SW_SHOWNOACTIVATE);
  }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
    StopPictures();
  }
  // What lies behind the control at (x, y) of its client area.
  static COLORREF Behind(HWND control, int x, int y, bool* composed = nullptr) {
    HDC screen = GetDC(nullptr);
    BufferDc buffer(screen, 100, 100);
    ReleaseDC(nullptr, screen);
    FillRectColour(buffer.dc(), RECT{0, 0, 100, 100}, RGB(1, 2, 3));
    bool copied = PaintBackgroundFor(control, buffer.dc());
    if (composed) *composed = copied;
    return GetPixel(buffer.dc(), x, y);
  }
  HWND host_ = nullptr;
};

// The same steps on a panel (composed) and on the host window (which
// keeps no composition: the sibling walk), each step checked at two
// points of a label covering the area the picture moves in.
TEST_F(ComposedBackgroundTest, FollowsPicturesAsTheyComeMoveChangeAndGo) {
  HWND panel = CreatePanel(host_, "Page", RECT{320, 0, 640, 240}, "", kPage);
  ASSERT_TRUE(panel);
  for (HWND page : {panel, host_}) {
    const bool composes = page == panel;
    SCOPED_TRACE(composes ? "panel (composed)" : "plain window (sibling walk)");
    HWND label = CreateLabel(page, "Label", 0, RECT{0, 0, 100, 100}, "");
    HWND image = CreatePicture(page, "Image", 0, 10, 10, "", 40, 40);
    ASSERT_TRUE(label && image);
    // Below the label, as a page's pictures usually are.
    SetWindowPos(image, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetPictureBitmap(image, Solid(kRed, 40));
    struct Step {
      const char* what;
      std::function<void()> act;
      COLORREF inner, outer;  // at (20, 20) and (80, 80)
    };
    Step steps[] = {
        {"shown at (10, 10)", [] {}, kRed, kPage},
        {"moved to (60, 60)",
         [&] { SetWindowPos(image, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }, kPage,
         kRed},
        {"hidden", [&] { ShowWindow(image, SW_HIDE); }, kPage, kPage},
        {"a new bitmap, shown again",
         [&] {
           SetPictureBitmap(image, Solid(kBlue, 40));
           ShowWindow(image, SW_SHOWNA);
         },
         kPage, kBlue},
        {"stretched over the label",
         [&] { SetWindowPos(image, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE); }, kBlue, kBlue},
        {"destroyed", [&] { DestroyWindow(image); }, kPage, kPage},
        {"another made",
         [&] {
           image = CreatePicture(page, "Image2", 0, 0, 0, "", 40, 40);
           SetPictureBitmap(image, Solid(kRed, 40));
         },
         kRed, kPage},
        {"the page resized",
         [&] { SetWindowPos(page, nullptr, 0, 0, 300, 220, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); }, kRed,
         kPage},
    };
    for (Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act();
      bool composed = false;
      EXPECT_EQ(Behind(label, 20, 20, &composed), step.inner);
      EXPECT_EQ(Behind(label, 80, 80), step.outer);
      EXPECT_EQ(composed, composes);
    }
    DestroyWindow(image);
    DestroyWindow(label);
  }
}

// A picture on a composing page takes itself from the composition too;
// a hidden page frees its bitmap and makes it again when shown.
TEST_F(ComposedBackgroundTest, APictureIsPartOfItsPagesCompositionAndAHiddenPageStartsAgain) {
  HWND panel = CreatePanel(host_, "Page", RECT{0, 0, 300, 200}, "", kPage);
  HWND image = CreatePicture(panel, "Image", 0, 30, 30, "", 40, 40);
  ASSERT_TRUE(panel && image);
  SetPictureBitmap(image, Solid(kRed, 40));
  bool composed = false;
  EXPECT_EQ(Behind(image, 5, 5, &composed), kRed);
  EXPECT_TRUE(composed);
  ShowWindow(panel, SW_HIDE);
  SetPictureBitmap(image, Solid(kBlue, 40));
  ShowWindow(panel, SW_SHOWNA);
  EXPECT_EQ(Behind(image, 5, 5), kBlue);
}

}  // namespace
}  // namespace vx::ui
#endif
