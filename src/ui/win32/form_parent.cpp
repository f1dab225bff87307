/*
 * Builds the program's borderless, picture-backed dialogs. RegisterDialogClasses registers one
 * window class per dialog id. FormDialog creates the popup from its spec (background picture,
 * title, up to two image buttons), centres it, and either shows it modeless or runs its own
 * message loop until Close records an answer. Subclasses override Build to add their controls and
 * OnShow/OnHide to refresh them on each showing: an animation paced by a worker thread, version
 * lines, a registry value grid and a validated report form. Dialogs owns the three shared question
 * dialogs and picks one by id; Create runs lazily from SetText or ShowModeless.
 */
#include "ui/win32/form_parent.h"

#include <commctrl.h>

#include <chrono>

#include "common/ini_file.h"
#include "common/logger.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "ui/model/language.h"
#include "ui/model/main_thread_queue.h"
#include "ui/win32/composed_background.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"
#include "ui/win32/image_button.h"
#include "ui/win32/pictures.h"

namespace vx::ui {

namespace {

// Message the pacing thread posts to the please-wait window; each one advances the animation by
// one frame.
constexpr UINT kFrameMessage = WM_APP + 1;
// Height of the title strip at the top; the drag band and the first rows of every form are
// measured from it.
constexpr int kTitleBand = 34;
// Height of the bottom strip in which the buttons are vertically centred.
constexpr int kButtonBand = 50;

// Every dialog id whose class RegisterDialogClasses registers; Create fails with CreateWindowEx
// for an id whose class was not registered.
const DialogId kAllDialogs[] = {DialogId::kInformation, DialogId::kYesNo,   DialogId::kOkCancel,
                                DialogId::kPleaseWait,  DialogId::kRestoreWarning, DialogId::kDetails,
                                DialogId::kReport};

// Control name from the label key, for example a key "Yes" gives "btnYes".
std::string ButtonName(const DialogButton& b) { return "btn" + std::string(b.label.key); }

}  // namespace

// Returns false only when a class fails for a reason other than already existing, so a second call
// still succeeds.
bool RegisterDialogClasses() {
  // The list view classes are needed by DetailsDialog's grid.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  for (DialogId id : kAllDialogs) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Messages sent during CreateWindowEx go to DefWindowProcW; Create swaps in FormDialog::Proc
    // only after storing this in GWLP_USERDATA.
    wc.lpfnWndProc = DefWindowProcW;  // replaced per window when created
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    std::wstring name = Wide(DialogSpecOf(id).class_name);
    // name stays alive across RegisterClassExW because it lives until the end of the loop body.
    wc.lpszClassName = name.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  return true;
}

FormDialog::FormDialog(DialogId id, HWND owner) : id_(id), owner_(owner) {}

// Clearing user data first makes every message sent during DestroyWindow reach DefWindowProcW
// rather than this half-destroyed object; Proc still forgets the name and background on
// WM_NCDESTROY.
FormDialog::~FormDialog() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

// Without the spec's background picture the size falls back to 420 by 190.
int FormDialog::Width() const {
  const Picture* p = FindPicture(spec().background);
  return p ? p->width : 420;
}

int FormDialog::Height() const {
  const Picture* p = FindPicture(spec().background);
  return p ? p->height : 190;
}

void FormDialog::Create() {
  // Safe to call repeatedly: SetText and ShowModeless both call it before touching the window.
  if (window_) return;
  // Only the please-wait dialog stays above other windows; the tool-window style keeps every
  // dialog off the taskbar.
  DWORD ex = WS_EX_TOOLWINDOW | (id_ == DialogId::kPleaseWait ? WS_EX_TOPMOST : 0);
  window_ = CreateWindowExW(ex, Wide(spec().class_name).c_str(), L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, Width(),
                            Height(), owner_, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window_) {
    LogError("TFormParent.Create", "CreateWindowEx fail", std::string(spec().class_name), GetLastError());
    return;
  }
  SetControlName(window_, spec().class_name);
  // User data is stored before the procedure swap so the first message Proc receives already finds
  // the object.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FormDialog::Proc));
  // The window is a plain rectangle: the background picture's.
  SetWindowRgn(window_, CreateRectRgn(0, 0, Width(), Height()), FALSE);
  KeepComposedBackground(window_);  // the background picture never changes
  std::string title = ReadText(spec().title);
  SetWindowTextW(window_, Wide(title).c_str());
  LabelStyle title_style;
  title_style.bold = true;
  title_style.colour = RGB(255, 255, 255);
  title_style.format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  // The title runs between 16 px margins over the full title strip.
  CreateLabel(window_, "lblTitle", 0, RECT{16, 0, Width() - 16, kTitleBand}, title, title_style);
  int right = Width() - 16;
  // Buttons are placed right to left, index 1 first, with 10 px gaps; an empty label leaves its
  // slot null. With width 420 and 80 px buttons, button 1 spans 324..404 and button 0 spans
  // 234..314.
  for (int i = 1; i >= 0; --i) {
    const DialogButton& b = spec().buttons[i];
    if (b.label.empty()) continue;
    // Control id 100 + i is what Handle's WM_COMMAND case maps back to the index.
    HWND button = CreateImageButton(window_, ButtonName(b), 100 + i, 0, 0, ReadText(b.label));
    SetImageActiveResID(button, b.picture);
    RECT r;
    GetWindowRect(button, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // Centred in the bottom band: height 190 and a 30 px button give y = 140 + 10 = 150.
    SetWindowPos(button, nullptr, right - w, Height() - kButtonBand + (kButtonBand - h) / 2, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    right -= w + 10;
    buttons_[i] = button;
  }
  // Runs last, so an overriding Build finds the title and buttons already in place.
  Build();
}

void FormDialog::Build() {
  LabelStyle style;
  style.format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
  // Dragging works 16 px below the title strip, and the info label starts where the drag band
  // ends.
  drag_band_ = kTitleBand + 16;
  // With the fallback height 190, the label covers rows 50 to 132.
  info_ = CreateLabel(window_, "lblInfo", 0, RECT{24, drag_band_, Width() - 24, Height() - kButtonBand - 8}, text_,
                      style);
}

void FormDialog::SetText(std::string_view text) {
  // Kept in text_ so that the first Create, through Build, puts the text into the new label.
  text_ = std::string(text);
  Create();
  if (info_) ui::SetText(info_, text_);
}

void FormDialog::ShowModeless() {
  Create();
  if (!window_) return;
  // Reset on every showing so a previous showing's answer cannot leak into this one.
  answer_ = spec().answer_when_shown;
  showing_ = true;
  modal_ = false;
  RECT owner{}, work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Centred on the owner when it is visible, else on the work area: an owner spanning x 100..900
  // and width 420 give x = 290.
  if (owner_ && IsWindowVisible(owner_)) {
    GetWindowRect(owner_, &owner);
  } else {
    owner = work;
  }
  int x = owner.left + (owner.right - owner.left - Width()) / 2;
  int y = owner.top + (owner.bottom - owner.top - Height()) / 2;
  SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // OnShow refreshes the contents before the window appears.
  OnShow();
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetFocus(window_);
}

int FormDialog::ShowModal() {
  // A nested loop on a dialog already showing is refused; the default answer is returned and the
  // attempt logged.
  if (showing_) {
    LogError("TFormParent.ShowModal", "Already showing", text_);
    return spec().answer_when_shown;
  }
  ShowModeless();
  if (!window_) return spec().answer_when_shown;
  modal_ = true;
  // Workers' calls wait for the dialog instead of running under it.
  ModalLoopScope hold;
  // The owner is re-enabled afterwards only if this call disabled it, so an owner that was already
  // disabled stays disabled.
  bool owner_enabled = owner_ && IsWindowEnabled(owner_);
  if (owner_enabled) EnableWindow(owner_, FALSE);
  MSG msg;
  bool quit = false;
  while (showing_) {
    // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (owner_enabled) EnableWindow(owner_, TRUE);
  // When the loop ended on a quit, the dialog is still showing and is closed here with the default
  // answer, which also runs OnHide.
  if (showing_) Close(spec().answer_when_shown);
  // Activation goes back to the owner because the hidden popup held it.
  if (owner_) SetActiveWindow(owner_);
  // The program's own loop must still see the quit request.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return answer_;
}

void FormDialog::Close(int answer) {
  // A second Close, such as Escape followed by WM_CLOSE, neither overwrites the answer nor runs
  // OnHide again.
  if (!showing_) return;
  answer_ = answer;
  showing_ = false;
  OnHide();
  if (window_) ShowWindow(window_, SW_HIDE);
}

// True means handled; overrides return true without closing to keep the form open.
bool FormDialog::OnButton(int index) {
  Close(spec().buttons[index].answer);
  return true;
}

LRESULT FormDialog::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // The whole client area is painted from the picture in WM_PAINT, so erasing first would only
    // paint it twice.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PaintScope paint(window_);
      if (const Picture* p = FindPicture(spec().background)) DrawPicture(paint.dc(), *p, 0, 0);
      return 0;
    }
    // Draws the same picture into a DC supplied by the caller, for code that renders this window
    // into its own DC.
    case WM_PRINTCLIENT:
      if (const Picture* p = FindPicture(spec().background)) DrawPicture(reinterpret_cast<HDC>(wp), *p, 0, 0);
      return 0;
    // Client points inside the drag band are reported as caption so the borderless popup can be
    // dragged; coordinates are read as signed shorts because they can be negative on multi-monitor
    // desktops.
    case WM_NCHITTEST: {
      LRESULT hit = DefWindowProcW(window_, msg, wp, lp);
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      ScreenToClient(window_, &pt);
      if (hit == HTCLIENT && pt.y < drag_band_) return HTCAPTION;
      return hit;
    }
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE && spec().esc_closes) {
        Close(spec().answer_when_shown);
        return 0;
      }
      // Enter presses the single button, and only when slot 1 is empty.
      if (wp == VK_RETURN && buttons_[1] == nullptr && buttons_[0]) {
        OnButton(0);
        return 0;
      }
      break;
    case WM_COMMAND:
      // Ids 100 and 101 become button indexes 0 and 1.
      if (HIWORD(wp) == BN_CLICKED && (LOWORD(wp) == 100 || LOWORD(wp) == 101)) {
        OnButton(LOWORD(wp) - 100);
        return 0;
      }
      break;
    case WM_CLOSE:
      Close(spec().answer_when_shown);
      return 0;
    // Static and edit children get a white background and brush.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      SetBkColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  }
  return DefWindowProcW(window_, msg, wp, lp);
}

LRESULT CALLBACK FormDialog::Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<FormDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Cleanup runs even after the destructor cleared user data, because this step happens before the
  // null check.
  if (msg == WM_NCDESTROY) {
    ForgetControlName(window);
    ForgetComposedBackground(window);
  }
  // Messages arriving before user data is set, or after the destructor cleared it, get default
  // handling.
  if (!self) return DefWindowProcW(window, msg, wp, lp);
  return self->Handle(msg, wp, lp);
}

// --- please wait -----------------------------------------------------------

PleaseWaitDialog::~PleaseWaitDialog() { StopPacing(); }

void PleaseWaitDialog::Build() {
  FormDialog::Build();
  // A fixed 40 px drag band replaces the base class's one.
  drag_band_ = 40;
  int x = 24, y = kTitleBand + 20;
  // The text moves 68 px right to leave room for the animation at x 24.
  SetWindowPos(info_, nullptr, x + 68, y + 14, Width() - x - 68 - 24, Height() - y - 14 - kButtonBand,
               SWP_NOZORDER);
  for (int i = 0; i < 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Image%02d", i + 1);
    char picture[24];
    std::snprintf(picture, sizeof picture, "PleaseWait%02d", i + 1);
    frames_[i] = CreatePicture(window(), name, 0, x, y, picture);
    // Only the twelfth frame starts visible, where Handle's backward cycle begins.
    ShowWindow(frames_[i], i == 11 ? SW_SHOW : SW_HIDE);
  }
}

void PleaseWaitDialog::OnShow() {
  // A thread left from an earlier showing is joined first, because assigning over a joinable
  // std::thread calls std::terminate.
  StopPacing();
  stop_ = false;
  HWND target = window();
  // The pacing thread only posts; the frames change on this thread.
  pacer_ = std::thread([this, target] {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      // The thread ends once stop_ is set or posting fails, for example after the window is gone.
      if (stop_ || !PostMessageW(target, kFrameMessage, 0, 0)) break;
    }
  });
}

void PleaseWaitDialog::OnHide() { StopPacing(); }

// The thread captures this, so it must be joined before the object goes; the join can wait up to
// about one 40 ms sleep.
void PleaseWaitDialog::StopPacing() {
  stop_ = true;
  if (pacer_.joinable()) pacer_.join();
}

LRESULT PleaseWaitDialog::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kFrameMessage) {
    // Image12, Image11, ..., Image01, then again from Image12.
    int next = (frame_ + 11) % 12;
    // The next frame is shown before the current one is hidden, so no tick leaves the spot empty.
    ShowWindow(frames_[next], SW_SHOW);
    ShowWindow(frames_[frame_], SW_HIDE);
    frame_ = next;
    return 0;
  }
  return FormDialog::Handle(msg, wp, lp);
}

// --- restore warning -------------------------------------------------------

void RestoreWarningDialog::SetVersions(std::string current, std::string backup) {
  current_ = std::move(current);
  backup_ = std::move(backup);
}

void RestoreWarningDialog::Build() {
  // This form calls no FormDialog::Build, so it has no lblInfo label; its text goes into the four
  // lines in OnShow.
  drag_band_ = 40;
  LabelStyle style;
  style.format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
  const char* names[] = {"lblRestoreMessage1", "lblRestoreMessage2", "lblRestoreMessage3", "lblRestoreMessage4"};
  int y = kTitleBand + 16;
  for (int i = 0; i < 4; ++i) {
    LabelStyle s = style;
    s.bold = i >= 2;
    // Lines three and four are bold, and line three is 42 px high to allow wrapping; rows start at
    // y 50, 78, 106 and 152.
    int h = i == 2 ? 42 : 24;
    lines_[i] = CreateLabel(window(), names[i], 0, RECT{24, y, Width() - 24, y + h}, "", s);
    y += h + 4;
  }
}

// Refilled on every showing so versions set through SetVersions just before appear; ReadString
// supplies the English default when the language has no entry.
void RestoreWarningDialog::OnShow() {
  ui::SetText(lines_[0], ReadString("Panel3", "RestoreMessage1", "Current Windows version") + ": " +
                             WindowsVersionText(current_));
  ui::SetText(lines_[1], ReadString("Panel3", "RestoreMessage2", "Backuped driver Windows version") + ": " +
                             WindowsVersionText(backup_));
  ui::SetText(lines_[2], ReadString("Panel3", "RestoreMessage3",
                                    "We NOT reccomend your use this driver for current Windows version."));
  ui::SetText(lines_[3], ReadString("Panel3", "RestoreMessage4", "Are you sure to install this driver?"));
}

// --- registry details ------------------------------------------------------

void DetailsDialog::Build() {
  drag_band_ = kTitleBand + 10;
  grid_ = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_NOSORTHEADER,
                          16, kTitleBand + 12, Width() - 32, Height() - kTitleBand - kButtonBand - 20, window(),
                          nullptr, GetModuleHandleW(nullptr), nullptr);
  SetControlName(grid_, "ValueList");
  SendMessageW(grid_, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(9)), TRUE);
  SendMessageW(grid_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const wchar_t* headings[] = {L"Name", L"Value"};
  // With width 420 the value column is 420 - 32 - 170 - 24 = 194 px.
  int widths[] = {170, Width() - 32 - 170 - 24};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<wchar_t*>(headings[i]);
    col.cx = widths[i];
    SendMessageW(grid_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
  }
}

void DetailsDialog::OnShow() {
  // The grid is cleared and reread from the local-machine key key_ on each showing; a key that
  // cannot be opened or listed leaves it empty.
  SendMessageW(grid_, LVM_DELETEALLITEMS, 0, 0);
  auto key = platform::Reg().OpenKey(RegRoot::kLocalMachine, key_, false);
  if (!key.ok()) return;
  auto names = (*key)->ValueNames();
  if (!names.ok()) return;
  int row = 0;
  for (const auto& name : *names) {
    auto value = (*key)->QueryValue(name);
    // The unnamed default value is listed as "(Default)".
    std::wstring wname = Wide(name.empty() ? "(Default)" : name);
    // An unreadable value keeps its row with empty text.
    std::wstring wvalue = Wide(value.ok() ? RegValueText({value->type, value->data}) : std::string());
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = wname.data();
    SendMessageW(grid_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The second column is set on the row just inserted, by its index.
    item.iSubItem = 1;
    item.pszText = wvalue.data();
    SendMessageW(grid_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    ++row;
  }
}

// --- report a problem ------------------------------------------------------

ReportDialog::ReportDialog(HWND owner, const std::string& device_list_text)
    : FormDialog(DialogId::kReport, owner) {
  IniFile ini;
  ini.LoadFromText(device_list_text);
  auto sections = ini.ReadSections();
  // The last section is always skipped (i + 1 < size), and sections without DeviceDesc add no
  // entry; with no sections the loop does not run.
  for (size_t i = 0; i + 1 < sections.size(); ++i) {
    std::string desc = ini.ReadString(sections[i], "DeviceDesc");
    if (!desc.empty()) drivers_.push_back(desc);
  }
}

void ReportDialog::Build() {
  drag_band_ = 40;
  LabelStyle style;
  style.format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  // Labels take a 130 px column, so the fields start at x 154 and stretch to 24 px from the right
  // edge.
  int y = kTitleBand + 18, label_w = 130, x = 24 + label_w, w = Width() - x - 24;
  auto edit = [&](const char* name, DWORD style_bits, int height) {
    HWND e = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style_bits, x, y, w,
                             height, window(), nullptr, inst, nullptr);
    SetControlName(e, name);
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(10)), TRUE);
    return e;
  };
  CreateLabel(window(), "lblName", 0, RECT{24, y, x - 6, y + 26},
              ReadString("Feedback", "Message3a", "Your name") + ":", style);
  name_ = edit("edtName", ES_AUTOHSCROLL, 26);
  y += 36;
  CreateLabel(window(), "lblEmail", 0, RECT{24, y, x - 6, y + 26},
              ReadString("Feedback", "Message3b", "Your email") + ":", style);
  email_ = edit("edtEmail", ES_AUTOHSCROLL, 26);
  y += 36;
  CreateLabel(window(), "lblDriver", 0, RECT{24, y, x - 6, y + 26},
              ReadString("Feedback", "Message3c", "Driver name") + ":", style);
  driver_ = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                            x, y, w, 200, window(), nullptr, inst, nullptr);
  SetControlName(driver_, "cbDriver");
  SendMessageW(driver_, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(10)), TRUE);
  for (const auto& d : drivers_) SendMessageW(driver_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(d).c_str()));
  y += 36;
  CreateLabel(window(), "lblComment", 0, RECT{24, y, x - 6, y + 26},
              ReadString("Feedback", "Comment", "Comment") + ":", style);
  // The comment box grows down to 14 px above the button band.
  comment_ = edit("edtComment", ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, Height() - kButtonBand - 14 - y);
}

void ReportDialog::OnShow() {
  // The first driver is preselected only when the list has entries.
  if (!drivers_.empty()) SendMessageW(driver_, CB_SETCURSEL, 0, 0);
  SetFocus(name_);
}

void ReportDialog::SetControlsEnabled(bool enabled) {
  for (HWND w : {name_, email_, driver_, comment_}) EnableWindow(w, enabled);
}

bool ReportDialog::OnButton(int index) {
  // With on_send set, button 1 closes the form only when on_send returns true.
  if (index == 1 && on_send) {
    if (on_send(*this)) return FormDialog::OnButton(index);
    return true;  // refused or not sent: the form stays with its text
  }
  if (index == 1) {
    // ReportFormProblem yields a text key or an empty view. The key selects the message below; a
    // key missing from the table shows nothing, but the form still stays open.
    std::string_view problem = ReportFormProblem(Name(), Email(), Comment());
    if (!problem.empty()) {
      static const TextRef kProblems[] = {
          TextRef{"Feedback", "Message4a", "Please specify your name!"},
          TextRef{"Feedback", "Message4b", "Please specify your email!"},
          TextRef{"Feedback", "Message4c", "Please specify valid email!"},
          TextRef{"Feedback", "Message4e", "Please write a comment!"},
      };
      for (const auto& t : kProblems) {
        if (t.key == problem) {
          // A nested information dialog owned by the report window; its modal loop disables the
          // form while it is shown.
          FormDialog info(DialogId::kInformation, window());
          info.SetText(ReadText(t));
          info.ShowModal();
        }
      }
      return true;  // the form stays open
    }
  }
  return FormDialog::OnButton(index);
}

std::string ReportDialog::Name() const { return GetText(name_); }
std::string ReportDialog::Email() const { return GetText(email_); }
std::string ReportDialog::Comment() const { return GetText(comment_); }
std::string ReportDialog::Driver() const {
  auto i = SendMessageW(driver_, CB_GETCURSEL, 0, 0);
  // No selection (CB_ERR, -1) or an index out of range gives an empty string. Indexes match
  // drivers_ because the items are added in its order to an unsorted list.
  return i >= 0 && static_cast<size_t>(i) < drivers_.size() ? drivers_[static_cast<size_t>(i)] : std::string();
}

// --- the shared dialogs ----------------------------------------------------

Dialogs::Dialogs(HWND owner)
    : owner_(owner),
      information_(std::make_unique<FormDialog>(DialogId::kInformation, owner)),
      yes_no_(std::make_unique<FormDialog>(DialogId::kYesNo, owner)),
      ok_cancel_(std::make_unique<FormDialog>(DialogId::kOkCancel, owner)) {
  // SetText calls Create, so these two windows exist from construction; ok/cancel is created on
  // first use.
  information_->SetText("");
  yes_no_->SetText("");
}

bool Dialogs::QuestionVisible() const {
  return information_->Showing() || yes_no_->Showing() || ok_cancel_->Showing();
}

std::string Dialogs::VisibleQuestionText() const {
  for (const auto* d : {information_.get(), yes_no_.get(), ok_cancel_.get()}) {
    if (d->Showing()) return d->Text();
  }
  return {};
}

int Dialogs::ShowModal(DialogId id, std::string_view text) {
  // Any id other than information or yes/no falls to the ok/cancel dialog.
  FormDialog* d = id == DialogId::kInformation ? information_.get()
                  : id == DialogId::kYesNo    ? yes_no_.get()
                                              : ok_cancel_.get();
  d->SetText(text);
  return d->ShowModal();
}

void ShowInformation(Dialogs& dialogs, std::string_view text) { ShowFormQuestion(dialogs, false, text, kQuestionOk); }

}  // namespace vx::ui
