/*
 * Draws a flat progress bar as a child window of its own class. Its state lives in a heap BarState
 * whose pointer is held in the window's user data from WM_NCCREATE until WM_NCDESTROY frees it.
 * The setters store a new max or position and call Update, which asks ProgressFillWidth for a fill
 * width and invalidates only when that width changed. Paint then draws background, fill, optional
 * border and the window text as a centred caption through an off-screen buffer.
 */
#include "ui/win32/image_progress_bar.h"

#include <memory>

#include "ui/model/control_math.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"

namespace vx::ui {

namespace {

// fill is the width last handed to Paint and stays -1 until the first Update stores one; position
// starts at -1 as well. redraws counts each invalidation Update makes.
struct BarState {
  ProgressColours colours;
  int max = 0;
  int position = -1;
  int fill = -1;
  int redraws = 0;
};

BarState* StateOf(HWND w) { return reinterpret_cast<BarState*>(GetWindowLongPtrW(w, GWLP_USERDATA)); }

// Everything is drawn into a buffer sized to the client area and copied to the target in one step,
// so the bar never shows half drawn.
void Paint(HWND window, HDC target) {
  BarState* s = StateOf(window);
  RECT rc;
  GetClientRect(window, &rc);
  BufferDc buffer(target, rc.right, rc.bottom);
  HDC dc = buffer.dc();
  FillRectColour(dc, rc, s->colours.background);
  if (s->fill > 0) FillRectColour(dc, RECT{0, 0, s->fill, rc.bottom}, s->colours.fill);
  if (s->colours.border != kNoColour) {
    HBRUSH brush = CreateSolidBrush(s->colours.border);
    FrameRect(dc, &rc, brush);
    DeleteObject(brush);
  }
  // The buffer holds the text length plus one for the terminator and is then cut to the count
  // GetWindowTextW actually copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  SelectIn font(dc, UiFont(9));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(70, 70, 70));
  DrawTextW(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  buffer.CopyTo(target);
}

// Redraws only when the fill width changed (or when forced).
void Update(HWND window, bool force) {
  BarState* s = StateOf(window);
  RECT rc;
  GetClientRect(window, &rc);
  int fill = ProgressFillWidth(rc.right, s->position, s->max);
  // A negative width leaves the bar as it is unless forced; a forced update draws it as 0 wide.
  if (fill < 0 && !force) return;
  if (fill == s->fill && !force) return;
  s->fill = fill < 0 ? 0 : fill;
  ++s->redraws;
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK BarProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  BarState* s = StateOf(window);
  switch (msg) {
    case WM_NCCREATE:
      // lpCreateParams is the BarState that CreateImageProgressBar passed to CreateWindowExW.
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
      break;
    case WM_NCDESTROY: {
      // The unique_ptr deletes the state at the end of this case, and the cleared user data makes
      // every later setter see null and return.
      std::unique_ptr<BarState> owned(s);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      ForgetControlName(window);
      break;
    }
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so skipping the erase avoids a flash of the
      // class background.
      return 1;
    case WM_PAINT: {
      PaintScope paint(window);
      Paint(window, paint.dc());
      return 0;
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(window, msg, wp, lp);
      InvalidateRect(window, nullptr, FALSE);
      return r;
    }
    case WM_NCHITTEST:
      // Mouse input passes through to the window underneath in the same thread, so the bar never
      // takes clicks.
      return HTTRANSPARENT;
  }
  return DefWindowProcW(window, msg, wp, lp);
}

}  // namespace

bool RegisterProgressBarClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BarProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kProgressBarClass;
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateImageProgressBar(HWND parent, std::string_view name, const RECT& r, const ProgressColours& colours) {
  auto state = std::make_unique<BarState>();
  state->colours = colours;
  HWND w = CreateWindowExW(0, kProgressBarClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), state.get());
  if (w) {
    state.release();  // owned by the window
    SetControlName(w, name);
  }
  return w;
}

void SetProgressMax(HWND bar, int max) {
  BarState* s = StateOf(bar);
  // A null state or an unchanged value does nothing; Update may still skip the repaint when the
  // width is unchanged.
  if (!s || s->max == max) return;
  s->max = max;
  Update(bar, false);
}

void SetProgressPosition(HWND bar, int position) {
  BarState* s = StateOf(bar);
  if (!s || s->position == position) return;
  s->position = position;
  Update(bar, false);
}

void SetProgressCaption(HWND bar, std::string_view caption) { SetText(bar, caption); }

// Position goes back to -1 and the update is forced, so the bar repaints even when the computed
// width is negative or equal.
void ResetProgress(HWND bar) {
  if (BarState* s = StateOf(bar)) {
    s->position = -1;
    s->fill = 0;
    Update(bar, true);
  }
}

int ProgressFill(HWND bar) {
  BarState* s = StateOf(bar);
  return s ? s->fill : -1;
}

int ProgressRedraws(HWND bar) {
  BarState* s = StateOf(bar);
  return s ? s->redraws : 0;
}

}  // namespace vx::ui
