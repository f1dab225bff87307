/*
 * Builds and drives the Win32 controls of the driver backup tab. These are a restore-point button
 * on the tab's own page and eight hidden sub-pages: device choice, backup settings, backup
 * progress, result, backup list, driver list, restore progress and deletion. BuildNext creates the
 * controls in steps, and every entry point calls BuildAll first so the handles it uses exist.
 * BackupPagesView is the host of a BackupPagesModel: clicks, ticks and selections are read into
 * the model, and the model calls back ShowSub, Changed, SetBusy and the dialog methods to update
 * the screen. A subclass on the page and on each sub-page passes the clock timer and list
 * selection changes back to the view. Stop joins the model before the subclasses and the timer are
 * removed.
 */
#include "ui/win32/backup_pages.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "common/logger.h"
#include "common/system_helpers.h"
#include "platform/platform.h"
#include "ui/model/main_thread_queue.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"
#include "ui/win32/image_button.h"
#include "ui/win32/image_progress_bar.h"

namespace vx::ui {

namespace {

// Width of the tab page in pixels. Headers, hints and sub-page panels all span it.
constexpr int kPageW = 760;
// Id of the elapsed-time clock timer. SetBusy sets it on page_ and SubclassProc matches it.
constexpr UINT_PTR kClockTimer = 0x3B02;
constexpr COLORREF kHeading = RGB(27, 54, 93);

// Control ids of the pages.
enum : int {
  // OnCommand only handles ids from kRestorePointButton to kKindCombo, apart from the three tab
  // actions. A new id has to fall inside that run, or it is passed on without being handled.
  kRestorePointButton = 300,
  kCheckAll = 301,
  kUncheckAll,
  kShowGroups,
  kMoreInfo,
  kWebSearch,
  kSelectNext,
  kBrowse,
  kCreate,
  kCancel,
  kResultClose,
  kRestoreListNext,
  kDriversCheckAll,
  kDriversUncheckAll,
  kRestore,
  kDelete,
  kDeviceList,
  kBackupList,
  kDriverList,
  kDeleteList,
  kKindCombo,
};

LabelStyle Heading() {
  LabelStyle s;
  s.points = 15;
  s.bold = true;
  s.colour = kHeading;
  s.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

LabelStyle Line(bool bold = false) {
  LabelStyle s;
  s.bold = bold;
  s.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

LabelStyle Link() {
  LabelStyle s = Line();
  s.clickable = true;
  s.colour = RGB(0, 102, 204);
  return s;
}

// Title and hint labels named from the prefix, for example "Panel3A" gives "Panel3ATitle" and
// "Panel3AHint".
void Header(HWND p, const std::string& name, const std::string& title, const std::string& hint) {
  CreateLabel(p, name + "Title", 0, RECT{24, 8, kPageW - 24, 36}, title, Heading());
  CreateLabel(p, name + "Hint", 0, RECT{24, 36, kPageW - 24, 60}, hint, Line());
}

HWND Button(HWND p, const std::string& name, int id, int x, int y, const std::string& caption,
            const char* picture) {
  HWND b = CreateImageButton(p, name, id, x, y, caption);
  SetImageActiveResID(b, picture);
  SetWindowPos(b, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return b;
}

// A report-style list view with single selection and headers that cannot be sorted; checks adds
// check boxes. Columns are inserted in the order given, each with its width in pixels.
HWND List(HWND p, const std::string& name, int id, const RECT& r, bool checks,
          std::initializer_list<std::pair<std::string, int>> columns) {
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                                  LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                              r.left, r.top, r.right - r.left, r.bottom - r.top, p,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
  SetControlName(list, name);
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(9)), TRUE);
  DWORD ex = LVS_EX_FULLROWSELECT | (checks ? LVS_EX_CHECKBOXES : 0);
  // Passing ex both as mask and as value sets these extended styles and leaves the others as they
  // are.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
  int i = 0;
  for (const auto& [text, width] : columns) {
    std::wstring w = Wide(text);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = w.data();
    col.cx = width;
    SendMessageW(list, LVM_INSERTCOLUMNW, i++, reinterpret_cast<LPARAM>(&col));
  }
  return list;
}

// Appends a row at the end: the first cell is the item text and the others are sub-items. param is
// stored so the row can be mapped back to the model, and a negative group means no group id. It
// returns the new row, or -1 if insertion failed, in which case no sub-items are set.
int AddRow(HWND list, const std::vector<std::string>& cells, LPARAM param, int group = -1) {
  std::wstring first = Wide(cells.empty() ? std::string() : cells[0]);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM | (group >= 0 ? LVIF_GROUPID : 0);
  item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = first.data();
  item.lParam = param;
  item.iGroupId = group;
  int row =
      static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  for (size_t c = 1; c < cells.size() && row >= 0; ++c) {
    std::wstring w = Wide(cells[c]);
    LVITEMW sub{};
    sub.iSubItem = static_cast<int>(c);
    sub.pszText = w.data();
    SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
  }
  return row;
}

int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

bool RowChecked(HWND list, int row) {
  // In a check-box list, state image 1 means unchecked and 2 means checked. Shifting by 12 gives
  // that index and subtracting 1 gives 0 or 1. Example: state 0x2000 gives 2, then 1, so the row
  // is checked. A row with no state image gives -1, so it is not checked.
  return ((SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
}

void SetRowChecked(HWND list, int row, bool checked) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  // Writes image 2 or 1, the same encoding RowChecked reads.
  item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

LPARAM RowParam(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

int SelectedRow(HWND list) {
  // Starting at -1 searches from the first row. The result is -1 when nothing is selected, and
  // callers test for that.
  return static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::string Caption(std::string_view section, std::string_view key, std::string_view fallback) {
  return CaptionText(ReadString(section, key, fallback));
}

// When the folder dialog opens, it selects the starting folder passed in data. That value is a
// wide path string, which is why the flag is TRUE.
int CALLBACK BrowseCallback(HWND window, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

// The model gets this view as its host, plus the main-thread port. main_ is set before the body
// runs, so the model receives a bound reference.
BackupPagesView::BackupPagesView(HWND page, Dialogs& dialogs, MainThreadPort& main, int first_action_id,
                                 std::filesystem::path devices_file, std::string backup_folder,
                                 std::function<void(bool)> set_busy)
    : page_(page),
      dialogs_(dialogs),
      first_action_id_(first_action_id),
      set_busy_(std::move(set_busy)),
      main_(main) {
  model_ = std::make_unique<BackupPagesModel>(*this, main_, std::move(devices_file),
                                              std::move(backup_folder));
  please_wait_ = std::make_unique<PleaseWaitDialog>(GetAncestor(page, GA_ROOT));
  // Only step 0 runs here; the panels are built later by BuildNext or BuildAll.
  BuildNext();  // the tab's first page; its hidden pages follow
}

// Stopping first makes the model's work finish before the controls and this view go away.
BackupPagesView::~BackupPagesView() { Stop(); }

void BackupPagesView::Stop() {
  // Stop only acts while a model exists, and model_ is reset at the end, so a second call,
  // including the one from the destructor, does nothing.
  if (!model_) return;
  // Joining first means no worker call reaches the view while the timer and subclasses are being
  // removed.
  model_->Join();
  KillTimer(page_, kClockTimer);
  RemoveWindowSubclass(page_, &BackupPagesView::SubclassProc, 0);
  // Entries stay null until step 1 has run, and subs_[0] is never created, hence the test.
  for (HWND s : subs_)
    if (s) RemoveWindowSubclass(s, &BackupPagesView::SubclassProc, 0);
  model_.reset();
}

// built_ counts steps. Step 0 adds the restore-point controls and subclasses the page, step 1
// creates the eight hidden panels, and steps 2 to 9 fill one panel each. The result is true once
// built_ has reached kBuildSteps; any call past the last step pins built_ there and returns true.
bool BackupPagesView::BuildNext() {
  switch (built_++) {
    case 0:
      // The restore point button on the tab's first page, below its actions.
      CreatePicture(page_, "Panel3Icon4", 0, 40, 392, "icon_restore_point");
      Button(page_, "Panel3Button4", kRestorePointButton, 110, 402,
             ReadString("Panel3", "Action4a", "Create restore point"), "Button240x28");
      CreateLabel(page_, "Panel3Hint4", 0, RECT{360, 404, kPageW - 24, 428},
                  ReadString("Panel3", "Action4b", "Lets Windows return to this moment."), Line());
      SetWindowSubclass(page_, &BackupPagesView::SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
      break;
    case 1:
      // Panel i holds the sub-page whose BackupSub value is i, and ShowSub shows the panel whose
      // index matches. A sub-page with no panel in 1 to 8 leaves all of them hidden.
      for (int i = 1; i < 9; ++i) {
        const auto sub = static_cast<BackupSub>(i);
        subs_[i] = CreatePanel(page_, BackupSubName(sub), RECT{0, 0, kPageW, 450}, "Panel");
        ShowWindow(subs_[i], SW_HIDE);
        // The lists' notifications go to their parent panel, so each panel needs the subclass for
        // OnListChanged to be reached.
        SetWindowSubclass(subs_[i], &BackupPagesView::SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
      }
      break;
    case 2: BuildSelect(subs_[1]); break;
    case 3: BuildSettings(subs_[2]); break;
    case 4: BuildProgress(subs_[3], false); break;
    case 5: BuildResult(subs_[4]); break;
    case 6: BuildRestoreList(subs_[5]); break;
    case 7: BuildRestoreDrivers(subs_[6]); break;
    case 8: BuildProgress(subs_[7], true); break;
    case 9: BuildDelete(subs_[8]); break;
    default:
      built_ = kBuildSteps;
      return true;
  }
  return built_ >= kBuildSteps;
}

// Loops until BuildNext reports that every step is done. After the first full build, each call
// costs one BuildNext.
void BackupPagesView::BuildAll() {
  while (!BuildNext()) {
  }
}

void BackupPagesView::BuildSelect(HWND p) {
  Header(p, "Panel3A", ReadString("Panel3", "Step1", "Step 1: choose the devices"),
         ReadString("Panel3", "Step1Hint", "Tick the devices whose drivers you want to back up."));
  device_list_ = List(p, "Panel3AList", kDeviceList, RECT{24, 74, 520, 398}, true,
                      {{ReadString("Panel3", "Device", "Device"), 300},
                       {ReadString("Panel3", "Type", "Type"), 170}});
  // Groups are on from the start; the Show groups link toggles them.
  SendMessageW(device_list_, LVM_ENABLEGROUPVIEW, TRUE, 0);
  device_found_ = CreateLabel(p, "Panel3AFound", 0, RECT{24, 404, 520, 428}, "", Line(true));
  const std::pair<TextRef, int> details[3] = {
      {TextRef{"Panel3", "Date", "Date"}, 0},
      {TextRef{"Panel3", "Version", "Version"}, 1},
      {TextRef{"Panel3", "Producer", "Producer"}, 2},
  };
  for (const auto& [text, i] : details) {
    // Captions and values are stacked 44 px apart. For i = 1, the caption's top is 118 and the
    // value's top is 138.
    CreateLabel(p, "Panel3ACaption" + std::to_string(i + 1), 0,
                RECT{536, 74 + i * 44, 740, 94 + i * 44}, ReadText(text) + ":", Line(true));
    device_details_[i] = CreateLabel(p, "Panel3ADetail" + std::to_string(i + 1), 0,
                                     RECT{536, 94 + i * 44, 740, 116 + i * 44}, "", Line());
  }
  CreateLabel(p, "Panel3AMoreInfo", kMoreInfo, RECT{536, 222, 740, 244},
              "> " + ReadString("Panel3", "MoreInfo", "More info"), Link());
  CreateLabel(p, "Panel3ASearch", kWebSearch, RECT{536, 248, 740, 270},
              "> " + ReadString("Panel3", "AskGoogle", "Search the web"), Link());
  CreateLabel(p, "Panel3ACheckAll", kCheckAll, RECT{536, 292, 740, 314},
              "> " + Caption("Buttons", "CheckAll", "Check all"), Link());
  CreateLabel(p, "Panel3AUncheckAll", kUncheckAll, RECT{536, 318, 740, 340},
              "> " + Caption("Buttons", "UncheckAll", "Uncheck all"), Link());
  CreateLabel(p, "Panel3AShowGroups", kShowGroups, RECT{536, 344, 740, 366},
              "> " + ReadString("Panel2", "ShowGroups", "Show groups"), Link());
  Button(p, "Panel3ANext", kSelectNext, 596, 398, Caption("Buttons", "Next", "Next"),
         "ButtonAction140x28");
}

void BackupPagesView::BuildSettings(HWND p) {
  Header(
      p, "Panel3B", ReadString("Panel3", "Step2", "Step 2: name and place the backup"),
      ReadString("Panel3", "Step2Hint", "Give the backup a name, choose its folder and its kind."));
  selected_text_ = CreateLabel(p, "Panel3BSelected", 0, RECT{24, 76, 736, 100}, "", Line(true));
  CreateLabel(p, "Panel3BNameCaption", 0, RECT{24, 112, 200, 136},
              ReadString("Panel3", "BackupName", "Backup name") + ":", Line());
  name_edit_ = CreateWindowExW(0, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 200,
                               110, 400, 26, p, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetControlName(name_edit_, "Panel3BName");
  SendMessageW(name_edit_, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(10)), TRUE);
  CreateLabel(p, "Panel3BFolderCaption", 0, RECT{24, 152, 200, 176},
              ReadString("Panel3", "BackupPath", "Backup folder") + ":", Line());
  // Read-only, so the folder only changes through Browse, which the model answers and ShowSub or
  // Changed write here.
  folder_edit_ = CreateWindowExW(0, L"EDIT", L"",
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY,
                                 200, 150, 400, 26, p, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetControlName(folder_edit_, "Panel3BFolder");
  SendMessageW(folder_edit_, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(10)), TRUE);
  CreateLabel(p, "Panel3BBrowse", kBrowse, RECT{612, 152, 736, 176},
              "> " + ReadString("Panel3", "Browse", "Browse..."), Link());
  CreateLabel(p, "Panel3BKindCaption", 0, RECT{24, 192, 200, 216},
              ReadString("Panel3", "Type", "Type") + ":", Line());
  kind_combo_ = CreateWindowExW(
      0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 200, 190, 220,
      200, p, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kKindCombo)), GetModuleHandleW(nullptr),
      nullptr);
  SetControlName(kind_combo_, "Panel3BKind");
  SendMessageW(kind_combo_, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(10)), TRUE);
  // Entries follow kBackupKindTexts order. The selected index is the kind given to SetKind, and
  // ShowSub uses it to index the same table.
  for (const auto& t : kBackupKindTexts)
    SendMessageW(kind_combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(ReadText(t)).c_str()));
  Button(p, "Panel3BCreate", kCreate, 24, 250,
         ReadString("Panel3", "CreateBackup", "Create backup"), "ButtonBackup");
}

// Serves both progress panels: k selects slot 0 (backup) or 1 (restore) in bar_, time_ and rows_.
// Only the backup panel gets the file count, the status line and Cancel, and code that uses
// files_, status_ or cancel_ tests the handle first.
void BackupPagesView::BuildProgress(HWND p, bool restore) {
  const int k = restore ? 1 : 0;
  const std::string name = restore ? "Panel3G" : "Panel3C";
  Header(p, name,
         restore ? ReadString("Panel3", "RestoreHint2", "Restoring drivers")
                 : ReadString("Panel3", "Step3", "Step 3: backing up"),
         restore
             ? ReadString("Panel3", "RestoreHint3", "Please wait while the drivers are put back.")
             : ReadString("Panel3", "Step3Hint", "Please wait while the drivers are saved."));
  ProgressColours colours;
  colours.background = RGB(236, 239, 243);
  colours.border = RGB(214, 219, 226);
  bar_[k] = CreateImageProgressBar(p, name + "Progress", RECT{24, 78, 736, 100}, colours);
  // With a maximum of 100, the model's percentage can be set directly as the position.
  SetProgressMax(bar_[k], 100);
  CreateLabel(p, name + "TimeCaption", 0, RECT{24, 106, 180, 130},
              ReadString("Panel3", "BackupTime", "Time elapsed") + ":", Line());
  time_[k] = CreateLabel(p, name + "Time", 0, RECT{180, 106, 300, 130}, "00:00", Line(true));
  if (!restore) {
    CreateLabel(p, name + "FilesCaption", 0, RECT{320, 106, 480, 130},
                ReadString("Panel3", "FilesCopied", "Files copied") + ":", Line());
    files_ = CreateLabel(p, name + "Files", 0, RECT{480, 106, 600, 130}, "0", Line(true));
    status_ = CreateLabel(p, name + "Status", 0, RECT{24, 398, 560, 422}, "", Line());
  }
  // The restore list runs further down because that panel has no status line or Cancel below it.
  rows_[k] = List(p, name + "List", 0, RECT{24, 136, 736, restore ? 420 : 390}, false,
                  {{ReadString("Panel3", "Device", "Device"), 380},
                   {ReadString("Panel3", "Date", "Date"), 140},
                   {ReadString("Panel3", "Status", "Status"), 160}});
  if (!restore)
    cancel_ = Button(p, "Panel3CCancel", kCancel, 584, 396, Caption("Buttons", "Cancel", "Cancel"),
                     "ButtonCancel152x29");
}

void BackupPagesView::BuildResult(HWND p) {
  Header(p, "Panel3D", ReadString("Panel3", "Action1a", "Back up drivers"),
         ReadString("Panel3", "Backup2", "The backup is ready."));
  CreatePicture(p, "Panel3DIcon", 0, 24, 84, "icon_success");
  result_text_ = CreateLabel(p, "Panel3DResult", 0, RECT{100, 90, 736, 122}, "", Heading());
  const TextRef captions[3] = {
      TextRef{"Panel3", "BackupName", "Backup name"},
      TextRef{"Panel3", "BackupPath", "Backup folder"},
      TextRef{"Panel3", "Type", "Type"},
  };
  for (int i = 0; i < 3; ++i) {
    CreateLabel(p, "Panel3DCaption" + std::to_string(i + 1), 0,
                RECT{100, 150 + i * 30, 260, 174 + i * 30}, ReadText(captions[i]) + ":",
                Line(true));
    result_lines_[i] = CreateLabel(p, "Panel3DLine" + std::to_string(i + 1), 0,
                                   RECT{260, 150 + i * 30, 736, 174 + i * 30}, "", Line());
  }
  Button(p, "Panel3DClose", kResultClose, 584, 396, Caption("Buttons", "Close", "Close"),
         "ButtonOkay152x29");
}

void BackupPagesView::BuildRestoreList(HWND p) {
  Header(p, "Panel3E", ReadString("Panel3", "Action2a", "Restore drivers"),
         ReadString("Panel3", "RestoreHint1", "Choose the backup to restore from."));
  backup_list_ = List(p, "Panel3EList", kBackupList, RECT{24, 74, 736, 384}, false,
                      {{ReadString("Panel3", "Backup1", "Backup"), 520},
                       {ReadString("Panel2", "Date", "Backup date"), 160}});
  Button(p, "Panel3ENext", kRestoreListNext, 596, 396, Caption("Buttons", "Next", "Next"),
         "ButtonAction140x28");
}

void BackupPagesView::BuildRestoreDrivers(HWND p) {
  Header(p, "Panel3F", ReadString("Panel3", "Action2a", "Restore drivers"),
         ReadString("Panel3", "Step4Hint", "Tick the drivers to put back."));
  driver_list_ = List(p, "Panel3FList", kDriverList, RECT{24, 74, 520, 384}, true,
                      {{ReadString("Panel3", "Device", "Device"), 280},
                       {ReadString("Panel2", "Date", "Backup date"), 100},
                       {ReadString("Panel3", "Type", "Type"), 90}});
  const TextRef captions[3] = {
      TextRef{"Panel3", "Date", "Date"},
      TextRef{"Panel3", "Version", "Version"},
      TextRef{"Panel3", "Producer", "Producer"},
  };
  for (int i = 0; i < 3; ++i) {
    CreateLabel(p, "Panel3FCaption" + std::to_string(i + 1), 0,
                RECT{536, 74 + i * 44, 740, 94 + i * 44}, ReadText(captions[i]) + ":", Line(true));
    driver_details_[i] = CreateLabel(p, "Panel3FDetail" + std::to_string(i + 1), 0,
                                     RECT{536, 94 + i * 44, 740, 116 + i * 44}, "", Line());
  }
  CreateLabel(p, "Panel3FCheckAll", kDriversCheckAll, RECT{536, 220, 740, 242},
              "> " + Caption("Buttons", "CheckAll", "Check all"), Link());
  CreateLabel(p, "Panel3FUncheckAll", kDriversUncheckAll, RECT{536, 246, 740, 268},
              "> " + Caption("Buttons", "UncheckAll", "Uncheck all"), Link());
  Button(p, "Panel3FRestore", kRestore, 556, 394,
         ReadString("Panel3", "RestoreDrivers", "Restore drivers"), "ButtonBackup");
}

void BackupPagesView::BuildDelete(HWND p) {
  Header(p, "Panel3H", ReadString("Panel3", "Action3a", "Delete backups"),
         ReadString("Panel3", "DeleteBackupHint", "Tick the backups you no longer need."));
  delete_list_ = List(p, "Panel3HList", kDeleteList, RECT{24, 74, 736, 384}, true,
                      {{ReadString("Panel3", "Backup1", "Backup"), 520},
                       {ReadString("Panel2", "Date", "Backup date"), 160}});
  Button(p, "Panel3HDelete", kDelete, 584, 396, ReadString("Panel3", "Delete", "Delete"),
         "ButtonCancel152x29");
}

// A running job keeps its current sub-page; otherwise the tab returns to its start view.
void BackupPagesView::Enter() {
  BuildAll();
  if (!model_ || model_->Running()) return;
  ShowSub(BackupSub::kStart);
}

bool BackupPagesView::OnCommand(int id) {
  if (!model_) return false;
  // The three ids starting at first_action_id_ are the tab's action buttons: open the device
  // choice, the backup list and the deletion list, in that order.
  const bool action = id >= first_action_id_ && id < first_action_id_ + 3;
  // Another page's command must not wait for these pages to be made.
  if (!action && (id < kRestorePointButton || id > kKindCombo)) return false;
  BuildAll();
  if (action) {
    // While a job runs, action clicks are taken (true) but ignored.
    if (model_->Running()) return true;
    if (id == first_action_id_) model_->OpenSelection();
    if (id == first_action_id_ + 1) model_->OpenRestoreList();
    if (id == first_action_id_ + 2) model_->OpenDeleteList();
    return true;
  }
  switch (id) {
    case kRestorePointButton:
      model_->RestorePointClick();
      break;
    case kCheckAll:
    case kUncheckAll:
      model_->CheckAll(id == kCheckAll);
      // Both the model and the visible boxes are updated, because the list is not refilled here.
      for (int r = 0, n = RowCount(device_list_); r < n; ++r)
        SetRowChecked(device_list_, r, id == kCheckAll);
      break;
    case kShowGroups: {
      const bool on = SendMessageW(device_list_, LVM_ISGROUPVIEWENABLED, 0, 0) != 0;
      SendMessageW(device_list_, LVM_ENABLEGROUPVIEW, !on, 0);
      break;
    }
    case kMoreInfo:
      model_->MoreInfo();
      break;
    case kWebSearch:
      model_->WebSearch();
      break;
    case kSelectNext:
      // Ticks only reach the model here, since SubclassProc forwards selection changes and not
      // check changes. Reading them before SelectionNext lets the model see what the user ticked.
      ReadDeviceChecks();
      model_->SelectionNext();
      break;
    case kBrowse:
      model_->BrowseFolder();
      break;
    case kCreate: {
      model_->SetName(GetText(name_edit_));
      const int kind = static_cast<int>(SendMessageW(kind_combo_, CB_GETCURSEL, 0, 0));
      // CB_GETCURSEL returns -1 when nothing is chosen, which maps to kind 0.
      model_->SetKind(kind < 0 ? 0 : kind);
      model_->CreateBackupClick();
      break;
    }
    case kCancel:
      model_->CancelClick();
      break;
    case kResultClose:
      model_->ResultClose();
      break;
    case kRestoreListNext: {
      const int row = SelectedRow(backup_list_);
      // A row's param is its index in model_->Backups(). With no row selected, RestoreListNext
      // runs on the model's earlier selection.
      if (row >= 0) model_->SelectBackup(static_cast<size_t>(RowParam(backup_list_, row)));
      model_->RestoreListNext();
      break;
    }
    case kDriversCheckAll:
    case kDriversUncheckAll:
      model_->CheckAllDrivers(id == kDriversCheckAll);
      for (int r = 0, n = RowCount(driver_list_); r < n; ++r)
        SetRowChecked(driver_list_, r, id == kDriversCheckAll);
      break;
    case kRestore:
      ReadDriverChecks();
      model_->RestoreClick();
      break;
    case kDelete:
      // Reads every tick and the current selection into the model before the deletion runs.
      ReadBackupChecks(delete_list_);
      model_->DeleteClick();
      break;
    default:
      return false;
  }
  return true;
}

// --- Lists ------------------------------------------------------------------

void BackupPagesView::FillDevices() {
  SendMessageW(device_list_, LVM_DELETEALLITEMS, 0, 0);
  // Groups are removed too, so the new group ids start again at 0 and match the group index.
  SendMessageW(device_list_, LVM_REMOVEALLGROUPS, 0, 0);
  const auto& groups = model_->Groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    std::wstring header = Wide(groups[g].class_name);
    LVGROUP group{};
    group.cbSize = sizeof group;
    group.mask = LVGF_HEADER | LVGF_GROUPID;
    group.pszHeader = header.data();
    group.iGroupId = static_cast<int>(g);
    SendMessageW(device_list_, LVM_INSERTGROUP, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&group));
    for (size_t i = 0; i < groups[g].items.size(); ++i) {
      const auto& item = groups[g].items[i];
      int row = AddRow(device_list_, {item.device.description, groups[g].class_name},
                       static_cast<LPARAM>((g << 16) | i), static_cast<int>(g));
      if (row >= 0) SetRowChecked(device_list_, row, item.checked);
    }
  }
  // Refilling loses the selection, so the detail labels are cleared to match.
  SetText(device_found_, model_->FoundText());
  for (HWND d : device_details_) SetText(d, "");
}

// Each row's param is its index in model_->Backups(). Tick boxes are only set for the deletion
// list.
void BackupPagesView::FillBackups(HWND list, bool checks) {
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const auto& rows = model_->Backups();
  for (size_t i = 0; i < rows.size(); ++i) {
    int row = AddRow(list, {rows[i].shown, rows[i].date}, static_cast<LPARAM>(i));
    if (checks && row >= 0) SetRowChecked(list, row, rows[i].checked);
  }
}

void BackupPagesView::FillDrivers() {
  SendMessageW(driver_list_, LVM_DELETEALLITEMS, 0, 0);
  const auto& rows = model_->Drivers();
  for (size_t i = 0; i < rows.size(); ++i)
    AddRow(driver_list_, {rows[i].entry.driver_name, rows[i].entry.backup_date, rows[i].kind_text},
           static_cast<LPARAM>(i));
  // Cleared for the same reason as in FillDevices: the selection does not survive the refill.
  for (HWND d : driver_details_) SetText(d, "");
}

void BackupPagesView::ReadDeviceChecks() {
  for (int r = 0, n = RowCount(device_list_); r < n; ++r) {
    const LPARAM param = RowParam(device_list_, r);
    // Unpacks the group and item indices packed in FillDevices.
    model_->Check(static_cast<size_t>(param >> 16), static_cast<size_t>(param & 0xFFFF),
                  RowChecked(device_list_, r));
  }
}

void BackupPagesView::ReadBackupChecks(HWND list) {
  for (int r = 0, n = RowCount(list); r < n; ++r)
    model_->CheckBackup(static_cast<size_t>(RowParam(list, r)), RowChecked(list, r));
  // The selection is passed after the ticks, so the model gets both before its action runs.
  const int row = SelectedRow(list);
  if (row >= 0) model_->SelectBackup(static_cast<size_t>(RowParam(list, row)));
}

void BackupPagesView::ReadDriverChecks() {
  for (int r = 0, n = RowCount(driver_list_); r < n; ++r)
    model_->CheckDriver(static_cast<size_t>(RowParam(driver_list_, r)),
                        RowChecked(driver_list_, r));
  const int row = SelectedRow(driver_list_);
  if (row >= 0) model_->SelectDriver(static_cast<size_t>(RowParam(driver_list_, row)));
}

void BackupPagesView::OnListChanged(HWND list, int item, LPARAM param) {
  // Acts only when the item is now selected. Deselections, and notices for item -1 that cover
  // every row, are ignored. param is the notice's lParam, the same value RowParam would read.
  if (item < 0 || !(SendMessageW(list, LVM_GETITEMSTATE, item, LVIS_SELECTED) & LVIS_SELECTED))
    return;
  if (list == device_list_) {
    model_->Select(static_cast<size_t>(param >> 16), static_cast<size_t>(param & 0xFFFF));
    if (const BackupDevice* d = model_->Selected()) {
      SetText(device_details_[0], d->driver_date);
      SetText(device_details_[1], d->driver_version);
      SetText(device_details_[2], d->vendor);
    }
  } else if (list == driver_list_) {
    model_->SelectDriver(static_cast<size_t>(param));
    if (const auto* d = model_->SelectedDriver()) {
      SetText(driver_details_[0], d->entry.driver_date);
      SetText(driver_details_[1], d->entry.driver_version);
      SetText(driver_details_[2], d->entry.driver_producer);
    }
  } else if (list == backup_list_ || list == delete_list_) {
    model_->SelectBackup(static_cast<size_t>(param));
  }
}

// --- The host -----------------------------------------------------------------

void BackupPagesView::Inform(std::string_view text) {
  // The worker's calls wait for the dialog instead of running under it.
  ModalLoopScope hold;
  ShowInformation(dialogs_, text);
}

bool BackupPagesView::Ask(std::string_view text) {
  ModalLoopScope hold;
  // Only kAnswerYes counts as yes; any other answer, closing the dialog included, is a no.
  const bool yes = ShowFormQuestion(dialogs_, false, text, kQuestionYesNo) == kAnswerYes;
  return yes;
}

bool BackupPagesView::AskOtherWindows(std::string_view current, std::string_view recorded) {
  ModalLoopScope hold;
  RestoreWarningDialog warning(GetAncestor(page_, GA_ROOT));
  warning.SetVersions(std::string(current), std::string(recorded));
  // Only a ShowModal result of 1 counts as consent.
  const bool yes = warning.ShowModal() == 1;
  return yes;
}

std::optional<std::string> BackupPagesView::BrowseFolder(std::string_view title,
                                                         std::string_view current) {
  ModalLoopScope hold;
  std::wstring wtitle = Wide(title), start = Wide(current);
  BROWSEINFOW info{};
  info.hwndOwner = GetAncestor(page_, GA_ROOT);
  info.lpszTitle = wtitle.c_str();
  // Only file system folders can be chosen. The starting folder is set by BrowseCallback once the
  // dialog is up.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = &BrowseCallback;
  // start lives until this method returns, so the pointer stays valid for the whole dialog.
  info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  std::optional<std::string> chosen;
  if (PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH] = {};
    // Cancel leaves chosen empty, and so does an item with no file system path. The item list the
    // dialog returns is freed with CoTaskMemFree either way.
    if (SHGetPathFromIDListW(pidl, path)) chosen = Narrow(path);
    CoTaskMemFree(pidl);
  }
  return chosen;
}

void BackupPagesView::ShowDetails(std::string_view key) {
  BuildAll();
  ModalLoopScope hold;
  DetailsDialog details(GetAncestor(page_, GA_ROOT));
  details.SetKey(std::string(key));
  details.ShowModal();
}

void BackupPagesView::OpenUrl(std::string_view url) {
  ShellExecuteW(GetAncestor(page_, GA_ROOT), L"open", Wide(url).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

void BackupPagesView::Reboot() { RebootSystem(); }

// Modeless, so the message loop and the model keep running. ClosePleaseWait only closes it while
// it is showing, so extra calls are harmless.
void BackupPagesView::ShowPleaseWait(std::string_view text) {
  please_wait_->SetText(text);
  please_wait_->ShowModeless();
}

void BackupPagesView::ClosePleaseWait() {
  if (please_wait_->Showing()) please_wait_->Close(0);
}

// Fills the target panel from the model first, then shows it and hides every other panel.
void BackupPagesView::ShowSub(BackupSub sub) {
  BuildAll();
  const int index = static_cast<int>(sub);
  switch (sub) {
    case BackupSub::kSelect:
      FillDevices();
      break;
    case BackupSub::kSettings:
      SetText(selected_text_, model_->SelectedText());
      SetText(name_edit_, model_->Name());
      SetText(folder_edit_, model_->Folder());
      SendMessageW(kind_combo_, CB_SETCURSEL, model_->Kind(), 0);
      break;
    case BackupSub::kProgress:
    case BackupSub::kRestoreProgress: {
      const int k = sub == BackupSub::kRestoreProgress ? 1 : 0;
      SendMessageW(rows_[k], LVM_DELETEALLITEMS, 0, 0);
      // Resetting rows_shown_ makes Changed append the model's rows from the first one again.
      rows_shown_ = 0;
      ResetProgress(bar_[k]);
      SetText(time_[k], "00:00");
      // files_ and status_ only exist on the backup panel, hence the tests.
      if (files_) SetText(files_, "0");
      if (status_) SetText(status_, "");
      break;
    }
    case BackupSub::kResult:
      SetText(result_text_, model_->ResultText());
      SetText(result_lines_[0], model_->Name());
      SetText(result_lines_[1], model_->Folder());
      SetText(result_lines_[2], ReadText(kBackupKindTexts[model_->Kind()]));
      break;
    case BackupSub::kRestoreList:
      FillBackups(backup_list_, false);
      break;
    case BackupSub::kRestoreDrivers:
      FillDrivers();
      break;
    case BackupSub::kDelete:
      FillBackups(delete_list_, true);
      break;
    case BackupSub::kStart:
      break;
  }
  // The panel is raised before it is shown, so it covers the page's own controls and the other
  // panels.
  for (int i = 1; i < 9; ++i) {
    if (i == index) {
      BringToFront(subs_[i]);
      ShowWindow(subs_[i], SW_SHOW);
    } else {
      ShowWindow(subs_[i], SW_HIDE);
    }
  }
}

// The clock timer runs and Cancel is enabled only while busy; the owner is told through set_busy_
// as well.
void BackupPagesView::SetBusy(bool busy) {
  BuildAll();
  if (busy) {
    SetTimer(page_, kClockTimer, 1000, nullptr);
  } else {
    KillTimer(page_, kClockTimer);
  }
  if (cancel_) EnableWindow(cancel_, busy);
  if (set_busy_) set_busy_(busy);
}

// The model's notice that its state changed. A progress panel gets the percentage, any new rows,
// the status, the time and the file count. The deletion list is refilled, and the settings panel
// refreshes its folder after Browse.
void BackupPagesView::Changed() {
  BuildAll();
  if (!model_) return;
  const BackupSub sub = model_->Sub();
  if (sub == BackupSub::kProgress || sub == BackupSub::kRestoreProgress) {
    const int k = sub == BackupSub::kRestoreProgress ? 1 : 0;
    SetProgressPosition(bar_[k], model_->ProgressPercent());
    SetProgressCaption(bar_[k], std::to_string(model_->ProgressPercent()) + "%");
    const auto& rows = model_->Rows();
    // Appends only the rows past rows_shown_. Example: with 3 shown and 5 in the model, rows 3 and
    // 4 are added and rows_shown_ ends at 5.
    for (; rows_shown_ < rows.size(); ++rows_shown_)
      AddRow(rows_[k], {rows[rows_shown_].driver, rows[rows_shown_].date, rows[rows_shown_].status},
             0);
    if (status_) SetText(status_, model_->Status());
    SetText(time_[k], model_->Elapsed());
    if (files_) SetText(files_, std::to_string(model_->FilesCopied()));
  }
  if (sub == BackupSub::kDelete) FillBackups(delete_list_, true);
  if (sub == BackupSub::kSettings) SetText(folder_edit_, model_->Folder());
}

// Runs on each one-second clock tick and updates only the elapsed time of whichever progress panel
// is current.
void BackupPagesView::Tick() {
  if (!model_) return;
  const BackupSub sub = model_->Sub();
  if (sub == BackupSub::kProgress || sub == BackupSub::kRestoreProgress)
    SetText(time_[sub == BackupSub::kRestoreProgress ? 1 : 0], model_->Elapsed());
}

// data is the view pointer given to SetWindowSubclass. Every message except the clock timer, the
// subclassed window's own WM_TIMER, goes on to DefSubclassProc.
LRESULT CALLBACK BackupPagesView::SubclassProc(HWND window, UINT msg, WPARAM wp, LPARAM lp,
                                               UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<BackupPagesView*>(data);
  switch (msg) {
    case WM_TIMER:
      if (window == self->page_ && wp == kClockTimer) {
        self->Tick();
        return 0;
      }
      break;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->code == LVN_ITEMCHANGED) {
        const auto* lv = reinterpret_cast<const NMLISTVIEW*>(lp);
        // Only changes in the selected bit are forwarded. Ticking a box changes the state image
        // bits, so it does not reach OnListChanged.
        if ((lv->uChanged & LVIF_STATE) && ((lv->uNewState ^ lv->uOldState) & LVIS_SELECTED))
          self->OnListChanged(hdr->hwndFrom, lv->iItem, lv->lParam);
      }
      break;
    }
  }
  return DefSubclassProc(window, msg, wp, lp);
}

}  // namespace vx::ui
