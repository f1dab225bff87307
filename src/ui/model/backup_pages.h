// The backup tab without its window: device selection grouped by class,
// the backup's name, folder and kind, the run with its progress and cancel,
// the result, the restore of a chosen backup and the deletion of backups.
// Backups and restores run on a worker; everything they report reaches the
// page through the main-thread hand-over, so the page's state is only ever
// touched on the thread that owns the window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/main_thread.h"
#include "install/backup_catalogue.h"
#include "install/backup_restore.h"
#include "ui/model/language.h"

namespace vx {

// The tab's pages; kStart is the tab's first page with its three actions.
enum class BackupSub {
  kStart,
  kSelect,           // Panel3A
  kSettings,         // Panel3B
  kProgress,         // Panel3C
  kResult,           // Panel3D
  kRestoreList,      // Panel3E
  kRestoreDrivers,   // Panel3F
  kRestoreProgress,  // Panel3G
  kDelete,           // Panel3H
};
std::string_view BackupSubName(BackupSub sub);

// The texts the pages show for their messages.
inline constexpr TextRef kSelectDeviceText =
    TextRef{"Panel3", "SelectDevice", "Please select a device!"};
inline constexpr TextRef kDriversFoundText =
    TextRef{"Panel3", "DriversFound", "Total drivers found"};
inline constexpr TextRef kDriversSelectedText =
    TextRef{"Panel3", "DriversSelected", "Total drivers selected for backup"};
inline constexpr TextRef kSpecifyNameText =
    TextRef{"Panel3", "SpecifyName", "Please specify a name of backup!"};
inline constexpr TextRef kValidNameText =
    TextRef{"Panel3", "ValidName", "Please specify valid name of backup!"};
inline constexpr TextRef kFolderExistsText =
    TextRef{"Panel3", "BackupFolderExists",
            "Backup folder already exists! Are you sure you wish to rewrite this backup?"};
inline constexpr TextRef kStopBackupText =
    TextRef{"Panel3", "StopBackup", "Are you sure you wish to stop backup?"};
inline constexpr TextRef kBackupDoneText =
    TextRef{"Panel3", "BackupResult1", "Driver backup successfully completed!"};
inline constexpr TextRef kBackupFailedText = TextRef{
    "Panel3", "BackupResult2", "Driver backup failed: the backup folder cannot be created!"};
inline constexpr TextRef kBackupCancelledText =
    TextRef{"Panel3", "BackupResult5", "Driver backup was cancelled by user!"};
inline constexpr TextRef kCompleteText = TextRef{"Panel3", "Complete", "Complete"};
inline constexpr TextRef kScanningText =
    TextRef{"Panel3", "Scanning", "Scanning system folder. Please wait...."};
inline constexpr TextRef kChooseFolderText = TextRef{"Panel3", "ChooseFolder", "Choose folder"};
inline constexpr TextRef kSelectRestoreText =
    TextRef{"Panel3", "SelectRestore", "Select the driver backup file you wish to restore"};
inline constexpr TextRef kFolderNotFoundText =
    TextRef{"Panel3", "FolderNotFound", "Folder not found!"};
inline constexpr TextRef kRestoreQuestionText =
    TextRef{"Panel3", "RestoreQuestion", "Are you sure to wish you restore the driver(s)?"};
inline constexpr TextRef kRestoredText = TextRef{"Panel3", "Restored", "Restored"};
inline constexpr TextRef kSkippedText = TextRef{"Panel3", "Skipped", "Skipped"};
inline constexpr TextRef kRestoreResultText =
    TextRef{"Panel3", "RestoreResult", "driver(s) was successfully restored!"};
inline constexpr TextRef kRebootQuestionText =
    TextRef{"Panel3", "RebootQuestion", "Would you like to reboot your PC now?"};
inline constexpr TextRef kDeleteQuestionText =
    TextRef{"Panel3", "DeleteQuestion", "Are you sure to wish to delete the driver(s)?"};
inline constexpr TextRef kDeleteResultText =
    TextRef{"Panel3", "DeleteResult", "backup(s) was successfully removed!"};

// The kinds offered, in the list's order.
inline constexpr TextRef kBackupKindTexts[3] = {
    TextRef{"Panel3", "KindFiles", "Files"},
    TextRef{"Panel3", "KindZip", "Zip-archives"},
    TextRef{"Panel3", "KindSfx", "Sfx-archives"},
};

// What the pages need of the window (or of a test).
class BackupPagesHost {
 public:
  virtual ~BackupPagesHost() = default;
  // The information dialog.
  virtual void Inform(std::string_view text) = 0;
  // The yes/no dialog; true for yes.
  virtual bool Ask(std::string_view text) = 0;
  // The restore warning with both Windows versions; true restores anyway.
  virtual bool AskOtherWindows(std::string_view current, std::string_view recorded) = 0;
  // The system folder browser; nullopt when cancelled.
  virtual std::optional<std::string> BrowseFolder(std::string_view title,
                                                  std::string_view current) = 0;
  // The registry details dialog for a key below HKEY_LOCAL_MACHINE.
  virtual void ShowDetails(std::string_view key) = 0;
  virtual void OpenUrl(std::string_view url) = 0;
  virtual void Reboot() = 0;
  // The non-modal please-wait dialog with its text; closed again.
  virtual void ShowPleaseWait(std::string_view text) = 0;
  virtual void ClosePleaseWait() = 0;
  // Brings a page to the front.
  virtual void ShowSub(BackupSub sub) = 0;
  // The page's busy mark (tabs and closing refused while set).
  virtual void SetBusy(bool busy) = 0;
  // Something shown changed (progress, rows, texts): redraw.
  virtual void Changed() = 0;
};

// "mm:ss" of whole seconds; minutes go on past 99.
std::string ElapsedText(int64_t seconds);
// The folder as stored: a backslash added only when missing.
std::string WithTrailingBackslash(std::string folder);
// The browser's address for a web search of a device description.
std::string WebSearchUrl(std::string_view description);

class BackupPagesModel {
 public:
  // backup_folder: the folder text to start with (a Windows path);
  // devices_file: the device list file, built when missing.
  BackupPagesModel(BackupPagesHost& host, MainThreadPort& main, std::filesystem::path devices_file,
                   std::string backup_folder);
  ~BackupPagesModel();
  BackupPagesModel(const BackupPagesModel&) = delete;
  BackupPagesModel& operator=(const BackupPagesModel&) = delete;

  BackupSub Sub() const { return sub_; }
  bool Running() const { return running_; }

  // --- Device selection ---------------------------------------------------
  struct DeviceItem {
    BackupDevice device;
    bool checked = false;
  };
  struct DeviceGroup {
    std::string class_name;
    std::vector<DeviceItem> items;
  };
  // Opens the selection page; false (with the page left empty) when the
  // device list cannot be read or made.
  bool OpenSelection();
  const std::vector<DeviceGroup>& Groups() const { return groups_; }
  std::string FoundText() const;  // "Total drivers found: N"
  void Check(size_t group, size_t item, bool checked);
  void CheckAll(bool checked);
  size_t CheckedCount() const;
  void Select(size_t group, size_t item);
  const BackupDevice* Selected() const;
  void MoreInfo();
  void WebSearch();
  void SelectionNext();

  // --- Backup settings ----------------------------------------------------
  std::string SelectedText() const;  // "Total drivers selected for backup: N"
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Folder() const { return folder_; }
  int Kind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind >= 0 && kind <= 2 ? kind : 0; }
  // The folder button: the chosen folder becomes the backup folder and is
  // stored as "BackupPath".
  void BrowseFolder();
  // "Create backup": checks the name, asks before an existing backup is
  // rewritten, then starts the run on a worker.
  void CreateBackupClick();

  // --- Progress (backup and restore) --------------------------------------
  struct ProgressRow {
    std::string driver, date, status;
  };
  const std::vector<ProgressRow>& Rows() const { return rows_; }
  int ProgressPercent() const { return percent_; }
  int FilesCopied() const { return files_copied_; }
  // Called about once a second by the window's timer.
  std::string Elapsed() const;
  const std::string& Status() const { return status_; }
  // "Cancel": asks, and stops the remaining devices when confirmed.
  void CancelClick();

  // --- Result -------------------------------------------------------------
  const std::string& ResultText() const { return result_text_; }
  BackupResult LastBackup() const { return last_backup_; }
  void ResultClose();

  // --- Restore ------------------------------------------------------------
  struct BackupRow {
    std::string name;
    std::string shown;  // the backup folder joined with the name
    std::string date;
    bool checked = false;
  };
  void OpenRestoreList();
  const std::vector<BackupRow>& Backups() const { return backups_; }
  void SelectBackup(size_t row) { backup_selected_ = row; }
  void CheckBackup(size_t row, bool checked);
  void RestoreListNext();
  struct DriverRow {
    BackupDriverEntry entry;
    std::string kind_text;  // "Folder", "Zip arc" or nothing
    bool checked = false;
  };
  const std::string& RestoreName() const { return restore_name_; }
  const std::vector<DriverRow>& Drivers() const { return drivers_; }
  void CheckDriver(size_t row, bool checked);
  void CheckAllDrivers(bool checked);
  void SelectDriver(size_t row) { driver_selected_ = row; }
  const DriverRow* SelectedDriver() const;
  void RestoreClick();
  RestoreResult LastRestore() const { return last_restore_; }

  // --- Delete -------------------------------------------------------------
  void OpenDeleteList();
  void DeleteClick();

  // --- The restore point button ------------------------------------------
  // Refused with its message when System Restore is off by policy; else
  // the point is asked for on a worker behind the please-wait dialog.
  void RestorePointClick();

  // Stops a run before its next step and waits for its worker, serving
  // its calls meanwhile (the window's closing).
  void Join();

 private:
  std::filesystem::path HostFolder() const;
  void RefreshFolder();
  void Show(BackupSub sub);
  void LoadBackups();
  void StartBackup();
  void FinishBackup(const BackupResult& result);
  void StartRestore(std::vector<std::string> drivers);
  void FinishRestore(const RestoreResult& result);
  void ReportProgress(size_t done, size_t total);
  void StartClock();
  void RunWorker(std::function<void()> work);
  std::string DriverText(std::string_view status) const;

  BackupPagesHost& host_;
  MainThreadPort& main_;
  std::filesystem::path devices_file_;
  BackupSub sub_ = BackupSub::kStart;

  std::vector<DeviceGroup> groups_;
  std::optional<std::pair<size_t, size_t>> selected_;

  std::string name_;
  std::string folder_;
  int kind_ = 0;

  std::vector<ProgressRow> rows_;
  int percent_ = 0;
  int files_copied_ = 0;
  std::string status_;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point stopped_{};
  bool running_ = false;
  std::atomic<bool> cancel_{false};
  std::thread worker_;
  std::atomic<bool> worker_done_{true};

  std::string result_text_;
  BackupResult last_backup_;
  RestoreResult last_restore_;

  std::vector<BackupRow> backups_;
  std::optional<size_t> backup_selected_;
  std::string restore_name_;
  std::vector<DriverRow> drivers_;
  std::optional<size_t> driver_selected_;
};

}  // namespace vx
