// The kept background of a page: its own picture (or colour) with the
// pictures (TImage) lying on it, drawn once into a bitmap of the page's
// size. A transparent control on the page copies its part instead of
// asking the page to paint and walking every sibling window, which under
// Wine is a round trip to the window server per sibling and grew with the
// square of a page's controls. Only pages whose own painting never changes
// keep one (panels, the main window, the dialogs); the pictures report
// their changes (shown, hidden, moved, restacked, a new picture), and only
// the changed part is drawn again.
#pragma once

#include <windows.h>

namespace vx::ui {

// The page keeps a composed background from now on (made on first use).
void KeepComposedBackground(HWND page);
// The page goes or is hidden: the bitmap is freed (it is made again when
// the page paints next, if it still keeps one).
void DropComposedBackground(HWND page);
void ForgetComposedBackground(HWND page);
// A picture on the page changed within rect (page client coordinates).
void MarkComposedBackground(HWND page, const RECT& rect);
// Copies the part beneath child (its client area) from its page's kept
// background into dc; false when the page keeps none (the caller paints
// the background itself). The copy includes every picture on the page,
// the child itself if it is one: siblings above it are clipped away.
bool CopyComposedBackground(HWND child, HDC dc);

}  // namespace vx::ui
