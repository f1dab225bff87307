#include "ui/win32/hints.h"

#include <commctrl.h>

#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"

namespace vx::ui {

HintSet::HintSet(HWND owner) : owner_(owner) {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, owner,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  // Long texts (a computer model, a driver name) wrap instead of running
  // off the screen.
  if (tooltip_) SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);
}

HintSet::~HintSet() {
  if (tooltip_) DestroyWindow(tooltip_);
}

void HintSet::Set(HWND control, const std::string& text) {
  const HintChange change = table_.Set(reinterpret_cast<uintptr_t>(control), text);
  if (!tooltip_ || change == HintChange::kNone) return;
  std::wstring wide = Wide(text);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = owner_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = wide.data();
  switch (change) {
    case HintChange::kAdd:
      SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      break;
    case HintChange::kUpdate:
      SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
      break;
    case HintChange::kRemove:
      SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      break;
    case HintChange::kNone:
      break;
  }
}

void HintSet::FitLabel(HWND label, const std::string& text, int width) {
  FittedLabel fitted = FitLabelWithHint(text, width, [&](std::string_view t) { return TextWidth(label, t); });
  SetText(label, fitted.shown);
  Set(label, fitted.hint);
}

}  // namespace vx::ui
