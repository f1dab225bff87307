// The backup tab's pages Panel3A to Panel3H and the restore point button,
// drawn over BackupPagesModel. The pages lie inside the tab's page; the
// start page (its three action buttons) is the main window's.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/main_thread.h"
#include "ui/model/backup_pages.h"
#include "ui/win32/form_parent.h"

namespace vx::ui {

class BackupPagesView final : public BackupPagesHost {
 public:
  // page: the tab's page; main: the window's hand-over, on which the
  // worker's calls run (held while a modal dialog is open);
  // first_action_id: the id of its first action button (backup, restore,
  // delete follow); set_busy marks the window busy.
  BackupPagesView(HWND page, Dialogs& dialogs, MainThreadPort& main, int first_action_id,
                  std::filesystem::path devices_file, std::string backup_folder,
                  std::function<void(bool)> set_busy);
  ~BackupPagesView() override;
  BackupPagesView(const BackupPagesView&) = delete;
  BackupPagesView& operator=(const BackupPagesView&) = delete;

  // A click of one of the tab's controls; false when not ours.
  bool OnCommand(int id);
  // The tab was opened: its first page.
  void Enter();
  // The window closes: a run stops and its worker ends.
  void Stop();
  // The tab's hidden pages are made one per call after the window is
  // first shown (true once all are); whatever shows or fills them first
  // makes the rest at once.
  bool BuildNext();

  // BackupPagesHost
  void Inform(std::string_view text) override;
  bool Ask(std::string_view text) override;
  bool AskOtherWindows(std::string_view current, std::string_view recorded) override;
  std::optional<std::string> BrowseFolder(std::string_view title,
                                          std::string_view current) override;
  void ShowDetails(std::string_view key) override;
  void OpenUrl(std::string_view url) override;
  void Reboot() override;
  void ShowPleaseWait(std::string_view text) override;
  void ClosePleaseWait() override;
  void ShowSub(BackupSub sub) override;
  void SetBusy(bool busy) override;
  void Changed() override;

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                       DWORD_PTR self);
  void BuildAll();
  static constexpr int kBuildSteps = 10;
  int built_ = 0;  // steps of BuildNext done
  void BuildSelect(HWND p);
  void BuildSettings(HWND p);
  void BuildProgress(HWND p, bool restore);
  void BuildResult(HWND p);
  void BuildRestoreList(HWND p);
  void BuildRestoreDrivers(HWND p);
  void BuildDelete(HWND p);
  void FillDevices();
  void FillBackups(HWND list, bool checks);
  void FillDrivers();
  void ReadDeviceChecks();
  void ReadBackupChecks(HWND list);
  void ReadDriverChecks();
  void OnListChanged(HWND list, int item, LPARAM param);
  void Tick();

  HWND page_;
  Dialogs& dialogs_;
  int first_action_id_;
  std::function<void(bool)> set_busy_;
  MainThreadPort& main_;
  std::unique_ptr<BackupPagesModel> model_;
  std::unique_ptr<PleaseWaitDialog> please_wait_;
  HWND subs_[9] = {};  // by BackupSub (kStart unused)
  HWND device_list_ = nullptr, device_found_ = nullptr, device_details_[3] = {};
  HWND selected_text_ = nullptr, name_edit_ = nullptr, folder_edit_ = nullptr,
       kind_combo_ = nullptr;
  HWND bar_[2] = {}, time_[2] = {}, files_ = nullptr, status_ = nullptr, rows_[2] = {},
       cancel_ = nullptr;
  HWND result_text_ = nullptr, result_lines_[3] = {};
  HWND backup_list_ = nullptr, driver_list_ = nullptr, driver_details_[3] = {},
       delete_list_ = nullptr;
  size_t rows_shown_ = 0;
};

}  // namespace vx::ui
