/*
 * Builds and runs the settings page's three tabs (general, internet, schedule) and the about
 * page's links and feedback form. Build creates every control and keeps its handle, so it must run
 * before Fill or OnCommand. SetModel supplies the page model. Fill copies one tab's values from
 * the model into the controls. OnCommand sends each Browse button to a folder picker and the proxy
 * box to the enabling of the proxy fields. Each Apply button gathers its tab's control states into
 * a value struct, passes it to the model, and shows the result through ShowResult. AboutView opens
 * addresses from its link labels and runs the feedback form.
 */
#include "ui/win32/settings_view.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>

#include "base/text.h"
#include "common/date_time.h"
#include "common/logger.h"
#include "ui/model/about_page.h"
#include "ui/model/language.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"
#include "ui/win32/image_button.h"

namespace vx::ui {

namespace {

// Command ids, numbered one after another from 501. SettingsView::OnCommand turns down any id
// outside kSettingsViewFirstId..kSettingsViewLastId before its switch, so the settings ids must
// fall inside that range.
enum : int {
  kBackupBrowse = 501,
  kDownloadBrowse,
  kGeneralApply,
  kProxyBox,
  kInternetApply,
  kScheduleApply,
  kInternetLink,
  kSupportLink,
};

constexpr COLORREF kLinkBlue = RGB(0, 102, 204);

LabelStyle Caption() {
  LabelStyle s;
  s.format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

// Every control is a visible child window and a tab stop. The id travels in the HMENU argument as
// the child id, and each control gets its name and the 10-point UI font.
HWND Child(HWND parent, const wchar_t* cls, std::string_view name, DWORD style, DWORD ex_style,
           const RECT& r, std::string_view text = {}, int id = 0) {
  HWND w = CreateWindowExW(
      ex_style, cls, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top,
      r.right - r.left, r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      GetModuleHandleW(nullptr), nullptr);
  SetControlName(w, name);
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(10)), TRUE);
  return w;
}

// Single-line edit that scrolls sideways past its width, drawn with a sunken edge.
HWND Edit(HWND parent, std::string_view name, const RECT& r, DWORD extra = 0) {
  return Child(parent, L"EDIT", name, ES_AUTOHSCROLL | extra, WS_EX_CLIENTEDGE, r);
}

// Tick boxes wrap long captions and align them to the top, which is why the smart-mode box gets a
// 44-pixel-high rectangle.
HWND Check(HWND parent, std::string_view name, const RECT& r, std::string_view text, int id = 0) {
  return Child(parent, L"BUTTON", name, BS_AUTOCHECKBOX | BS_MULTILINE | BS_TOP, 0, r,
               CaptionText(text), id);
}

// For a drop-down list, the window height includes the opened list, so r.bottom is replaced by a
// height of 200 pixels.
HWND List(HWND parent, std::string_view name, const RECT& r) {
  // The list offers only its fixed entries.
  return Child(parent, L"COMBOBOX", name, CBS_DROPDOWNLIST | WS_VSCROLL, 0,
               RECT{r.left, r.top, r.right, r.top + 200});
}

void AddChoice(HWND list, std::string_view text) {
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

// Image button with the action image; afterwards it is placed at (x, y) again without changing its
// size.
HWND Button(HWND parent, std::string_view name, int id, int x, int y, std::string_view caption) {
  HWND b = CreateImageButton(parent, name, id, x, y, caption);
  SetImageActiveResID(b, "ButtonAction140x28");
  SetWindowPos(b, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return b;
}

bool Ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Tick(HWND box, bool on) {
  SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// CB_GETCURSEL returns CB_ERR (-1) when nothing is selected, and that value is passed on as the
// choice.
int Choice(HWND list) { return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0)); }
void Choose(HWND list, int index) {
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Folder picker callback: once the dialog is ready, it selects the path string passed as data.
// That string belongs to Browse and lives until SHBrowseForFolderW returns.
int CALLBACK BrowseStart(HWND window, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

SettingsView::SettingsView(std::function<Dialogs*()> dialogs, std::function<void()> go_home)
    : dialogs_(dialogs), go_home_(std::move(go_home)) {}

void SettingsView::Build(HWND general, HWND internet, HWND schedule) {
  // The date and time picker class must be registered before s_time_ is created below.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES};
  InitCommonControlsEx(&icc);
  const std::string browse = ReadString("Panel3", "Browse", "Browse...");
  const std::string apply = ReadString("Buttons", "Apply", "Apply");
  // General: two folders, four boxes.
  CreateLabel(general, "Panel5ALabel2", 0, RECT{20, 12, 690, 34},
              ReadString("Panel5", "BackupPath", "Folder for backup/restore drivers"), Caption());
  backup_ = Edit(general, "Panel5AEdit1", RECT{20, 38, 540, 64});
  Button(general, "Panel5AButton1", kBackupBrowse, 556, 37, browse);
  CreateLabel(general, "Panel5ALabel3", 0, RECT{20, 76, 690, 98},
              ReadString("Panel5", "DownloadPath", "Save downloded drivers to this folder"),
              Caption());
  download_ = Edit(general, "Panel5AEdit2", RECT{20, 102, 540, 128});
  Button(general, "Panel5AButton2", kDownloadBrowse, 556, 101, browse);
  alert_ =
      Check(general, "Panel5ACheckBox1", RECT{20, 146, 690, 170},
            ReadString("Panel5", "ShowAlertMessage", "Show alert messages when restoring drivers"));
  reboot_ = Check(
      general, "Panel5ACheckBox2", RECT{20, 174, 690, 198},
      ReadString("Panel5", "ShowRebootMessage", "Show reboot message after drivers restoration"));
  feedback_ = Check(general, "Panel5ACheckBox3", RECT{20, 202, 690, 226},
                    ReadString("Panel5", "ShowFeedbackMessage", "Show feedback message"));
  notifications_ =
      Check(general, "Panel5ACheckBox4", RECT{20, 230, 690, 254},
            ReadString("Tray", "TrayNotification",
                       "Turn off notifications regarding new devices or outdated drivers."));
  Button(general, "Panel5AButton3", kGeneralApply, 556, 272, apply);

  // Internet: the proxy and the download limit.
  proxy_ = Check(internet, "Panel5BCheckBox1", RECT{20, 12, 690, 36},
                 ReadString("Panel5", "EnableProxy", "Enable proxy settings"), kProxyBox);
  const TextRef fields[4] = {TextRef{"Panel5", "Address", "Address"},
                             TextRef{"Panel5", "Port", "Port"}, TextRef{"Panel5", "Login", "Login"},
                             TextRef{"Panel5", "Password", "Password"}};
  // Pointers to the member handles let one loop create all four edits. Rows are 34 pixels apart
  // from y = 46, so the password row is at 148.
  HWND* edits[4] = {&address_, &port_, &login_, &password_};
  for (int i = 0; i < 4; ++i) {
    const int y = 46 + i * 34;
    CreateLabel(internet, "Panel5BLabel" + std::to_string(i + 1), 0, RECT{40, y, 160, y + 26},
                ReadText(fields[i]) + ":", Caption());
    *edits[i] = Edit(internet, "Panel5BEdit" + std::to_string(i + 1), RECT{170, y, 470, y + 26},
                     i == 1   ? ES_NUMBER
                     : i == 3 ? ES_PASSWORD
                              : 0);
  }
  // The port edit accepts digits only (ES_NUMBER) and at most 5 characters, so 99999 is the
  // largest value it can hold.
  SendMessageW(port_, EM_SETLIMITTEXT, 5, 0);
  CreateLabel(internet, "Panel5BLabel5", 0, RECT{20, 196, 460, 222},
              ReadString("Panel5", "SimultaneousDownloads",
                         "Maximum number of simultaneous driver downloads") +
                  ":",
              Caption());
  downloads_ = List(internet, "Panel5BComboBox1", RECT{470, 194, 540, 220});
  // List entries are "1" up to kDownloadChoices, so index 0 shows "1".
  for (int n = 1; n <= kDownloadChoices; ++n) AddChoice(downloads_, std::to_string(n));
  Button(internet, "Panel5BButton1", kInternetApply, 556, 272, apply);

  // Schedule: the scan at start-up, the scheduled scan and the automatic one.
  at_startup_ = Check(schedule, "Panel5CCheckBox1", RECT{20, 12, 690, 36},
                      ReadString("Panel5", "ScanAtStartup", "Automatically run scan at startup"));
  s_enable_ = Check(schedule, "Panel5CCheckBox2", RECT{20, 52, 200, 76},
                    ReadString("Panel5", "SelectTime", "Select time"));
  // Shows only the time of day, with a spin control instead of a calendar drop-down.
  s_time_ = Child(schedule, DATETIMEPICK_CLASSW, "Panel5CDateTimePicker1",
                  DTS_TIMEFORMAT | DTS_UPDOWN, 0, RECT{210, 50, 330, 76});
  CreateLabel(schedule, "Panel5CLabel2", 0, RECT{350, 50, 450, 76},
              ReadString("Panel5", "Frequency", "Frequency") + ":", Caption());
  s_mode_ = List(schedule, "Panel5CComboBox1", RECT{460, 50, 610, 76});
  // Entries follow the order of kFrequencyChoices; the selected index is what s_mode holds.
  for (const auto& t : kFrequencyChoices) AddChoice(s_mode_, ReadText(t));
  smart_ = Check(
      schedule, "Panel5CCheckBox3", RECT{20, 100, 690, 144},
      FormatText(
          ReadString("Panel5", "SmartMode",
                     "Your computer will be automatically checked for driver updates while in "
                     "idle mode"),
          {"Vantrix"}));
  smart_mode_ = List(schedule, "Panel5CComboBox2", RECT{40, 138, 190, 164});
  for (const auto& t : kSmartChoices) AddChoice(smart_mode_, ReadText(t));
  Button(schedule, "Panel5CButton1", kScheduleApply, 556, 272, apply);
}

void SettingsView::SetModel(std::unique_ptr<SettingsPageModel> model) { model_ = std::move(model); }

// sub chooses the tab (0 general, 1 internet, 2 schedule); any other value, or a missing model,
// leaves every control as it is.
void SettingsView::Fill(int sub) {
  if (!model_) return;
  if (sub == 0) {
    GeneralValues v = model_->General();
    SetText(backup_, v.backup_path);
    SetText(download_, v.download_path);
    Tick(alert_, v.show_alert_messages);
    Tick(reboot_, v.show_reboot_message);
    Tick(feedback_, v.show_feedback_message);
    Tick(notifications_, v.notifications_off);
  } else if (sub == 1) {
    InternetValues v = model_->Internet();
    Tick(proxy_, v.use_proxy);
    SetText(address_, v.address);
    SetText(port_, v.port);
    SetText(login_, v.login);
    SetText(password_, v.password);
    Choose(downloads_, v.downloads_choice);
    // Runs after the proxy box is ticked, so the enabled state of the four edits matches the
    // model's value.
    EnableProxyEdits();
  } else if (sub == 2) {
    ScheduleValues v = model_->Schedule();
    Tick(at_startup_, v.start_with_windows);
    Tick(s_enable_, v.s_enable);
    platform::LocalTime t;
    // The picker is set only when the stored value converts; otherwise it keeps whatever time it
    // showed.
    if (LocalTimeFromDateTime(v.s_time, t)) {
      SYSTEMTIME st{};
      st.wYear = static_cast<WORD>(t.year);
      st.wMonth = static_cast<WORD>(t.month);
      st.wDay = static_cast<WORD>(t.day);
      st.wHour = static_cast<WORD>(t.hour);
      st.wMinute = static_cast<WORD>(t.minute);
      st.wSecond = static_cast<WORD>(t.second);
      SendMessageW(s_time_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    }
    Choose(s_mode_, v.s_mode);
    Tick(smart_, v.s_smart_scan);
    Choose(smart_mode_, v.s_smart_mode);
  }
}

void SettingsView::EnableProxyEdits() {
  // The model decides from the box's state whether the address, port, login and password edits are
  // usable.
  const bool on = SettingsPageModel::ProxyEditsEnabled(Ticked(proxy_));
  for (HWND e : {address_, port_, login_, password_}) EnableWindow(e, on);
}

// Opens the folder picker at the edit's current text, owned by the top-level window, and writes
// the chosen folder back through BrowsedFolderText.
void SettingsView::Browse(HWND edit) {
  std::wstring start = Wide(GetText(edit));
  std::wstring title = Wide(ReadString("Panel3", "ChooseFolder", "Choose folder"));
  BROWSEINFOW bi{};
  bi.hwndOwner = GetAncestor(edit, GA_ROOT);
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bi.lpfn = &BrowseStart;
  bi.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
  // Cancelled: the edit keeps its text.
  if (!chosen) return;
  wchar_t path[MAX_PATH] = {};
  if (SHGetPathFromIDListW(chosen, path)) SetText(edit, BrowsedFolderText(Narrow(path)));
  // Only an item list that was actually returned is freed; the path is copied out before that.
  CoTaskMemFree(chosen);
}

void SettingsView::ShowResult(const ApplyResult& r) {
  // The message is shown only when a dialogs object is available at that moment; returning home
  // does not depend on it.
  if (Dialogs* d = dialogs_()) ShowInformation(*d, r.message);
  if (r.go_home && go_home_) go_home_();
}

bool SettingsView::OnCommand(int id) {
  // Other ids are declined at once, so the caller can offer them to other views.
  if (id < kSettingsViewFirstId || id > kSettingsViewLastId) return false;
  switch (id) {
    case kBackupBrowse:
      Browse(backup_);
      return true;
    case kDownloadBrowse:
      Browse(download_);
      return true;
    case kProxyBox:
      EnableProxyEdits();
      return true;
    default:
      break;
  }
  // Without a model, the Apply ids still count as handled but change nothing.
  if (!model_) return id == kGeneralApply || id == kInternetApply || id == kScheduleApply;
  if (id == kGeneralApply) {
    GeneralValues v;
    v.backup_path = GetText(backup_);
    v.download_path = GetText(download_);
    v.show_alert_messages = Ticked(alert_);
    v.show_reboot_message = Ticked(reboot_);
    v.show_feedback_message = Ticked(feedback_);
    v.notifications_off = Ticked(notifications_);
    ShowResult(model_->ApplyGeneral(v));
    return true;
  }
  if (id == kInternetApply) {
    InternetValues v;
    v.use_proxy = Ticked(proxy_);
    v.address = GetText(address_);
    v.port = GetText(port_);
    v.login = GetText(login_);
    v.password = GetText(password_);
    v.downloads_choice = Choice(downloads_);
    ShowResult(model_->ApplyInternet(v));
    return true;
  }
  if (id == kScheduleApply) {
    ScheduleValues v;
    v.start_with_windows = Ticked(at_startup_);
    v.s_enable = Ticked(s_enable_);
    SYSTEMTIME st{};
    // Starts from the stored time, so a picker without a valid time saves the value it had before.
    v.s_time = model_->Schedule().s_time;
    if (SendMessageW(s_time_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) == GDT_VALID) {
      platform::LocalTime t;
      t.year = st.wYear;
      t.month = st.wMonth;
      t.day = st.wDay;
      t.hour = st.wHour;
      t.minute = st.wMinute;
      t.second = st.wSecond;
      v.s_time = DateTimeFromLocalTime(t);
    }
    v.s_mode = Choice(s_mode_);
    v.s_smart_scan = Ticked(smart_);
    v.s_smart_mode = Choice(smart_mode_);
    ShowResult(model_->ApplySchedule(v));
    return true;
  }
  return false;
}

AboutView::AboutView(std::function<Dialogs*()> dialogs, std::function<void()> go_home)
    : dialogs_(dialogs), go_home_(std::move(go_home)) {}

void AboutView::BuildLinks(HWND general) {
  LabelStyle bold = Caption();
  bold.bold = true;
  LabelStyle link = Caption();
  link.clickable = true;
  link.colour = kLinkBlue;
  const std::string internet = ReadString("About", "Internet", "Internet");
  const std::string support = ReadString("About", "Support", "Support");
  CreateLabel(general, "Panel6ALabel5", 0, RECT{176, 200, 290, 224}, internet + ":", bold);
  CreateLabel(general, "Panel6ALabel5b", kInternetLink, RECT{290, 200, 600, 224}, internet, link);
  CreateLabel(general, "Panel6ALabel6", 0, RECT{176, 228, 290, 252}, support + ":", bold);
  CreateLabel(general, "Panel6ALabel6b", kSupportLink, RECT{290, 228, 600, 252}, support, link);
}

bool AboutView::OnCommand(int id) {
  // Only the two link labels are handled; every other id is left to the caller.
  if (id != kInternetLink && id != kSupportLink) return false;
  const std::string address = id == kInternetLink ? HomePageAddress() : SupportPageAddress();
  // Opens the address with the shell's default handler for it.
  ShellExecuteW(nullptr, L"open", Wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

void AboutView::SubmitFeedback(HWND owner, const std::filesystem::path& data_dir,
                               const std::filesystem::path& program_dir) {
  FeedbackStart start = StartFeedback();
  // When StartFeedback does not call for the form, only its message is shown and no file is read.
  if (!start.open_form) {
    if (Dialogs* d = dialogs_()) ShowInformation(*d, start.message);
    return;
  }
  std::string devices;
  // Devices.ini is read whole and in binary mode, with no newline translation; a missing file
  // leaves the text empty.
  std::ifstream in(data_dir / "Devices.ini", std::ios::binary);
  if (in) devices.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ReportDialog report(owner, devices);
  // Capturing report by reference holds because ShowModal below does not return until the form is
  // closed. The handler's return value is r.close_form.
  report.on_send = [&report, program_dir](ReportDialog& form) {
    ReportForm f;
    f.name = form.Name();
    f.email = form.Email();
    f.driver = form.Driver();
    // Windows line breaks are turned into single newlines before splitting, so each comment line
    // arrives without a trailing carriage return.
    for (std::string line : Split(ReplaceAll(form.Comment(), "\r\n", "\n"), '\n'))
      f.comment_lines.push_back(line);
    // The form's controls stay disabled for as long as SendReportForm runs, and are enabled again
    // whatever its result.
    form.SetControlsEnabled(false);
    ReportFormResult r = SendReportForm(f, program_dir);
    form.SetControlsEnabled(true);
    // The result message is owned by the report window, so it appears above the form.
    FormDialog info(DialogId::kInformation, report.window());
    info.SetText(r.message);
    info.ShowModal();
    return r.close_form;
  };
  report.ShowModal();
  // Goes home once the form closes, whether or not a report was sent.
  if (go_home_) go_home_();
}

}  // namespace vx::ui
