/*
 * Runs the backup, restore and delete sub-pages of a window through the BackupPagesHost interface
 * and keeps their state and lists in BackupPagesModel. Long jobs (restore point, backup, restore)
 * run on a worker thread started by RunWorker. Their engine callbacks and final result go through
 * main_.Call, so the callbacks change model fields on the window thread. running_ blocks new jobs,
 * the progress callbacks poll cancel_, and Join, called from the destructor, serves main-thread
 * calls until the worker ends. folder_ keeps a trailing backslash and is reread from the settings
 * registry before lists or names are built.
 */
#include "ui/model/backup_pages.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/settings.h"
#include "engine/core_devices.h"
#include "install/restore_point.h"
#include "platform/platform.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// The device description is appended to this query base after WebSearchUrl encodes it.
constexpr std::string_view kWebSearchAddress = "https://www.google.com/search?q=";
// Joined with a device's enum_key, this gives the registry path that MoreInfo shows.
constexpr std::string_view kEnumKeyRoot = "SYSTEM\\CurrentControlSet\\Enum\\";

std::string TodayText() {
  const auto now = platform::Sys().LocalNow();
  char buf[16];
  // Month-day-year with zero padding, used as the date part of the default backup name.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", now.month, now.day, now.year);
  return buf;
}

// A setting that is on unless it was switched off.
bool SettingOn(std::string_view name) {
  // A missing value counts as on; a present value is read as a bool.
  return !RegValueExists(kSettingsRoot, kSettingsKey, name) ||
         RegReadBool(kSettingsRoot, kSettingsKey, name);
}

// Gives the localized label, a colon and the count, for example "label: 3".
std::string CountText(const TextRef& text, size_t n) {
  return ReadText(text) + ": " + std::to_string(n);
}

}  // namespace

std::string_view BackupSubName(BackupSub sub) {
  // An unlisted enum value falls back to the start panel.
  switch (sub) {
    case BackupSub::kStart:
      return "Panel3";
    case BackupSub::kSelect:
      return "Panel3A";
    case BackupSub::kSettings:
      return "Panel3B";
    case BackupSub::kProgress:
      return "Panel3C";
    case BackupSub::kResult:
      return "Panel3D";
    case BackupSub::kRestoreList:
      return "Panel3E";
    case BackupSub::kRestoreDrivers:
      return "Panel3F";
    case BackupSub::kRestoreProgress:
      return "Panel3G";
    case BackupSub::kDelete:
      return "Panel3H";
  }
  return "Panel3";
}

std::string ElapsedText(int64_t seconds) {
  // Negative input becomes zero, and minutes do not roll over into hours, so 3725 seconds give
  // "62:05".
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

std::string WithTrailingBackslash(std::string folder) {
  // An empty folder stays empty and an existing slash or backslash is kept, so "C:\Backups"
  // becomes "C:\Backups\".
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

std::string WebSearchUrl(std::string_view description) {
  // Percent-encoding of everything but the unreserved characters: the
  // description comes from the device and may hold anything.
  std::string url(kWebSearchAddress);
  static const char kHex[] = "0123456789ABCDEF";
  // Each UTF-8 byte is encoded on its own; "USB Hub #2" becomes "USB+Hub+%232".
  for (unsigned char c : Trim(description)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else if (c == ' ') {
      url += '+';
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

BackupPagesModel::BackupPagesModel(BackupPagesHost& host, MainThreadPort& main,
                                   fs::path devices_file, std::string backup_folder)
    : host_(host),
      main_(main),
      devices_file_(std::move(devices_file)),
      folder_(WithTrailingBackslash(std::move(backup_folder))) {}

// Joining here means the worker, which captures this, ends before the model does.
BackupPagesModel::~BackupPagesModel() { Join(); }

void BackupPagesModel::Join() {
  // Setting cancel_ makes a running backup or restore stop at its next progress callback.
  cancel_ = true;
  // The worker's last call needs this thread: serve calls until it ends.
  while (!worker_done_) {
    // A worker blocked in main_.Call would never finish without this pumping; the thread sleeps 5
    // ms only when no call was pending.
    if (main_.ProcessPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (worker_.joinable()) worker_.join();
}

void BackupPagesModel::RunWorker(std::function<void()> work) {
  // A finished earlier worker is joined before worker_ is reused; the click handlers check
  // running_ so no second job starts while one runs.
  if (worker_.joinable()) worker_.join();
  worker_done_ = false;
  worker_ = std::thread([this, work = std::move(work)] {
    work();
    // This is set only after work returns, including its final main_.Call.
    worker_done_ = true;
  });
}

void BackupPagesModel::RestorePointClick() {
  if (running_) return;
  // When policy disables System Restore the user is told why and no worker starts.
  if (IsSystemRestoreDisabledByPolicy()) {
    const LocalizedText t = OnDemandRestorePointMessage(OnDemandRestorePoint::kDisabled);
    return host_.Inform(ReadString(t.section, t.key, t.default_text));
  }
  running_ = true;
  host_.SetBusy(true);
  // The wait box appears only when the OS major version is above 5.
  if (platform::Sys().Version().major > 5)
    host_.ShowPleaseWait(ReadString(kCreatingRestorePointText.section,
                                    kCreatingRestorePointText.key,
                                    kCreatingRestorePointText.default_text) +
                         " ...");
  RunWorker([this] {
    const OnDemandResult result = CreateRestorePointOnDemand();
    // The worker waits for this call, so result stays alive while the window thread reads it.
    main_.Call([&] {
      host_.ClosePleaseWait();
      const LocalizedText t = OnDemandRestorePointMessage(result.outcome);
      host_.Inform(ReadString(t.section, t.key, t.default_text));
      running_ = false;
      host_.SetBusy(false);
      return 0;
    });
  });
}

fs::path BackupPagesModel::HostFolder() const {
  std::string text = folder_;
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return platform::Sys().HostPath(text);
}

void BackupPagesModel::RefreshFolder() {
  // The settings page may have chosen another folder meanwhile.
  const std::string stored = Trim(RegReadString(kSettingsRoot, kSettingsKey, "BackupPath"));
  // An empty stored value keeps the current folder.
  if (!stored.empty()) folder_ = WithTrailingBackslash(stored);
}

void BackupPagesModel::Show(BackupSub sub) {
  sub_ = sub;
  host_.ShowSub(sub);
}

// --- Device selection -------------------------------------------------------

bool BackupPagesModel::OpenSelection() {
  // The selection is rebuilt each time the page opens, so earlier checks and the selected row are
  // lost.
  groups_.clear();
  selected_.reset();
  std::error_code ec;
  bool ok = true;
  // The device list is generated only if the file is missing; if that fails the page still opens,
  // with no groups.
  if (!fs::exists(devices_file_, ec) && !GenerateDevicesListFile(devices_file_)) {
    LogMessage("Backup: the device list could not be made", PathUtf8(devices_file_));
    ok = false;
  }
  IniFile list(devices_file_);
  if (ok && !list.LoadFromFile(devices_file_)) ok = false;
  if (ok) {
    bool changed = false;
    for (auto& g : DevicesForBackup(list, &changed)) {
      DeviceGroup group{g.class_name, {}};
      // Every device starts unchecked.
      for (auto& d : g.devices) group.items.push_back(DeviceItem{std::move(d), false});
      groups_.push_back(std::move(group));
    }
    // The positions written into the list identify the items later.
    if (changed && !list.UpdateFile())
      LogMessage("Backup: the device list was not saved", PathUtf8(devices_file_));
  }
  Show(BackupSub::kSelect);
  host_.Changed();
  return ok;
}

std::string BackupPagesModel::FoundText() const {
  size_t n = 0;
  for (const auto& g : groups_) n += g.items.size();
  return CountText(kDriversFoundText, n);
}

void BackupPagesModel::Check(size_t group, size_t item, bool checked) {
  // Indexes out of range are ignored, and unlike CheckAll this does not call Changed.
  if (group < groups_.size() && item < groups_[group].items.size())
    groups_[group].items[item].checked = checked;
}

void BackupPagesModel::CheckAll(bool checked) {
  for (auto& g : groups_)
    for (auto& i : g.items) i.checked = checked;
  host_.Changed();
}

size_t BackupPagesModel::CheckedCount() const {
  size_t n = 0;
  for (const auto& g : groups_)
    for (const auto& i : g.items) n += i.checked ? 1 : 0;
  return n;
}

void BackupPagesModel::Select(size_t group, size_t item) {
  if (group < groups_.size() && item < groups_[group].items.size()) {
    selected_ = std::make_pair(group, item);
  } else {
    selected_.reset();
  }
  host_.Changed();
}

const BackupDevice* BackupPagesModel::Selected() const {
  if (!selected_) return nullptr;
  // selected_ holds only indexes checked when they were set; OpenSelection resets it whenever
  // groups_ is rebuilt.
  return &groups_[selected_->first].items[selected_->second].device;
}

void BackupPagesModel::MoreInfo() {
  const BackupDevice* d = Selected();
  if (!d) return host_.Inform(ReadText(kSelectDeviceText));
  host_.ShowDetails(std::string(kEnumKeyRoot) + d->enum_key);
}

void BackupPagesModel::WebSearch() {
  const BackupDevice* d = Selected();
  if (!d) return host_.Inform(ReadText(kSelectDeviceText));
  host_.OpenUrl(WebSearchUrl(d->description));
}

void BackupPagesModel::SelectionNext() {
  // At least one device must be checked; the name is rebuilt from the refreshed folder and today's
  // date, and kind_ goes back to 0.
  if (CheckedCount() == 0) return host_.Inform(ReadText(kSelectDeviceText));
  RefreshFolder();
  name_ = DefaultBackupName(HostFolder(), TodayText());
  kind_ = 0;
  Show(BackupSub::kSettings);
  host_.Changed();
}

// --- Backup settings --------------------------------------------------------

std::string BackupPagesModel::SelectedText() const {
  return CountText(kDriversSelectedText, CheckedCount());
}

void BackupPagesModel::BrowseFolder() {
  auto chosen = host_.BrowseFolder(ReadText(kChooseFolderText), folder_);
  // A cancelled or blank choice keeps the old folder; a new one is saved so that RefreshFolder
  // finds it later.
  if (!chosen || Trim(*chosen).empty()) return;
  folder_ = WithTrailingBackslash(Trim(*chosen));
  RegWriteString(kSettingsRoot, kSettingsKey, "BackupPath", folder_);
  host_.Changed();
}

void BackupPagesModel::CreateBackupClick() {
  if (running_) return;
  switch (CheckTypedBackupName(name_)) {
    case BackupNameCheck::kEmpty:
      return host_.Inform(ReadText(kSpecifyNameText));
    case BackupNameCheck::kInvalid:
      return host_.Inform(ReadText(kValidNameText));
    case BackupNameCheck::kOk:
      break;
  }
  std::error_code ec;
  // An existing folder with that name needs the user's confirmation before the backup starts.
  if (fs::exists(HostFolder() / fs::u8path(name_), ec) && !host_.Ask(ReadText(kFolderExistsText)))
    return;
  // The engine replaces the old backup (its catalogue sections first).
  StartBackup();
}

void BackupPagesModel::StartClock() {
  rows_.clear();
  percent_ = 0;
  files_copied_ = 0;
  status_.clear();
  // Both times start equal, so Elapsed shows "00:00" at once; cancel_ is cleared for the new job.
  started_ = stopped_ = std::chrono::steady_clock::now();
  cancel_ = false;
  running_ = true;
  host_.SetBusy(true);
}

std::string BackupPagesModel::Elapsed() const {
  // While running the clock counts to now; after a finish it stays at stopped_.
  auto end = running_ ? std::chrono::steady_clock::now() : stopped_;
  return ElapsedText(std::chrono::duration_cast<std::chrono::seconds>(end - started_).count());
}

void BackupPagesModel::ReportProgress(size_t done, size_t total) {
  // A total of 0 gives 100; 3 of 8 gives 37 by integer division.
  percent_ = total ? static_cast<int>(done * 100 / total) : 100;
  host_.Changed();
}

void BackupPagesModel::StartBackup() {
  StartClock();
  Show(BackupSub::kProgress);
  BackupRequest r;
  r.folder = HostFolder();
  r.name = name_;
  r.kind = static_cast<BackupKind>(kind_);
  // Only checked devices are sent, in group and item order.
  for (const auto& g : groups_)
    for (const auto& i : g.items)
      if (i.checked) r.devices.push_back(i.device);
  // Every callback runs on the window's thread; the worker waits for it.
  r.progress = [this](size_t done, size_t total) {
    auto go = main_.Call([&] {
      ReportProgress(done, total);
      return cancel_ ? 0 : 1;
    });
    // The engine is told to stop when cancel_ is set or when main_.Call returns no value.
    return go.value_or(0) == 1;
  };
  r.row = [this](std::string_view driver, std::string_view date, std::string_view) {
    std::string d(driver), t(date);
    main_.Call([&] {
      rows_.push_back(ProgressRow{d, t, ReadText(kCompleteText)});
      host_.Changed();
      return 0;
    });
  };
  r.files_copied = [this](int files) {
    main_.Call([&] {
      files_copied_ += files;
      host_.Changed();
      return 0;
    });
  };
  r.scanning = [this] {
    main_.Call([&] {
      status_ = ReadText(kScanningText);
      host_.Changed();
      return 0;
    });
  };
  host_.Changed();
  // The request, callbacks included, moves into the worker lambda so it outlives StartBackup.
  RunWorker([this, r = std::move(r)] {
    BackupResult result = CreateBackup(r);
    // Files counted per driver as the rows came; the total is the engine's.
    if (!main_.Call([&] {
          FinishBackup(result);
          return 0;
        })) {
      LogMessage("Backup: the window did not take the result");
    }
  });
}

void BackupPagesModel::FinishBackup(const BackupResult& result) {
  last_backup_ = result;
  percent_ = 100;
  stopped_ = std::chrono::steady_clock::now();
  status_.clear();
  if (running_) host_.SetBusy(false);
  running_ = false;
  // Failure comes before cancellation, which comes before success, when choosing the result text.
  result_text_ = ReadText(!result.ok         ? kBackupFailedText
                          : result.cancelled ? kBackupCancelledText
                                             : kBackupDoneText);
  Show(BackupSub::kResult);
  host_.Changed();
}

void BackupPagesModel::CancelClick() {
  // Nothing happens when no job is running or a cancel is already pending.
  if (!running_ || cancel_) return;
  if (!host_.Ask(ReadText(kStopBackupText))) return;
  // A confirmed cancel frees the window at once; the worker stops before
  // its next device and then shows the result.
  cancel_ = true;
  host_.SetBusy(false);
}

void BackupPagesModel::ResultClose() { Show(BackupSub::kStart); }

// --- Restore ----------------------------------------------------------------

void BackupPagesModel::LoadBackups() {
  RefreshFolder();
  backups_.clear();
  backup_selected_.reset();
  BackupCatalogue cat(HostFolder());
  cat.Load();
  for (const auto& b : cat.Backups())
    backups_.push_back(BackupRow{b.name, folder_ + b.name, b.date, false});
}

void BackupPagesModel::OpenRestoreList() {
  LoadBackups();
  Show(BackupSub::kRestoreList);
  host_.Changed();
}

void BackupPagesModel::CheckBackup(size_t row, bool checked) {
  if (row < backups_.size()) backups_[row].checked = checked;
}

void BackupPagesModel::RestoreListNext() {
  // A selected row is required, and its folder must still exist on disk.
  if (!backup_selected_ || *backup_selected_ >= backups_.size())
    return host_.Inform(ReadText(kSelectRestoreText));
  const std::string name = backups_[*backup_selected_].name;
  std::error_code ec;
  if (!fs::is_directory(HostFolder() / fs::u8path(name), ec))
    return host_.Inform(ReadText(kFolderNotFoundText));
  restore_name_ = name;
  drivers_.clear();
  driver_selected_.reset();
  BackupCatalogue cat(HostFolder());
  cat.Load();
  for (auto& e : cat.RestorableDrivers(name)) {
    // backup_type 0 shows "Folder" and 1 shows "Zip arc"; any other value shows a blank label.
    std::string kind = e.backup_type == 0 ? "Folder" : e.backup_type == 1 ? "Zip arc" : "";
    drivers_.push_back(DriverRow{std::move(e), std::move(kind), false});
  }
  Show(BackupSub::kRestoreDrivers);
  host_.Changed();
}

void BackupPagesModel::CheckDriver(size_t row, bool checked) {
  if (row < drivers_.size()) drivers_[row].checked = checked;
}

void BackupPagesModel::CheckAllDrivers(bool checked) {
  for (auto& d : drivers_) d.checked = checked;
  host_.Changed();
}

const BackupPagesModel::DriverRow* BackupPagesModel::SelectedDriver() const {
  if (!driver_selected_ || *driver_selected_ >= drivers_.size()) return nullptr;
  return &drivers_[*driver_selected_];
}

void BackupPagesModel::RestoreClick() {
  if (running_) return;
  std::vector<std::string> chosen;
  for (const auto& d : drivers_)
    if (d.checked) chosen.push_back(d.entry.driver_name);
  // If nothing is checked, the selected row is checked and restored instead.
  if (chosen.empty() && SelectedDriver()) {
    drivers_[*driver_selected_].checked = true;
    chosen.push_back(drivers_[*driver_selected_].entry.driver_name);
    host_.Changed();
  }
  if (chosen.empty()) return host_.Inform(ReadText(kSelectDeviceText));
  if (!host_.Ask(ReadText(kRestoreQuestionText))) return;
  StartRestore(std::move(chosen));
}

void BackupPagesModel::StartRestore(std::vector<std::string> drivers) {
  StartClock();
  Show(BackupSub::kRestoreProgress);
  RestoreRequest r;
  r.folder = HostFolder();
  r.name = restore_name_;
  r.drivers = std::move(drivers);
  r.progress = [this](size_t done, size_t total) {
    auto go = main_.Call([&] {
      ReportProgress(done, total);
      return cancel_ ? 0 : 1;
    });
    return go.value_or(0) == 1;
  };
  r.row = [this](std::string_view driver, std::string_view date, std::string_view status) {
    std::string d(driver), t(date), s(status);
    main_.Call([&] {
      rows_.push_back(ProgressRow{d, t, ReadText(s == "Restored" ? kRestoredText : kSkippedText)});
      host_.Changed();
      return 0;
    });
  };
  if (SettingOn("ShowAlertMessages")) {
    // The callback is set only when alert messages are on; otherwise the request has an empty one.
    r.other_windows = [this](std::string_view, std::string_view recorded,
                             std::string_view current) {
      std::string rec(recorded), cur(current);
      // Only a yes from the user gives true; a missing value from main_.Call counts as no.
      return main_.Call([&] { return host_.AskOtherWindows(cur, rec) ? 1 : 0; }).value_or(0) == 1;
    };
  }
  host_.Changed();
  RunWorker([this, r = std::move(r)] {
    RestoreResult result = RestoreBackup(r);
    if (!main_.Call([&] {
          FinishRestore(result);
          return 0;
        })) {
      LogMessage("Restore: the window did not take the result");
    }
  });
}

void BackupPagesModel::FinishRestore(const RestoreResult& result) {
  last_restore_ = result;
  percent_ = 100;
  stopped_ = std::chrono::steady_clock::now();
  running_ = false;
  // Unlike FinishBackup, this always releases the busy state.
  host_.SetBusy(false);
  host_.Changed();
  if (!result.ok) {
    host_.Inform(ReadText(kFolderNotFoundText));
  } else {
    host_.Inform(std::to_string(result.restored) + " " + ReadText(kRestoreResultText));
    // A reboot is offered only when at least one driver was restored, the setting is on and the
    // user agrees.
    if (result.restored > 0 && SettingOn("ShowRebootMessage") &&
        host_.Ask(ReadText(kRebootQuestionText)))
      host_.Reboot();
  }
  // The page goes back to the start only after the message boxes close.
  Show(BackupSub::kStart);
}

// --- Delete -----------------------------------------------------------------

void BackupPagesModel::OpenDeleteList() {
  LoadBackups();
  Show(BackupSub::kDelete);
  host_.Changed();
}

void BackupPagesModel::DeleteClick() {
  if (running_) return;
  bool any =
      std::any_of(backups_.begin(), backups_.end(), [](const BackupRow& b) { return b.checked; });
  // This uses the same fallback as RestoreClick: with nothing checked, the selected row is used.
  if (!any && backup_selected_ && *backup_selected_ < backups_.size()) {
    backups_[*backup_selected_].checked = true;
    any = true;
  }
  if (!any) return host_.Inform(ReadText(kSpecifyNameText));
  if (!host_.Ask(ReadText(kDeleteQuestionText))) return;
  int removed = 0;
  for (const auto& b : backups_)
    if (b.checked && DeleteBackup(HostFolder(), b.name) > 0) ++removed;
  LoadBackups();
  host_.Changed();
  host_.Inform(std::to_string(removed) + " " + ReadText(kDeleteResultText));
  // The list is reloaded, and the page goes back to the start when no backups remain.
  if (backups_.empty()) Show(BackupSub::kStart);
}

}  // namespace vx
