// TfrmMain, the engine page host inside the main window's PanelDrivers:
// the sheets (update, scanning, wait, result, success, failed install,
// history, empty history) as panels of which one is shown, the progress
// lines and bar, and the MainFormModel that decides what they show. The
// engine reaches it through the window's main-thread hand-over.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/model/engine_page_look.h"
#include "ui/model/main_form_model.h"
#include "ui/win32/window_main_thread.h"

namespace vx::ui {

class Dialogs;
class ResultFrame;

// What the host needs of the main window.
struct EnginePagesHost {
  std::function<void()> show_overlay;
  std::function<void()> hide_overlay;
  std::function<void()> show_home;
  std::function<void()> show_engine_page;  // PanelDrivers in front
  std::function<bool()> shutting_down;
  std::function<bool()> downloads_running;
  int win_version_code = 7;  // "PCInfo.ini"'s code: the pages' font
};

class EnginePages final : public MainFormView {
 public:
  // Control ids 200..299 belong to the engine pages.
  static constexpr int kFirstId = 200, kLastId = 299;

  EnginePages(HWND page, Dialogs& dialogs, WindowMainThread& main, EnginePagesHost host);
  ~EnginePages() override;
  EnginePages(const EnginePages&) = delete;
  EnginePages& operator=(const EnginePages&) = delete;

  // StartScanPage: the scan sequence with Start Scan's spread.
  bool StartScanPage(int spread_seconds = MainFormModel::kStartScanSpread);
  // ShowHistoryPage without a history page of rows: the empty sheet.
  void ShowHistoryPage();
  // Hides every sheet (another page of the panel comes forward).
  void HideSheets();
  // The result sheet in front (the rows' pages return to it).
  void ShowResultSheet() { model_->ShowSheet(EngineSheet::kResult); }
  // Fills the result page from the latest scan's files and shows it (a
  // developer aid: the rows without a new scan).
  void FillAndShowResult();
  // The end of an install started from a row: the success sheet with its
  // message, or the failure sheet; OK / Close return to back.
  void ShowInstallEnd(bool success, std::string_view message, EngineSheet back);
  // A click of one of the pages' controls; false when not ours.
  bool OnCommand(int id);
  MainFormModel& model() { return *model_; }
  ResultFrame& result() { return *result_; }
  HWND sheet(EngineSheet s) const;

  // MainFormView
  void ShowSheet(EngineSheet sheet) override;
  void ShowProgress(EngineSheet sheet, const ProgressSheet& progress) override;
  void ClearDeviceList() override;
  void AppendDevice(const std::string& name) override;
  void ShowInformation(const std::string& text) override;
  int Question(const std::string& text, int kind) override;
  void ShowBusyOverlay() override;
  void HideBusyOverlay() override;
  void ShowHomePage() override;
  size_t FillResult(int& drivers) override;
  void SetScanSummary(const std::string& text) override;

 private:
  struct ProgressControls {
    HWND main = nullptr, second = nullptr, third = nullptr, bar = nullptr, block = nullptr, cancel = nullptr;
    HWND devices = nullptr;  // the scanning sheet's list
    bool indeterminate = false;
    bool cancel_shown = false;  // the sheet may be hidden while it is filled
    // What is on screen now: a progress callback repaints only what changed
    // (every repaint of a line holds the window while a scan reports).
    std::string shown[3];
    int bar_position = -1;
    bool bar_visible = true, block_visible = false;
    int layout_key = -1;
    BounceState bounce;
  };
  void BuildFrame();
  void BuildProgress(EngineSheet sheet, const std::string& name);
  // The message label of the sheet.
  HWND BuildEnd(EngineSheet sheet, const std::string& name, const std::string& picture, const std::string& text,
                int button_id, const std::string& button_picture, const std::string& caption);
  void LayoutProgress(ProgressControls& p, bool has_third);
  void StartBounce();
  static void CALLBACK BounceTick(HWND, UINT, UINT_PTR, DWORD);

  HWND page_;
  HWND host_panel_ = nullptr;
  HWND success_text_ = nullptr;
  Dialogs& dialogs_;
  WindowMainThread& main_;
  EnginePagesHost host_;
  EnginePageLook look_;  // after host_, from which it is made
  HWND sheets_[9] = {};
  HWND frame_[4] = {};
  ProgressControls progress_[3];  // update, scanning, wait
  std::unique_ptr<ScanEngine> engine_;
  std::unique_ptr<MainFormModel> model_;
  std::unique_ptr<ResultFrame> result_;
  UINT_PTR bounce_timer_ = 0;
  std::deque<std::string> devices_;  // the newest shown on the scanning sheet
};

}  // namespace vx::ui
