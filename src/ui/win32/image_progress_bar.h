// TImageProgressBar: a flat drawn progress bar with a centred caption, a
// real child window of its own class (WM_GETTEXT gives the caption).
#pragma once

#include <windows.h>

#include <string_view>

namespace vx::ui {

inline constexpr wchar_t kProgressBarClass[] = L"TImageProgressBar";
inline constexpr COLORREF kNoColour = 0x1FFFFFFF;  // no border

bool RegisterProgressBarClass();

struct ProgressColours {
  COLORREF background = RGB(255, 255, 255);
  COLORREF fill = RGB(254, 97, 0);
  COLORREF border = kNoColour;
};

HWND CreateImageProgressBar(HWND parent, std::string_view name, const RECT& rect, const ProgressColours& colours = {});
void SetProgressMax(HWND bar, int max);
void SetProgressPosition(HWND bar, int position);
void SetProgressCaption(HWND bar, std::string_view caption);
void ResetProgress(HWND bar);
// The drawn fill width (-1 before any fill), and how often it was drawn.
int ProgressFill(HWND bar);
int ProgressRedraws(HWND bar);

}  // namespace vx::ui
