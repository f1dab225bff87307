/*
 * One tooltip window serves every hinted control of the owner. Set records each change in the
 * HintTable first and touches the tooltip only when the table reports an add, update or removal;
 * each control is a tool keyed by its own handle. FitLabel shortens a label's text to a pixel
 * width and hints the full text when it had to shorten it.
 */
#include "ui/win32/hints.h"

#include <commctrl.h>

#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"

namespace vx::ui {

HintSet::HintSet(HWND owner) : owner_(owner) {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0,
                             0, 0, 0, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Long texts (a computer model, a driver name) wrap instead of running
  // off the screen.
  if (tooltip_) SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);
}

HintSet::~HintSet() {
  if (tooltip_) DestroyWindow(tooltip_);
}

void HintSet::Set(HWND control, const std::string& text) {
  const HintChange change = table_.Set(reinterpret_cast<uintptr_t>(control), text);
  // The table is updated even without a tooltip window, so Get still returns the text; an
  // unchanged text sends nothing to the tooltip.
  if (!tooltip_ || change == HintChange::kNone) return;
  std::wstring wide = Wide(text);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  // The tooltip copies the text during each SendMessageW below, and wide lives until the end of
  // this call.
  ti.lpszText = wide.data();
  // A label that lets the mouse through to its page never sees it: its
  // hint is the page's, over the label's rectangle.
  RECT r{};
  GetClientRect(control, &r);
  const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  POINT screen = centre;
  ClientToScreen(control, &screen);
  // A control that answers HTTRANSPARENT at its centre never gets the mouse, so its tool is put on
  // the parent with the control's client rectangle mapped into the parent's coordinates.
  const bool see_through =
      SendMessageW(control, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTTRANSPARENT &&
      GetParent(control);
  if (see_through) {
    ti.hwnd = GetParent(control);
    ti.uFlags = TTF_SUBCLASS;
    MapWindowPoints(control, ti.hwnd, reinterpret_cast<POINT*>(&r), 2);
    ti.rect = r;
  } else {
    ti.hwnd = owner_;
    // TTF_IDISHWND makes uId the control handle, and TTF_SUBCLASS lets the tooltip watch that
    // control's mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  }
  switch (change) {
    case HintChange::kAdd:
      SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      break;
    case HintChange::kUpdate:
      SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
      break;
    // Removal finds the tool by the same hwnd and uId it was added with.
    case HintChange::kRemove:
      SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      break;
    case HintChange::kNone:
      break;
  }
}

void HintSet::FitLabel(HWND label, const std::string& text, int width) {
  FittedLabel fitted =
      FitLabelWithHint(text, width, [&](std::string_view t) { return TextWidth(label, t); });
  SetText(label, fitted.shown);
  Set(label, fitted.hint);
}

}  // namespace vx::ui
