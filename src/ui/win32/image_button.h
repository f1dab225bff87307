// TImageButton: a picture button with a centred white caption, a hover
// picture and an optional pulsing background. A real child window of its
// own class: it answers WM_GETTEXT (its caption) and BM_CLICK, and tells
// its parent of a click with WM_COMMAND / BN_CLICKED.
#pragma once

#include <windows.h>

#include <string_view>

namespace vx::ui {

inline constexpr wchar_t kImageButtonClass[] = L"TImageButton";

bool RegisterImageButtonClass();

// Default size 75 x 25 until a picture is set.
HWND CreateImageButton(HWND parent, std::string_view name, int id, int x, int y, std::string_view caption = {});

// The picture shown while the mouse is over the enabled button; the
// button takes its size and keeps its right edge.
void SetImageActiveResID(HWND button, std::string_view picture);
// The picture shown otherwise; empty: the active one.
void SetImageInactiveResID(HWND button, std::string_view picture);
void SetButtonCaption(HWND button, std::string_view caption);
void SetButtonFont(HWND button, int points, bool bold);
void SetButtonMargins(HWND button, int left, int right);
// Pulsing background between two colours in `steps` steps, 100 ms apart;
// fewer than 2 steps: no pulse.
void SetAnimation(HWND button, bool on, COLORREF from = RGB(255, 255, 255), COLORREF to = RGB(200, 200, 200),
                  int steps = 30);
bool IsHovered(HWND button);
// The pulse table entry the background shows now (0 without a pulse).
int PulseEntry(HWND button);

}  // namespace vx::ui
