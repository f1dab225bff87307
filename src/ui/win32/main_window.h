// TForm1a, the program's only top-level window: title strip, tab strip,
// five pages, the busy overlay, the registered messages, closing and the
// end of the session. Its rules live in MainWindowModel; this view draws
// them and forwards events.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/params.h"
#include "ui/model/engine_link.h"
#include "ui/model/main_window_model.h"
#include "ui/win32/download_pages.h"
#include "ui/win32/engine_pages.h"
#include "ui/win32/form_parent.h"
#include "ui/win32/settings_view.h"
#include "ui/win32/home_status.h"
#include "ui/win32/window_main_thread.h"

namespace vx::ui {

class BackupPagesView;
class HintSet;

inline constexpr wchar_t kMainWindowClass[] = L"TForm1a";
inline constexpr char kProductName[] = "Vantrix";

class MainWindow {
 public:
  explicit MainWindow(std::unique_ptr<EngineLink> engine);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // CreateForm; false when the window could not be made.
  bool Create(const std::string& start_mode);
  // ShowForm: brings the window up and posts itself the start-up message.
  void Show();
  HWND window() const { return window_; }

  void TabClick(int tab);
  // The tabs' pictures and caption colours for the model's selected tab.
  void ShowSelectedTab();
  void StartScan();
  bool ShowBusyOverlay(bool whole);
  void HideBusyOverlay();
  void ShowHomePage();
  // Panel1Enter: the status box once a scan has finished, else Panel1A.
  void RefreshHome();
  void SetTabsEnabled(bool enabled);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void BuildTitle();
  void BuildPages();
  void BuildHome(HWND page);
  void BuildDrivers(HWND page);
  void BuildBackup(HWND page);
  void BuildSettings(HWND page);
  void BuildAbout(HWND page);
  void BuildDiagnostics();
  void ShowPage(MainPage page);
  void ShowSettingsSub(int index);
  void ShowAboutSub(int index);
  void GetPCInfo();
  void OnCommand(int id);
  void OnStartUp();
  // The backup tab's view, made once when missing.
  void MakeBackupView();
  void OnClose();
  void OnRegistered(UINT msg, WPARAM wp);
  void Help();
  void ShowAllWindows();
  void NextTab();
  void AddHint(HWND control, const std::string& text);
  void ApplyPendingDownloadDir();

  std::unique_ptr<EngineLink> engine_;
  MainWindowModel model_;
  StartupFolders folders_;
  int app_start_count_ = 0;  // AppStartCount
  std::string start_mode_;
  HWND window_ = nullptr;
  std::unique_ptr<HintSet> hints_;
  HWND top_buttons_[4] = {};
  HWND tabs_[5] = {};
  HWND tab_labels_[5] = {};
  HWND pages_[5] = {};  // by MainPage
  HWND settings_tabs_[3] = {}, settings_labels_[3] = {}, settings_pages_[3] = {};
  HWND about_tabs_[2] = {}, about_labels_[2] = {}, about_pages_[2] = {};
  HWND gray_ = nullptr;
  HWND debug_buttons_[2] = {};
  std::vector<HWND> system_values_;
  int win_version_code_ = 7;  // "PCInfo.ini"'s, from GetPCInfo
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<SettingsView> settings_view_;
  std::unique_ptr<AboutView> about_view_;
  std::filesystem::path pending_download_dir_;
  std::unique_ptr<BackupPagesView> backup_view_;
  std::function<void()> make_backup_view_;  // makes backup_view_, after the first paint
  std::unique_ptr<WindowMainThread> main_thread_;
  std::unique_ptr<EnginePages> engine_pages_;
  HWND home_intro_ = nullptr;  // Panel1A
  HomeStatusBox home_status_;
  std::unique_ptr<DownloadPages> download_pages_;
  std::vector<std::unique_ptr<FormDialog>> all_windows_;
  UINT msg_restore_ = 0, msg_start_ = 0, msg_uninstall_ = 0, msg_tray_reload_ = 0, msg_tray_close_ = 0;
  int next_tab_ = 0;
  bool debug_mode_ = false;
  bool closing_ = false;
  bool painted_ = false;
};

}  // namespace vx::ui
