/*
 * Implements three custom child window classes (labels, pictures and panels) that share one window
 * procedure, which acts on a per-window ControlState. CreateControl hands a heap state to
 * CreateWindowExW, WM_NCCREATE stores it in GWLP_USERDATA and WM_NCDESTROY deletes it, so the
 * window owns it for its life. Panels keep a composed background, and pictures report each change
 * of place or picture to it so only those parts are redrawn. Labels and pictures paint their
 * background from it, or from the parent and sibling pictures when the parent keeps none. A
 * control may also carry a name, stored as a global atom in a window property, which FindControl
 * searches by.
 */
#include "ui/win32/controls.h"

#include <memory>
#include <vector>

#include "common/logger.h"
#include "ui/win32/composed_background.h"
#include "ui/win32/gdi.h"
#include "ui/win32/pictures.h"

namespace vx::ui {

namespace {

// Window property holding the atom of the control's name.
constexpr wchar_t kNameProperty[] = L"VxName";

enum class Kind { kLabel, kImage, kPanel };

// picture is a name looked up with FindPicture; own_bitmap, when set, takes precedence and is held
// here. colour is a panel's fill; pressed is true only between a button-down and button-up on a
// clickable control.
struct ControlState {
  Kind kind;
  LabelStyle style;
  std::string picture;
  GdiObject<HBITMAP> own_bitmap;
  int own_width = 0, own_height = 0;
  COLORREF colour = RGB(255, 255, 255);
  bool clickable = false;
  bool pressed = false;
  RECT placed{};  // a picture's place in its parent, as last seen
};

// Null before WM_NCCREATE has run and after WM_NCDESTROY, which is why the procedure checks s on
// most messages.
ControlState* StateOf(HWND window) {
  return reinterpret_cast<ControlState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// A picture's place or look changed: the old and the new place are stale
// in its page's composed background.
void PictureChanged(HWND window, ControlState& s) {
  // Both rects are in parent client coordinates; placed starts all zero, so the first call marks
  // an empty rect along with the new place.
  HWND parent = GetParent(window);
  RECT now;
  GetWindowRect(window, &now);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
  MarkComposedBackground(parent, s.placed);
  MarkComposedBackground(parent, now);
  s.placed = now;
}

// Sends BN_CLICKED as a button would, so parents handle these controls by control id like buttons.
void NotifyClick(HWND window) {
  HWND parent = GetParent(window);
  int id = GetDlgCtrlID(window);
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(window));
}

void PaintPictureOf(HWND window, HDC dc, const ControlState& s) {
  RECT rc;
  GetClientRect(window, &rc);
  // A bitmap set by SetPictureBitmap wins over the named picture and is stretched from its full
  // size onto the client area.
  if (s.own_bitmap) {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, s.own_bitmap.get());
    StretchBlt(dc, 0, 0, rc.right, rc.bottom, src, 0, 0, s.own_width, s.own_height, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    return;
  }
  if (const Picture* p = FindPicture(s.picture)) DrawPictureStretched(dc, *p, rc);
}

void PaintControl(HWND window, HDC target) {
  ControlState* s = StateOf(window);
  RECT rc;
  GetClientRect(window, &rc);
  // Everything is drawn into an off-screen buffer and copied once; together with WM_ERASEBKGND
  // returning 1 this keeps the control from flickering.
  BufferDc buffer(target, rc.right, rc.bottom);
  HDC dc = buffer.dc();
  if (s->kind == Kind::kPanel) {
    FillRectColour(dc, rc, s->colour);
    if (!s->picture.empty()) {
      if (const Picture* p = FindPicture(s->picture)) DrawPicture(dc, *p, 0, 0);
    }
  } else {
    // A page's composed background holds this picture too.
    const bool composed = PaintBackgroundFor(window, dc);
    if (s->kind == Kind::kImage) {
      if (!composed) PaintPictureOf(window, dc, *s);
    } else {
      // Length plus one for the terminating null; the string is then cut to the count
      // GetWindowTextW actually copied.
      std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
      text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
      SelectIn font(dc, UiFont(s->style.points, s->style.bold));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, IsWindowEnabled(window) ? s->style.colour : RGB(160, 160, 160));
      RECT tr = rc;
      UINT format = s->style.format;
      if (format & DT_VCENTER) {
        // DrawText centres vertically only single lines: measure first.
        RECT measure = rc;
        DrawTextW(dc, text.c_str(), -1, &measure, (format & ~DT_VCENTER) | DT_CALCRECT);
        // Example: a 40-pixel client and 16-pixel text give top = 12; two wrapped lines measuring
        // 32 give 4.
        tr.top = (rc.bottom - (measure.bottom - measure.top)) / 2;
        format &= ~DT_VCENTER;
      }
      DrawTextW(dc, text.c_str(), -1, &tr, format);
    }
  }
  buffer.CopyTo(target);
}

LRESULT CALLBACK ControlProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  ControlState* s = StateOf(window);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      // The state is handed over by the creator through lpCreateParams and
      // owned by the window until WM_NCDESTROY.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      break;
    }
    case WM_NCDESTROY: {
      ForgetComposedBackground(window);
      std::unique_ptr<ControlState> owned(s);
      // Clearing the slot keeps any later message from reaching the state, which is deleted when
      // owned leaves this case.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      ForgetControlName(window);
      break;
    }
    case WM_CREATE:
    case WM_WINDOWPOSCHANGED:
      // Made, shown, hidden, moved, sized or restacked: where the picture
      // was and where it is now are stale in its page's composed background.
      if (s && s->kind == Kind::kImage) PictureChanged(window, *s);
      break;
    case WM_DESTROY:
      // Only the old place is marked, since a destroyed picture has no new one; the parent still
      // exists during a child's WM_DESTROY.
      if (s && s->kind == Kind::kImage) MarkComposedBackground(GetParent(window), s->placed);
      break;
    case WM_SHOWWINDOW:
      // wp false means the panel is being hidden: its bitmap is freed and made again on the next
      // copy after it shows.
      if (s && s->kind == Kind::kPanel && !wp) DropComposedBackground(window);
      break;
    case WM_ERASEBKGND:
      // The whole client is painted in WM_PAINT, so erasing is skipped.
      return 1;
    case WM_PAINT: {
      PaintScope paint(window);
      PaintControl(window, paint.dc());
      return 0;
    }
    // Serves the composed background and PaintBackgroundFor: a panel prints its colour and
    // picture, a picture prints itself, and a label prints nothing.
    case WM_PRINTCLIENT: {
      if (!s) break;
      RECT rc;
      GetClientRect(window, &rc);
      auto dc = reinterpret_cast<HDC>(wp);
      if (s->kind == Kind::kPanel) {
        FillRectColour(dc, rc, s->colour);
        if (const Picture* p = s->picture.empty() ? nullptr : FindPicture(s->picture)) DrawPicture(dc, *p, 0, 0);
      } else if (s->kind == Kind::kImage) {
        PaintPictureOf(window, dc, *s);
      }
      return 0;
    }
    case WM_SETTEXT: {
      // The default handler stores the text; a repaint is then queued so the label shows it.
      LRESULT r = DefWindowProcW(window, msg, wp, lp);
      InvalidateRect(window, nullptr, FALSE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_NCHITTEST:
      // Non-clickable labels and pictures let the mouse fall through to whatever lies beneath;
      // panels and clickable controls take it.
      if (s && s->kind != Kind::kPanel && !s->clickable) return HTTRANSPARENT;
      break;
    case WM_SETCURSOR:
      if (s && s->clickable && IsWindowEnabled(window)) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (s && s->clickable) {
        s->pressed = true;
        // Capture makes the button-up arrive here even when the pointer was released outside the
        // control.
        SetCapture(window);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s && s->pressed) {
        s->pressed = false;
        ReleaseCapture();
        // Coordinates are signed 16-bit; the short casts keep negative values when the pointer is
        // left of or above the control under capture.
        POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        RECT rc;
        GetClientRect(window, &rc);
        // A release outside the client area, or on a disabled control, cancels the click.
        if (PtInRect(&rc, pt) && IsWindowEnabled(window)) NotifyClick(window);
      }
      return 0;
    case BM_CLICK:
      // A click sent by code goes through the same clickable and enabled checks as the mouse.
      if (s && s->clickable && IsWindowEnabled(window)) NotifyClick(window);
      return 0;
    case WM_COMMAND:
      // A page passes its controls' clicks to the window that acts on them.
      if (s && s->kind == Kind::kPanel) return SendMessageW(GetParent(window), msg, wp, lp);
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // Static and button children of a panel draw on its colour with a transparent text
      // background; DC_BRUSH is a stock object, so nothing needs freeing.
      if (s && s->kind == Kind::kPanel) {
        SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
        SetDCBrushColor(reinterpret_cast<HDC>(wp), s->colour);
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
      }
      break;
  }
  return DefWindowProcW(window, msg, wp, lp);
}

HWND CreateControl(const wchar_t* cls, HWND parent, std::string_view name, int id, const RECT& r,
                   std::string_view text, std::unique_ptr<ControlState> state, DWORD extra_style = 0) {
  // state.get() reaches WM_NCCREATE as lpCreateParams.
  HWND window = CreateWindowExW(0, cls, Wide(text).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | extra_style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                state.get());
  if (window) {
    state.release();  // owned by the window now
    SetControlName(window, name);
  } else {
    LogError("CreateControl", "CreateWindowEx fail", std::string(name), GetLastError());
  }
  return window;
}

}  // namespace

bool RegisterViewClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = name;
  // Registering a class that already exists counts as success, so calling this again succeeds.
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool RegisterControlClasses() {
  // Stops at the first failure; classes registered before it stay registered.
  for (const wchar_t* name : {kLabelClass, kImageClass, kPanelClass})
    if (!RegisterViewClass(name, ControlProc)) return false;
  return true;
}

void ForgetControlName(HWND window) {
  // RemovePropW returns the stored atom, or zero if there is none; deleting the atom releases it
  // from the global table, so renaming does not pile up entries.
  if (auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(RemovePropW(window, kNameProperty)))) {
    GlobalDeleteAtom(atom);
  }
}

void SetControlName(HWND window, std::string_view name) {
  // Any earlier name is released first; an empty name leaves the control unnamed.
  ForgetControlName(window);
  if (name.empty()) return;
  ATOM atom = GlobalAddAtomW(Wide(name).c_str());
  if (atom) SetPropW(window, kNameProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(atom)));
}

std::string ControlName(HWND window) {
  auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(window, kNameProperty)));
  if (!atom) return {};
  wchar_t buf[256];
  // n is the count copied, zero when the atom cannot be read, which gives an empty name.
  UINT n = GlobalGetAtomNameW(atom, buf, 256);
  return Narrow(std::wstring_view(buf, n));
}

namespace {

struct ControlSearch {
  std::string_view name;
  HWND found = nullptr;
};

// Returning FALSE stops EnumChildWindows at the first match.
BOOL CALLBACK MatchControl(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<ControlSearch*>(lp);
  if (ControlName(w) != s->name) return TRUE;
  s->found = w;
  return FALSE;
}

}  // namespace

// The root is checked first; EnumChildWindows then walks all descendants, not just direct
// children. An empty name matches the first unnamed window, since ControlName returns empty for
// those.
HWND FindControl(HWND root, std::string_view name) {
  if (ControlName(root) == name) return root;
  ControlSearch search{name};
  EnumChildWindows(root, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// When the parent keeps no composed background, the parent prints its client with the origin
// shifted so the child's top-left lands at the DC's (0,0), and visible sibling pictures beneath
// the child are printed over it. It returns false even after painting, so the caller knows its own
// picture is not yet in the DC.
bool PaintBackgroundFor(HWND child, HDC dc) {
  if (CopyComposedBackground(child, dc)) return true;
  HWND parent = GetParent(child);
  RECT mine;
  GetWindowRect(child, &mine);
  POINT origin{0, 0};
  MapWindowPoints(child, parent, &origin, 1);
  POINT old;
  SetViewportOrgEx(dc, -origin.x, -origin.y, &old);
  SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  SetViewportOrgEx(dc, old.x, old.y, nullptr);
  // Sibling pictures beneath, bottom-most first.
  std::vector<HWND> below;
  // GW_HWNDNEXT goes down the z-order from the child, so only siblings beneath it are collected.
  for (HWND w = GetWindow(child, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) below.push_back(w);
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    HWND w = *it;
    wchar_t cls[16];
    if (!IsWindowVisible(w) || !GetClassNameW(w, cls, 16) || lstrcmpW(cls, kImageClass) != 0) continue;
    RECT theirs, overlap;
    GetWindowRect(w, &theirs);
    if (!IntersectRect(&overlap, &mine, &theirs)) continue;
    // mine and theirs are both screen rects, so their difference places the sibling relative to
    // the child.
    SetViewportOrgEx(dc, theirs.left - mine.left, theirs.top - mine.top, &old);
    SendMessageW(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
  }
  return false;
}

HWND CreateLabel(HWND parent, std::string_view name, int id, const RECT& rect, std::string_view text,
                 const LabelStyle& style) {
  auto s = std::make_unique<ControlState>();
  s->kind = Kind::kLabel;
  s->style = style;
  s->clickable = style.clickable;
  return CreateControl(kLabelClass, parent, name, id, rect, text, std::move(s));
}

void SetLabelColour(HWND label, COLORREF colour) {
  if (ControlState* s = StateOf(label)) {
    s->style.colour = colour;
    InvalidateRect(label, nullptr, FALSE);
  }
}

void SetLabelFont(HWND label, int points, bool bold) {
  if (ControlState* s = StateOf(label)) {
    s->style.points = points;
    s->style.bold = bold;
    InvalidateRect(label, nullptr, FALSE);
  }
}

void SetText(HWND window, std::string_view text) { SetWindowTextW(window, Wide(text).c_str()); }

std::string GetText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

int TextWidth(HWND label, std::string_view text) {
  ControlState* s = StateOf(label);
  HDC dc = GetDC(label);
  SIZE size{};
  {
    SelectIn font(dc, UiFont(s ? s->style.points : 10, s ? s->style.bold : false));
    std::wstring w = Wide(text);
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
  }
  ReleaseDC(label, dc);
  return size.cx;
}

HWND CreatePicture(HWND parent, std::string_view name, int id, int x, int y, std::string_view picture,
                   int width, int height, bool clickable) {
  auto s = std::make_unique<ControlState>();
  s->kind = Kind::kImage;
  s->picture = std::string(picture);
  s->clickable = clickable;
  // A zero width or height takes the picture's own size, or 16x16 when the picture is not found.
  if (width == 0 || height == 0) {
    const Picture* p = FindPicture(picture);
    width = p ? p->width : 16;
    height = p ? p->height : 16;
  }
  return CreateControl(kImageClass, parent, name, id, RECT{x, y, x + width, y + height}, "", std::move(s));
}

void SetPicture(HWND image, std::string_view picture) {
  ControlState* s = StateOf(image);
  if (!s || !FindPicture(picture)) return;  // the old picture stays; FindPicture logged it
  s->picture = std::string(picture);
  // The place is unchanged, but marking it makes the page redraw the new picture into its composed
  // background.
  PictureChanged(image, *s);
  InvalidateRect(image, nullptr, FALSE);
}

void SetPictureBitmap(HWND image, HBITMAP bitmap) {
  ControlState* s = StateOf(image);
  if (!s) {
    // Without a state the bitmap has no holder, so it is deleted here; otherwise the state takes
    // it over in place of any earlier one.
    DeleteObject(bitmap);
    return;
  }
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  s->own_bitmap.reset(bitmap);
  s->own_width = info.bmWidth;
  s->own_height = info.bmHeight;
  PictureChanged(image, *s);
  InvalidateRect(image, nullptr, FALSE);
}

HWND CreatePanel(HWND parent, std::string_view name, const RECT& rect, std::string_view picture, COLORREF colour) {
  auto s = std::make_unique<ControlState>();
  s->kind = Kind::kPanel;
  s->picture = std::string(picture);
  s->colour = colour;
  // WS_CLIPCHILDREN keeps the panel's own painting from drawing over its controls.
  HWND panel = CreateControl(kPanelClass, parent, name, 0, rect, "", std::move(s), WS_CLIPCHILDREN);
  // A panel's own painting never changes: its controls copy their
  // background from one composed picture of it.
  KeepComposedBackground(panel);
  return panel;
}

void BringToFront(HWND window) {
  // The z-order change reaches a picture as WM_WINDOWPOSCHANGED, which marks its place stale.
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace vx::ui
