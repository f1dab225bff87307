// The own controls and dialogs as real windows (Windows build only; under
// Wine they need a display, see unit.ui.windows).
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "support/test_window.h"
#include "ui/win32/controls.h"
#include "ui/win32/form_parent.h"
#include "ui/win32/gdi.h"
#include "ui/win32/image_button.h"
#include "ui/win32/image_progress_bar.h"
#include "ui/win32/pictures.h"

namespace vx::ui {
namespace {

// Counts BN_CLICKED notifications per control ID. It is a function-local static because the plain
// window procedure has no other place to record them. SetUp clears it so each test counts from
// zero.
std::map<int, int>& Clicks() {
  static std::map<int, int> clicks;
  return clicks;
}

// Answering WM_PRINTCLIENT with 0 means the host paints nothing into a buffer that a control asks
// it to fill.
LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) ++Clicks()[LOWORD(wp)];
  if (msg == WM_PRINTCLIENT) return 0;
  return DefWindowProcW(w, msg, wp, lp);
}

class OwnControlsTest : public ::testing::Test {
 protected:
  // RegisterClassExW fails once the class already exists from an earlier test, so its result is
  // deliberately not asserted. The control registrations are asserted instead.
  void SetUp() override {
    Clicks().clear();
    StartPictures();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VxTestHost";
    RegisterClassExW(&wc);
    ASSERT_TRUE(RegisterControlClasses() && RegisterImageButtonClass() && RegisterProgressBarClass() &&
                RegisterDialogClasses());
    host_ = CreateWindowExW(0, L"VxTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 400, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    // With no display the test is skipped, unless the environment demands windows, in which case
    // it fails.
    if (!host_) {
      if (test::WindowsRequired()) FAIL() << "no window could be created";
      GTEST_SKIP() << "this system cannot create windows (no display)";
    }
  }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
    StopPictures();
  }
  // Converts the screen rectangle into the parent's client coordinates by mapping the RECT as two
  // POINTs. This lets the tests compare left and right edges as the parent lays them out.
  static RECT RectIn(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  HWND host_ = nullptr;
};

// Setting a picture resizes the button to that picture's size. A narrower picture moves the left
// edge right by the difference: 152 to 99 moves it 53. An unknown picture name leaves both picture
// and size unchanged.
TEST_F(OwnControlsTest, ImageButtonTakesItsPictureKeepsItsRightEdgeAndAnswersLikeAButton) {
  HWND b = CreateImageButton(host_, "Panel5AButton3", 7, 100, 50, "Apply");
  ASSERT_TRUE(b);
  EXPECT_EQ(FindControl(host_, "Panel5AButton3"), b);
  EXPECT_EQ(ControlName(b), "Panel5AButton3");
  EXPECT_EQ(GetText(b), "Apply");
  SetImageActiveResID(b, "ButtonOkay152x29");
  RECT r = RectIn(b);
  EXPECT_EQ(r.right - r.left, 152);
  EXPECT_EQ(r.bottom - r.top, 29);
  int right = r.right;
  SetImageActiveResID(b, "ButtonOkay99x29");  // 53 narrower: 53 to the right
  r = RectIn(b);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.right - r.left, 99);
  SetImageActiveResID(b, "NoSuchPicture");  // logged; the picture and size stay
  EXPECT_EQ(RectIn(b).right - RectIn(b).left, 99);

  // BM_CLICK on an enabled button reaches the host as one BN_CLICKED carrying ID 7.
  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_EQ(Clicks()[7], 1);
  SendMessageW(b, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(IsHovered(b));
  // Disabling clears the hover state. After that, hover, BM_CLICK and real button presses all
  // leave the count at 1.
  EnableWindow(b, FALSE);
  EXPECT_FALSE(IsHovered(b));
  SendMessageW(b, WM_MOUSELEAVE, 0, 0);
  SendMessageW(b, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  SendMessageW(b, BM_CLICK, 0, 0);
  SendMessageW(b, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Clicks()[7], 1);  // a disabled button ignores clicks
}

// WM_TIMER with ID 1 advances the pulse one entry. Hovering freezes it. With 3 entries the pulse
// goes 0, 1, 2 and then bounces back to 1. Turning the animation off resets it to 0, and a
// one-entry table never moves.
TEST_F(OwnControlsTest, PulseStepsOnItsTimerAndHoldsWhileTheMouseIsOver) {
  HWND b = CreateImageButton(host_, "btnFixAll", 8, 10, 10, "Download selected");
  ASSERT_TRUE(b);
  auto tick = [&] { SendMessageW(b, WM_TIMER, 1, 0); };
  SetAnimation(b, true, RGB(255, 255, 255), RGB(200, 200, 200), 3);
  EXPECT_EQ(PulseEntry(b), 0);
  tick();
  EXPECT_EQ(PulseEntry(b), 1);
  SendMessageW(b, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  tick();
  tick();
  EXPECT_EQ(PulseEntry(b), 1);  // held while the mouse is over the button
  SendMessageW(b, WM_MOUSELEAVE, 0, 0);
  tick();
  EXPECT_EQ(PulseEntry(b), 2);
  tick();
  EXPECT_EQ(PulseEntry(b), 1);  // bounced at the last entry
  SetAnimation(b, false);
  EXPECT_EQ(PulseEntry(b), 0);
  SetAnimation(b, true, RGB(255, 255, 255), RGB(200, 200, 200), 1);  // fewer than two steps: no pulse
  tick();
  EXPECT_EQ(PulseEntry(b), 0);
}

// Only a label styled clickable turns BM_CLICK into BN_CLICKED for its parent. A plain label
// swallows the click.
TEST_F(OwnControlsTest, LabelsClickOnlyWhenClickable) {
  LabelStyle tab;
  tab.clickable = true;
  HWND clickable = CreateLabel(host_, "TabLabel2", 21, RECT{0, 0, 120, 30}, "Backup drivers", tab);
  HWND plain = CreateLabel(host_, "Panel1Label1", 22, RECT{0, 40, 120, 70}, "Welcome");
  SendMessageW(clickable, BM_CLICK, 0, 0);
  SendMessageW(plain, BM_CLICK, 0, 0);
  EXPECT_EQ(Clicks()[21], 1);
  EXPECT_EQ(Clicks()[22], 0);
  EXPECT_EQ(GetText(clickable), "Backup drivers");
}

// The bar's width and max are both 200, so the fill equals the position in pixels. The redraw
// counter rises only when the fill changes: setting 50 with no max draws nothing, setting max to
// 200 draws once, repeating 51 does not draw again, and a reset to 0 counts one draw.
TEST_F(OwnControlsTest, ProgressBarRedrawsOnlyWhenTheFillChanges) {
  HWND bar = CreateImageProgressBar(host_, "ProgressBar1", RECT{0, 0, 200, 20});
  ASSERT_TRUE(bar);
  SetProgressPosition(bar, 50);  // no maximum yet: no fill
  EXPECT_EQ(ProgressRedraws(bar), 0);
  SetProgressMax(bar, 200);
  EXPECT_EQ(ProgressFill(bar), 50);
  EXPECT_EQ(ProgressRedraws(bar), 1);
  SetProgressPosition(bar, 50);
  SetProgressPosition(bar, 51);  // 51 pixels: drawn
  SetProgressPosition(bar, 51);
  EXPECT_EQ(ProgressRedraws(bar), 2);
  ResetProgress(bar);
  EXPECT_EQ(ProgressFill(bar), 0);
  EXPECT_EQ(ProgressRedraws(bar), 3);
  SetProgressCaption(bar, "Queued");
  EXPECT_EQ(GetText(bar), "Queued");
}

// Escape gives each dialog its default answer: YesNo answers 2, OkCancel 1, Information 0.
// RestoreWarning records 2 but stays open. The YesNo dialog is then shown again to check that
// btnYes answers 1.
TEST_F(OwnControlsTest, EscAnswersEachQuestionWithItsDefault) {
  struct Case {
    DialogId id;
    int answer;
    bool closes;
  } cases[] = {{DialogId::kYesNo, 2, true},
               {DialogId::kOkCancel, 1, true},
               {DialogId::kInformation, 0, true},
               {DialogId::kRestoreWarning, 2, false}};
  for (const auto& c : cases) {
    FormDialog d(c.id, host_);
    d.SetText("Sure?");
    d.ShowModeless();
    ASSERT_TRUE(d.Showing());
    SendMessageW(d.window(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(d.Showing(), !c.closes) << DialogSpecOf(c.id).class_name;
    EXPECT_EQ(d.Answer(), c.answer) << DialogSpecOf(c.id).class_name;
    HWND yes = FindControl(d.window(), "btnYes");
    if (c.id == DialogId::kYesNo) {
      d.ShowModeless();
      SendMessageW(yes, BM_CLICK, 0, 0);
      EXPECT_EQ(d.Answer(), 1);
    }
  }
}

// While the information dialog is up, QuestionVisible is true. ShowFormQuestion then returns 0 at
// once without showing yes_no. Closing the information dialog clears the flag.
TEST_F(OwnControlsTest, AQuestionIsRefusedWhileTheInformationDialogShows) {
  Dialogs dialogs(host_);
  dialogs.information().SetText("First");
  dialogs.information().ShowModeless();
  EXPECT_TRUE(dialogs.QuestionVisible());
  EXPECT_EQ(ShowFormQuestion(dialogs, false, "Second", kQuestionYesNo), 0);
  EXPECT_FALSE(dialogs.yes_no().Showing());
  dialogs.information().Close(0);
  EXPECT_FALSE(dialogs.QuestionVisible());
}

}  // namespace
}  // namespace vx::ui
#endif  // _WIN32
