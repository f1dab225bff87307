/*
 * Defines an owner-drawn button window class. Each window owns a ButtonState that
 * CreateImageButton allocates and passes at creation; WM_NCCREATE stores it in GWLP_USERDATA and
 * WM_NCDESTROY deletes it. Paint draws into a BufferDc: first a pulse colour or the parent's
 * background, then a picture, then the caption centred between the margins. A press captures the
 * mouse, and a release inside the button sends WM_COMMAND with BN_CLICKED to the parent. The
 * setters change the state and invalidate, and a timer steps the pulse.
 */
#include "ui/win32/image_button.h"

#include <memory>
#include <string>
#include <vector>

#include "ui/model/control_math.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"
#include "ui/win32/pictures.h"

namespace vx::ui {

namespace {

constexpr UINT_PTR kPulseTimer = 1;

// Picture names for the hover (active) and resting (inactive) looks, the caption font and side
// margins, the mouse state, and the pulse colour table with its position.
struct ButtonState {
  std::string active, inactive;
  int points = 10;
  bool bold = false;
  int margin_left = 0, margin_right = 0;
  bool hover = false;
  bool pressed = false;
  bool animation = false;
  std::vector<uint32_t> pulse;
  PulseState pulse_state;
};

// Null before WM_NCCREATE and after WM_NCDESTROY.
ButtonState* StateOf(HWND w) { return reinterpret_cast<ButtonState*>(GetWindowLongPtrW(w, GWLP_USERDATA)); }

void Paint(HWND window, HDC target) {
  ButtonState* s = StateOf(window);
  RECT rc;
  GetClientRect(window, &rc);
  BufferDc buffer(target, rc.right, rc.bottom);
  HDC dc = buffer.dc();
  if (s->animation && !s->pulse.empty()) {
    // Entries are 0x00BBGGRR: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    uint32_t c = s->pulse[static_cast<size_t>(s->pulse_state.index)];
    FillRectColour(dc, rc, RGB(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  } else {
    PaintBackgroundFor(window, dc);
  }
  bool enabled = IsWindowEnabled(window);
  // A hovered, enabled button shows active; otherwise inactive is shown, or active when inactive
  // is empty.
  const std::string& name = (s->hover && enabled) ? s->active : (s->inactive.empty() ? s->active : s->inactive);
  if (const Picture* p = name.empty() ? nullptr : FindPicture(name)) {
    // The picture is centred: a 152x29 picture on a 152x29 button lands at 0,0.
    DrawPicture(dc, *p, (rc.right - p->width) / 2, (rc.bottom - p->height) / 2);
  }
  // One extra character for the terminator; the string is then cut to the count actually copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  if (!text.empty()) {
    auto margins = ButtonCaptionMargins(rc.right, s->margin_left, s->margin_right);
    RECT tr{margins.left, 0, rc.right - margins.right, rc.bottom};
    SelectIn font(dc, UiFont(s->points, s->bold));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? RGB(255, 255, 255) : RGB(225, 225, 225));
    RECT measure = tr;
    // DT_CALCRECT only measures the wrapped height; with a client height of 29 and text 19 high,
    // the top becomes 5.
    DrawTextW(dc, text.c_str(), -1, &measure, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    tr.top = (rc.bottom - (measure.bottom - measure.top)) / 2;
    DrawTextW(dc, text.c_str(), -1, &tr, DT_CENTER | DT_WORDBREAK);
  }
  buffer.CopyTo(target);
}

void Click(HWND window) {
  // A disabled button sends nothing, whether it is clicked or sent BM_CLICK.
  if (!IsWindowEnabled(window)) return;
  SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
               reinterpret_cast<LPARAM>(window));
}

LRESULT CALLBACK ButtonProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  ButtonState* s = StateOf(window);
  switch (msg) {
    case WM_NCCREATE:
      // Stored before any later message can read it; lpCreateParams is the state handed to
      // CreateWindowExW.
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
      break;
    case WM_NCDESTROY: {
      // The state is deleted when this block ends, after the window no longer points at it.
      std::unique_ptr<ButtonState> owned(s);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      ForgetControlName(window);
      break;
    }
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing first would only flicker.
      return 1;
    case WM_PAINT: {
      PaintScope paint(window);
      Paint(window, paint.dc());
      return 0;
    }
    case WM_SETTEXT:
    case WM_ENABLE: {
      // Default handling runs first so the repaint sees the new text or enabled state.
      LRESULT r = DefWindowProcW(window, msg, wp, lp);
      if (msg == WM_ENABLE && !wp && s) s->hover = false;  // a disabled button never shows hover
      InvalidateRect(window, nullptr, FALSE);
      return r;
    }
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IsWindowEnabled(window) ? 32649 : 32512)));
      return TRUE;
    case WM_MOUSEMOVE:
      // Leave tracking is requested once per entry; WM_MOUSELEAVE clears hover, so the next move
      // requests it again.
      if (s && !s->hover) {
        s->hover = true;
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, window, 0};
        TrackMouseEvent(&tme);
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_MOUSELEAVE:
      if (s) {
        s->hover = false;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (s) {
        s->pressed = true;
        // Capture makes the release arrive even when it happens outside the button.
        SetCapture(window);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s && s->pressed) {
        s->pressed = false;
        ReleaseCapture();
        // The short casts keep coordinates to the left of or above the button negative under
        // capture.
        POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        RECT rc;
        GetClientRect(window, &rc);
        // Releasing outside the client area cancels the click.
        if (PtInRect(&rc, pt)) Click(window);
      }
      return 0;
    case BM_CLICK:
      Click(window);
      return 0;
    case WM_TIMER:
      // The pulse pauses while the mouse is over the button.
      if (s && wp == kPulseTimer && !s->hover && !s->pulse.empty()) {
        s->pulse_state = NextPulse(s->pulse_state, static_cast<int>(s->pulse.size()));
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
  }
  return DefWindowProcW(window, msg, wp, lp);
}

}  // namespace

bool RegisterImageButtonClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ButtonProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kImageButtonClass;
  // A class that is already registered counts as success, so calling again is harmless.
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateImageButton(HWND parent, std::string_view name, int id, int x, int y, std::string_view caption) {
  auto state = std::make_unique<ButtonState>();
  // 75 by 25 pixels until a picture is set.
  HWND w = CreateWindowExW(0, kImageButtonClass, Wide(caption).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x,
                           y, 75, 25, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), state.get());
  if (w) {
    // If creation fails, the unique_ptr frees the state instead.
    state.release();  // owned by the window
    SetControlName(w, name);
  }
  return w;
}

void SetImageActiveResID(HWND button, std::string_view picture) {
  ButtonState* s = StateOf(button);
  // Setting the same picture again neither resizes nor repaints.
  if (!s || s->active == picture) return;
  const Picture* p = FindPicture(picture);
  // An unknown picture leaves the name, size and position as they were.
  if (!p) return;  // logged; the old picture stays
  s->active = std::string(picture);
  RECT r;
  GetWindowRect(button, &r);
  // The screen rectangle is mapped into the parent's coordinates for SetWindowPos.
  MapWindowPoints(nullptr, GetParent(button), reinterpret_cast<POINT*>(&r), 2);
  int left = ButtonLeftForPicture(r.left, r.right - r.left, p->width);
  // The button takes the picture's exact size.
  SetWindowPos(button, nullptr, left, r.top, p->width, p->height, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(button, nullptr, FALSE);
}

void SetImageInactiveResID(HWND button, std::string_view picture) {
  if (ButtonState* s = StateOf(button)) {
    // An empty name clears inactive (active is then used); an unknown name is ignored, but the
    // button still repaints.
    if (picture.empty() || FindPicture(picture)) s->inactive = std::string(picture);
    InvalidateRect(button, nullptr, FALSE);
  }
}

void SetButtonCaption(HWND button, std::string_view caption) { SetText(button, caption); }

void SetButtonFont(HWND button, int points, bool bold) {
  if (ButtonState* s = StateOf(button)) {
    s->points = points;
    s->bold = bold;
    InvalidateRect(button, nullptr, FALSE);
  }
}

void SetButtonMargins(HWND button, int left, int right) {
  if (ButtonState* s = StateOf(button)) {
    s->margin_left = left;
    s->margin_right = right;
    InvalidateRect(button, nullptr, FALSE);
  }
}

void SetAnimation(HWND button, bool on, COLORREF from, COLORREF to, int steps) {
  ButtonState* s = StateOf(button);
  if (!s) return;
  // COLORREF is 0x00BBGGRR, the form the table is made in.
  s->pulse = on ? PulseColours(from, to, steps) : std::vector<uint32_t>{};
  s->pulse_state = {};
  // A table that comes back empty leaves the animation off even when on is true.
  s->animation = on && !s->pulse.empty();
  if (s->animation) {
    // The pulse advances every 100 ms.
    SetTimer(button, kPulseTimer, 100, nullptr);
  } else {
    KillTimer(button, kPulseTimer);
  }
  InvalidateRect(button, nullptr, FALSE);
}

bool IsHovered(HWND button) {
  ButtonState* s = StateOf(button);
  return s && s->hover;
}

int PulseEntry(HWND button) {
  ButtonState* s = StateOf(button);
  // Reports 0 whenever no animation is running.
  return s && s->animation ? s->pulse_state.index : 0;
}

}  // namespace vx::ui
