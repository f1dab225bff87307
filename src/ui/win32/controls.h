// The simple controls of the window, each a real child window of its own
// class: TLabel (transparent text, optionally clickable like a button),
// TImage (a picture) and TPanel (a page holding other controls). Every
// control carries a name that tools read, and paints what lies beneath it
// itself, so pictures and text sit on the page pictures.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vx::ui {

// Class names tools and tests see.
inline constexpr wchar_t kLabelClass[] = L"TLabel";
inline constexpr wchar_t kImageClass[] = L"TImage";
inline constexpr wchar_t kPanelClass[] = L"TPanel";

bool RegisterControlClasses();

// Registers a window class of this program with the arrow cursor; true when
// it is registered now or already was.
bool RegisterViewClass(const wchar_t* name, WNDPROC proc);

// The object a view's window belongs to: CreateWindowEx's last argument,
// kept in the window's user data from WM_NCCREATE on (null before).
template <class View>
View* ViewOfWindow(HWND window, UINT msg, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* view = static_cast<View*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    return view;
  }
  return reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The control's name (TopButton3, TabLabel2, Panel5AButton3), kept as a
// global atom under the window property "VxName" so another process can
// read it.
void SetControlName(HWND window, std::string_view name);
std::string ControlName(HWND window);
// Releases the name's atom; every control does this when it goes.
void ForgetControlName(HWND window);
// The first descendant (or the window itself) of that name.
HWND FindControl(HWND root, std::string_view name);

// Paints what is beneath a child: its parent's background and the sibling
// pictures below it in the z-order. True when it was copied from the
// parent's composed background (composed_background.h), which holds every
// picture of the parent, the child itself if it is one.
bool PaintBackgroundFor(HWND child, HDC dc);

struct LabelStyle {
  int points = 10;
  bool bold = false;
  COLORREF colour = RGB(70, 70, 70);
  UINT format = DT_LEFT | DT_TOP | DT_WORDBREAK;  // DrawText flags
  bool clickable = false;  // hand cursor; a click (or BM_CLICK) notifies the parent
};
HWND CreateLabel(HWND parent, std::string_view name, int id, const RECT& rect, std::string_view text,
                 const LabelStyle& style = {});
void SetLabelColour(HWND label, COLORREF colour);
void SetLabelFont(HWND label, int points, bool bold);
void SetText(HWND window, std::string_view text);
std::string GetText(HWND window);
// The width the text needs in the label's font.
int TextWidth(HWND label, std::string_view text);

// A picture at (x, y), sized to it (or stretched to the given size).
HWND CreatePicture(HWND parent, std::string_view name, int id, int x, int y, std::string_view picture,
                   int width = 0, int height = 0, bool clickable = false);
// Changes the picture; a missing one keeps the old and is logged.
void SetPicture(HWND image, std::string_view picture);
// Shows a bitmap of the window's own (the busy overlay's dimmed copy);
// the control owns it from then on.
void SetPictureBitmap(HWND image, HBITMAP bitmap);

// A page: a picture or a plain colour, holding controls. Clicks of its
// controls are passed on to its parent.
HWND CreatePanel(HWND parent, std::string_view name, const RECT& rect, std::string_view picture,
                 COLORREF colour = RGB(255, 255, 255));

// Brings a control above its siblings.
void BringToFront(HWND window);

}  // namespace vx::ui
