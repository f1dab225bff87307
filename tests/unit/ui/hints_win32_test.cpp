// The window's hints as a real tooltip (Windows build; under Wine on a
// display, see unit.ui.windows): added, changed in place and removed with
// the texts, and a shortened label hinting its full text.
#ifdef _WIN32
#include <windows.h>
// After windows.h: it relies on its declarations.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "support/test_window.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"
#include "ui/win32/hints.h"

namespace vx::ui {
namespace {

class OwnControlsHintsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterControlClasses());
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600,
                            400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!host_) {
      if (test::WindowsRequired()) FAIL() << "no window could be created";
      GTEST_SKIP() << "this system cannot create windows (no display)";
    }
  }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
  }
  int Tools(const HintSet& hints) {
    return static_cast<int>(SendMessageW(hints.tooltip(), TTM_GETTOOLCOUNT, 0, 0));
  }
  // What the tooltip holds for the control.
  std::string TipText(const HintSet& hints, HWND control) {
    wchar_t text[512] = {};
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = host_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = text;
    SendMessageW(hints.tooltip(), TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&ti));
    return Narrow(text);
  }
  HWND host_ = nullptr;
};

TEST_F(OwnControlsHintsTest, TheTooltipFollowsTheTexts) {
  HintSet hints(host_);
  ASSERT_TRUE(hints.tooltip());
  HWND about = CreateLabel(host_, "TopButton1", 11, RECT{0, 0, 30, 30}, "", LabelStyle{});
  HWND close = CreateLabel(host_, "TopButton3", 13, RECT{40, 0, 70, 30}, "", LabelStyle{});
  hints.Set(about, "About");
  hints.Set(close, "Close");
  hints.Set(about, "About");  // unchanged: still one tool for it
  EXPECT_EQ(Tools(hints), 2);
  EXPECT_EQ(TipText(hints, about), "About");
  hints.Set(about,
            "\xC3\x9C"
            "ber");  // "Über"
  EXPECT_EQ(Tools(hints), 2);
  EXPECT_EQ(TipText(hints, about),
            "\xC3\x9C"
            "ber");
  hints.Set(close, "");
  EXPECT_EQ(Tools(hints), 1);
  EXPECT_EQ(hints.Get(close), "");
}

TEST_F(OwnControlsHintsTest, AShortenedLabelHintsItsFullTextUntilItFitsAgain) {
  HintSet hints(host_);
  HWND model = CreateLabel(host_, "Panel1Label4b", 0, RECT{0, 40, 400, 60}, "", LabelStyle{});
  const std::string text = "Micro-Star International Co., Ltd. - B450 TOMAHAWK MAX (MS-7C02)";
  hints.FitLabel(model, text, 145);
  const std::string shown = GetText(model);
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_EQ(text.rfind(shown.substr(0, shown.size() - 3), 0), 0u);
  EXPECT_EQ(TipText(hints, model), text);
  hints.FitLabel(model, "LENOVO", 145);
  EXPECT_EQ(GetText(model), "LENOVO");
  EXPECT_EQ(Tools(hints), 0);
}

}  // namespace
}  // namespace vx::ui

#endif  // _WIN32
