/*
 * Draws one result row as a window of its own class: a caption, device class, devices link, status
 * text and tick, plus install and cancel buttons, a progress bar and a device list that are made
 * only when the row's view first needs them. Begin creates the hidden window and hooks the item's
 * change callback. MakeNext then makes one element per call so a long list can be built in slices,
 * and Create runs all the steps at once. Once every step is done, Refresh sizes the window to the
 * item's height, shows or hides it and applies the item's RowView to each element. Clicks, list
 * selection and wheel turns are passed back to the TResultItem, whose change callback leads to
 * Refresh again.
 */
#include "ui/win32/result_item_view.h"

#include <windowsx.h>

#include <algorithm>
#include <string>

#include "ui/model/result_item.h"
#include "ui/win32/class_icon_view.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"
#include "ui/win32/image_button.h"
#include "ui/win32/image_progress_bar.h"
#include "ui/win32/pictures.h"

namespace vx::ui {

namespace {

// Child control ids, unique only within one row's window; Proc's WM_COMMAND tells them apart.
enum : int { kInstallId = 1, kCancelId = 2, kTickId = 3, kLinkId = 4, kListId = 5 };
// Texts start to the right of the 32-pixel class icon that Paint draws at x 7.
constexpr int kTextLeft = 48;
// Height of one device-list line, also passed to item.Height to get the row's height.
constexpr int kLineHeight = 20;

// Keeps only the low three bytes, so the top byte of a colour constant has no effect.
COLORREF Rgb(uint32_t bbggrr) { return static_cast<COLORREF>(bbggrr & 0x00FFFFFF); }

}  // namespace

struct ResultItemView::Impl {
  ResultItemView& view;
  HWND caption = nullptr, device_class = nullptr, link = nullptr, status = nullptr;
  HWND tick = nullptr, install = nullptr, cancel = nullptr, bar = nullptr, list = nullptr;
  bool scroll_bar = false;
  // Layout puts the bar left of where cancel would be by this width, so the bar does not shift
  // when cancel is made; Apply replaces it with the button's real width.
  int cancel_width = 22;  // the cancel picture's, until the button is made
  // The picture last set on the tick, so Apply calls SetPicture only when it changes.
  std::string tick_picture;

  explicit Impl(ResultItemView& v) : view(v) {}
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  // The margin is 12 pixels when a scroll bar is shown, 14 otherwise.
  int RightMargin() const { return scroll_bar ? 12 : 14; }

  // The elements every row has, in the order they are made; then the
  // ones this state shows, then the texts (the row is shown).
  enum class Step { kCaption, kClass, kLink, kStatus, kTick, kShown, kApply, kDone };
  // Steps run in the enum's order; Made() is true only at kDone.
  Step next = Step::kCaption;

  bool Made() const { return next == Step::kDone; }

  // Makes one element (or applies the model, last); true when that was
  // the last step.
  bool MakeNext(HWND row) {
    // The package name keys every control's name, as in "Caption:" followed by the name.
    const TResultItem& item = view.item_;
    const std::string& key = item.Package().package_name;
    LabelStyle plain;
    plain.format = DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    plain.colour = RGB(120, 120, 120);
    switch (next) {
      case Step::kCaption: {
        LabelStyle bold;
        bold.bold = true;
        bold.format = DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
        caption = CreateLabel(row, "Caption:" + key, 0, RECT{kTextLeft, 5, 400, 25}, item.Caption(), bold);
        next = Step::kClass;
        return false;
      }
      case Step::kClass:
        device_class = CreateLabel(row, "Class:" + key, 0, RECT{kTextLeft, 24, 400, 42}, "", plain);
        next = Step::kLink;
        return false;
      case Step::kLink: {
        LabelStyle link_style = plain;
        link_style.colour = Rgb(kRowLinkOrange);
        link_style.clickable = true;
        // The link shares the class label's rectangle; Apply shows each by its own flag.
        link = CreateLabel(row, "Devices:" + key, kLinkId, RECT{kTextLeft, 24, 400, 42}, "", link_style);
        next = Step::kStatus;
        return false;
      }
      case Step::kStatus: {
        LabelStyle status_style;
        status_style.format = DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
        status = CreateLabel(row, "Status:" + key, 0, RECT{420, 8, 700, 38}, "", status_style);
        next = Step::kTick;
        return false;
      }
      case Step::kTick:
        // The tick is made at 0,0; Layout moves it to the right margin, centred in the collapsed
        // height.
        tick = CreatePicture(row, "Tick:" + key, kTickId, 0, 0, "button_unchecked", 0, 0, true);
        next = Step::kShown;
        return false;
      case Step::kShown:
        // The buttons, the bar and the device list are made when first
        // shown (most rows of a long list never show them), one per step.
        if (!MakeOneShown(row, item.View())) next = Step::kApply;
        return false;
      // kApply makes nothing; returning true makes ResultItemView::MakeNext call Refresh, which
      // applies the view.
      case Step::kApply:
        next = Step::kDone;
        return true;
      case Step::kDone:
        return true;
    }
    return true;
  }

  const std::string& Key() const { return view.item_.Package().package_name; }

  void MakeInstall(HWND row) {
    install = CreateImageButton(row, "Install:" + Key(), kInstallId, 0, 8);
    SetImageActiveResID(install, "ButtonOkay152x29");
    SetButtonFont(install, 10, false);
  }

  void MakeCancel(HWND row) {
    cancel = CreateImageButton(row, "Cancel:" + Key(), kCancelId, 0, 12);
    SetImageActiveResID(cancel, "ButtonCancelMicro");
  }

  void MakeBar(HWND row) {
    ProgressColours colours;
    colours.background = Rgb(view.item_.ParityGrey() ? kRowGrey : kRowWindow);
    colours.fill = Rgb(kBarFill);
    colours.border = Rgb(kBarBorder);
    bar = CreateImageProgressBar(row, "Bar:" + Key(), RECT{0, 12, 200, 34}, colours);
  }

  void MakeList(HWND row) {
    list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                                                   LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                           kTextLeft, kRowCollapsedHeight, 600, 10, row,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), GetModuleHandleW(nullptr),
                           nullptr);
    SetControlName(list, "List:" + Key());
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, kLineHeight);
    // One line per device, in package order, so list line i is devices[i], as DrawListLine
    // expects.
    for (const RowDevice& d : view.item_.Package().devices)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(d.name).c_str()));
  }

  // Makes the elements this state shows that are not made yet.
  void MakeShown(HWND row, const RowView& v) {
    // Repeats until MakeOneShown finds nothing missing.
    while (MakeOneShown(row, v)) {
    }
  }

  // Makes one of them; false when none was missing.
  bool MakeOneShown(HWND row, const RowView& v) {
    // The order of these checks fixes which element is made first: install, then cancel, the bar,
    // the list.
    if (v.install_button && !install) {
      MakeInstall(row);
    } else if (v.cancel_button && !cancel) {
      MakeCancel(row);
    } else if (v.download_bar && !bar) {
      MakeBar(row);
    } else if (v.device_list && !list) {
      MakeList(row);
    } else {
      return false;
    }
    return true;
  }

  static int Width(HWND h) {
    if (!h) return 0;
    RECT b;
    GetWindowRect(h, &b);
    return b.right - b.left;
  }

  void Layout(HWND row) {
    // Layout works only on a whole row, since it uses every element's window.
    if (!Made()) return;  // WM_SIZE while the row's elements are being made
    RECT rc;
    GetClientRect(row, &rc);
    const int right = rc.right - RightMargin();
    const RowView v = view.item_.View();
    // Right-aligned: Install / Cancel / tick box, then status, bar. The
    // cancel button's place is kept for the bar before the button is made.
    if (install) SetWindowPos(install, nullptr, right - Width(install), 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // With a 700-pixel row, no scroll bar and cancel not yet made, right is 686 and the bar spans
    // 686 - 22 - 12 - 200 = 452 to 652.
    const int cancel_w = cancel ? Width(cancel) : cancel_width;
    if (cancel) SetWindowPos(cancel, nullptr, right - cancel_w, 12, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (bar) SetWindowPos(bar, nullptr, right - cancel_w - 12 - 200, 12, 200, 22, SWP_NOZORDER);
    RECT b;
    GetWindowRect(tick, &b);
    const int tick_w = b.right - b.left, tick_h = b.bottom - b.top;
    // Centred in kRowCollapsedHeight, not in the row's height, so an expanded row keeps the tick
    // on its top band.
    SetWindowPos(tick, nullptr, right - tick_w, (kRowCollapsedHeight - tick_h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    // "Disconnected" stands left of the tick box; the others at the margin.
    int status_right = right;
    if (v.status == RowStatusText::kDisconnected && v.tick_box) status_right = right - tick_w - 10;
    // With a 20-pixel tick and the disconnected status, the status's right edge moves 30 pixels
    // left of the margin.
    SetWindowPos(status, nullptr, status_right - 260, 6, 260, 34, SWP_NOZORDER);
    // Caption and class leave 330 pixels on the right for the status and the buttons.
    SetWindowPos(caption, nullptr, kTextLeft, 5, right - 330 - kTextLeft, 20, SWP_NOZORDER);
    SetWindowPos(device_class, nullptr, kTextLeft, 25, right - 330 - kTextLeft, 18, SWP_NOZORDER);
    // The link is only as wide as its text plus 4, so its click area ends with the text.
    const int link_w = TextWidth(link, v.devices_link_text) + 4;
    SetWindowPos(link, nullptr, kTextLeft, 25, link_w, 18, SWP_NOZORDER);
    const int devices = static_cast<int>(view.item_.Package().devices.size());
    // The list is made tall enough for every device line plus 2 pixels; 3 devices give 62.
    if (list)
      SetWindowPos(list, nullptr, kTextLeft, kRowCollapsedHeight, right - kTextLeft,
                 devices * kLineHeight + 2, SWP_NOZORDER);
  }

  void Apply(HWND row) {
    const RowView v = view.item_.View();
    // Elements the view needs are made before any of them is set or shown.
    MakeShown(row, v);
    // Cancel's real width replaces the default for later layouts.
    if (cancel) cancel_width = Width(cancel);
    SetText(device_class, v.device_class_text);
    ShowWindow(device_class, v.device_class_text.empty() ? SW_HIDE : SW_SHOW);
    SetText(link, v.devices_link_text);
    ShowWindow(link, v.show_devices_link || v.hide_devices_link ? SW_SHOW : SW_HIDE);
    SetText(status, v.status_text);
    SetLabelColour(status, Rgb(StatusTextColour(v.status)));
    // Points of zero fall back to 10.
    SetLabelFont(status, StatusTextPoints(v.status) ? StatusTextPoints(v.status) : 10, false);
    ShowWindow(status, v.status == RowStatusText::kNone ? SW_HIDE : SW_SHOW);
    const std::string picture = v.ticked ? "button_checked" : "button_unchecked";
    if (picture != tick_picture) {
      SetPicture(tick, picture);
      tick_picture = picture;
    }
    ShowWindow(tick, v.tick_box ? SW_SHOW : SW_HIDE);
    if (install) {
      SetButtonCaption(install, v.install_caption);
      ShowWindow(install, v.install_button ? SW_SHOW : SW_HIDE);
    }
    if (cancel) ShowWindow(cancel, v.cancel_button ? SW_SHOW : SW_HIDE);
    if (bar) ShowWindow(bar, v.download_bar ? SW_SHOW : SW_HIDE);
    if (v.download_bar) {
      SetProgressMax(bar, v.bar_max);
      // With a max of zero the bar is passed -1 instead of the item's position.
      SetProgressPosition(bar, v.bar_max > 0 ? v.bar_position : -1);
      SetProgressCaption(bar, v.bar_caption);
    }
    if (list) ShowWindow(list, v.device_list ? SW_SHOW : SW_HIDE);
    if (v.device_list) {
      const int selected = view.item_.SelectedDevice();
      // The item's selected device index becomes the list's current line.
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    }
    Layout(row);
    // The row is invalidated with erase, and its fixed children without.
    InvalidateRect(row, nullptr, TRUE);
    for (HWND child : {caption, device_class, link, status, tick}) InvalidateRect(child, nullptr, FALSE);
  }

  // Paints the whole client area itself, which is why WM_ERASEBKGND returns 1. The icon comes from
  // the first device, or from empty strings when there are no devices.
  void Paint(HWND row, HDC dc) {
    RECT rc;
    GetClientRect(row, &rc);
    const RowView v = view.item_.View();
    HBRUSH brush = CreateSolidBrush(Rgb(v.background));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    const RowPackage& p = view.item_.Package();
    if (p.devices.empty()) {
      DrawClassIcon(dc, 7, 7, 32, "", "", "");
    } else {
      const RowDevice& first = p.devices.front();
      DrawClassIcon(dc, 7, 7, 32, first.class_guid, first.class_name, first.name);
    }
    // The warning icon is a 16x16 system icon drawn over the top left corner of the class icon.
    if (v.warning_icon)
      DrawIconEx(dc, 5, 3, LoadIconW(nullptr, MAKEINTRESOURCEW(32515)), 16, 16, 0, nullptr, DI_NORMAL);
  }

  void DrawListLine(const DRAWITEMSTRUCT& di) {
    // Skips the call with no item that an empty list box makes, and any index past the device
    // list.
    if (di.itemID == static_cast<UINT>(-1)) return;
    const RowPackage& p = view.item_.Package();
    if (di.itemID >= p.devices.size()) return;
    const RowDevice& d = p.devices[di.itemID];
    const bool selected = (di.itemState & ODS_SELECTED) != 0;
    HBRUSH brush = CreateSolidBrush(selected ? Rgb(kRowSelected) : Rgb(view.item_.Background()));
    FillRect(di.hDC, &di.rcItem, brush);
    DeleteObject(brush);
    // Each line shows a 16-pixel class icon, the name left-aligned from 24 pixels in, and
    // second_text in grey right-aligned over the same rectangle.
    DrawClassIcon(di.hDC, di.rcItem.left + 2, di.rcItem.top + 2, 16, d.class_guid, d.class_name, d.name);
    SetBkMode(di.hDC, TRANSPARENT);
    RECT text = di.rcItem;
    text.left += 24;
    text.right -= 4;
    SetTextColor(di.hDC, RGB(70, 70, 70));
    const std::wstring name = Wide(d.name);
    DrawTextW(di.hDC, name.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    SetTextColor(di.hDC, RGB(150, 150, 150));
    const std::wstring second = Wide(d.second_text);
    DrawTextW(di.hDC, second.c_str(), -1, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
};

LRESULT CALLBACK ResultItemView::Impl::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* view = ViewOfWindow<ResultItemView>(hwnd, msg, lp);
  // Without a view for this window, messages get default handling.
  if (!view) return DefWindowProcW(hwnd, msg, wp, lp);
  TResultItem& item = view->item_;
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      view->impl_->Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      view->impl_->Paint(hwnd, reinterpret_cast<HDC>(wp));
      return 0;
    case WM_LBUTTONDOWN:
    case BM_CLICK:  // tools select a row as a click would
      item.SelectClick();
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel delta is passed on divided by 3, so one notch of 120 arrives as 40.
      if (view->on_wheel_) view->on_wheel_(GET_WHEEL_DELTA_WPARAM(wp) / 3);
      return 0;
    case WM_SIZE:
      // Layout does nothing until every element is made.
      view->impl_->Layout(hwnd);
      return 0;
    case WM_MEASUREITEM:
      // A fixed line height for the owner-drawn list, the same as LB_SETITEMHEIGHT sets.
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = kLineHeight;
      return TRUE;
    case WM_DRAWITEM:
      view->impl_->DrawListLine(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_CTLCOLORLISTBOX:
      // The device list is painted on a white stock brush.
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      const int code = HIWORD(wp);
      if (id == kListId) {
        if (code == LBN_SELCHANGE) {
          // On LBN_SELCHANGE, ListClick gets the list's new current line; other list notifications
          // stop here.
          const int sel = static_cast<int>(SendMessageW(view->impl_->list, LB_GETCURSEL, 0, 0));
          item.ListClick(sel);
        }
        return 0;
      }
      // Only clicks from buttons and clickable labels go on; other notifications stop here.
      if (code != BN_CLICKED && code != STN_CLICKED) return 0;
      // The model may free nothing here, but a click can open a modal
      // question: everything below runs after it returned.
      switch (id) {
        case kInstallId:
          item.InstallClick();
          break;
        case kCancelId:
          item.CancelClick();
          break;
        case kTickId:
          item.TickClick();
          break;
        case kLinkId:
          item.JustClick();
          break;
      }
      return 0;
    }
    case WM_NCDESTROY:
      // The window's stored pointer is cleared on its last message.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool RegisterResultItemClass() {
  // Registers the class once; the static keeps the first result, so after a failed registration
  // every later Begin returns null.
  static const bool done = RegisterViewClass(kResultItemClass, &ResultItemView::Impl::Proc);
  return done;
}

ResultItemView::ResultItemView(TResultItem& item) : item_(item), impl_(std::make_unique<Impl>(*this)) {}

std::unique_ptr<ResultItemView> ResultItemView::Create(HWND parent, TResultItem& item, int x, int y,
                                                       int width) {
  // Runs every build step at once; a null view from Begin is returned as it is.
  std::unique_ptr<ResultItemView> view = Begin(parent, item, x, y, width);
  if (view) {
    while (!view->MakeNext()) {
    }
  }
  return view;
}

std::unique_ptr<ResultItemView> ResultItemView::Begin(HWND parent, TResultItem& item, int x, int y,
                                                      int width) {
  if (!RegisterResultItemClass()) return nullptr;
  std::unique_ptr<ResultItemView> view(new ResultItemView(item));
  // Hidden until its elements are made: a half-made row is never drawn.
  view->hwnd_ = CreateWindowExW(0, kResultItemClass, L"", WS_CHILD | WS_CLIPCHILDREN, x, y, width,
                                item.Height(kLineHeight), parent, nullptr, GetModuleHandleW(nullptr),
                                view.get());
  if (!view->hwnd_) return nullptr;
  // placed_ keeps the last rectangle so Move can skip a move to the same place.
  view->placed_ = RECT{x, y, x + width, y + item.Height(kLineHeight)};
  SetControlName(view->hwnd_, "Item:" + item.Package().package_name);
  ResultItemView* raw = view.get();
  // Changes before the row is whole are read by its last step.
  item.SetOnChanged([raw] {
    if (raw->Made()) raw->Refresh();
  });
  return view;
}

bool ResultItemView::MakeNext() {
  // True once the row is whole; the step that finishes it also refreshes it, which first shows the
  // window.
  if (impl_->Made()) return true;
  if (!impl_->MakeNext(hwnd_)) return false;
  Refresh();
  return true;
}

bool ResultItemView::Made() const { return impl_->Made(); }

ResultItemView::~ResultItemView() {
  // The item's callback is removed first, so a change can no longer refresh a view that is going
  // away.
  item_.SetOnChanged(nullptr);
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void ResultItemView::Refresh() {
  if (!hwnd_ || !impl_->Made()) return;
  // before is the window's height ahead of any resize, so on_resize_ runs only when the item's
  // height changed.
  const int before = Height();
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  const int now = item_.Height(kLineHeight);
  if (now != rc.bottom - rc.top) {
    SetWindowPos(hwnd_, nullptr, 0, 0, rc.right - rc.left, now, SWP_NOMOVE | SWP_NOZORDER);
    placed_.bottom = placed_.top + now;
  }
  // An item that is hidden keeps its window hidden, even though its elements are still updated.
  ShowWindow(hwnd_, item_.Hidden() ? SW_HIDE : SW_SHOW);
  impl_->Apply(hwnd_);
  if (before != now && on_resize_) on_resize_(*this);
}

int ResultItemView::Height() const {
  if (!hwnd_) return 0;
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  return rc.bottom - rc.top;
}

void ResultItemView::Move(int x, int y, int width) {
  // The height always comes from the item, not from the window.
  const RECT to{x, y, x + width, y + item_.Height(kLineHeight)};
  if (EqualRect(&to, &placed_)) return;
  placed_ = to;
  SetWindowPos(hwnd_, nullptr, x, y, width, to.bottom - to.top, SWP_NOZORDER);
}

void ResultItemView::SetScrollBarVisible(bool visible) {
  // A change re-lays the row with the other right margin; the same value does nothing.
  if (impl_->scroll_bar == visible) return;
  impl_->scroll_bar = visible;
  impl_->Layout(hwnd_);
}

}  // namespace vx::ui
