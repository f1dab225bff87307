// The rows of the engine panel: the download history page (inside
// TfrmMain's history sheet) and the result rows over the latest scan's
// packages (inside the result page). It is the rows' host in the window:
// questions go to the program's dialogs, downloads to the download queue,
// installs to the engine on the window's hand-over, the install's wait,
// success and failure to TfrmMain's sheets, and the busy overlay and
// page-busy flag to the main window. The result page's ResultFrameModel
// counts the downloads of a round and their failures.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/main_thread.h"
#include "ui/model/download_queue.h"
#include "ui/model/history_page.h"
#include "ui/model/result_frame_model.h"
#include "ui/model/result_item.h"
#include "ui/model/row_install.h"
#include "ui/win32/engine_pages.h"
#include "ui/win32/form_parent.h"
#include "ui/win32/history_page_view.h"
#include "ui/win32/result_frame.h"
#include "ui/win32/row_list_view.h"

namespace vx::ui {

// What the pages need of the main window.
struct DownloadPagesHooks {
  std::function<bool(bool whole)> show_overlay;
  std::function<void()> hide_overlay;
  std::function<void(bool busy)> set_page_busy;
  std::function<bool()> shutting_down;
  std::function<void()> set_shutting_down;
  std::function<void()> reboot;
};

class DownloadPages : public ResultItemHost, public ResultRowsHost {
 public:
  // sheets: TfrmMain, whose sheets these pages show (the history page
  // lies in its history sheet, the rows' list first in its result sheet).
  DownloadPages(EnginePages& sheets, Dialogs& dialogs, MainThreadPort& port, DownloadPagesHooks hooks,
                std::filesystem::path base_dir, std::filesystem::path download_dir);
  ~DownloadPages() override;

  // The Download history tab: refills the page and shows it, or the empty
  // sheet.
  void ShowHistoryPage();
  // The result rows from the latest scan's packages, and "Download selected".
  void FillResults();
  void DownloadSelected();
  // Stops the downloads and lets their threads end (window closing).
  void Stop();
  bool Busy() const;

  // --- ResultItemHost -----------------------------------------------------
  int Ask(std::string_view text, int kind) override;
  bool QueueDownload(TResultItem& row) override { return queue_.Queue(row); }
  void StopDownload(std::string_view package_name) override { queue_.Stop(package_name); }
  bool DownloadFileExists(std::string_view package_name) const override;
  bool StartInstall(TResultItem& row) override { return installer_.Start(row); }
  bool DeletePackage(std::string_view file_name) override;
  void PackageDeleted(std::string_view package_name) override;
  TResultItem* FindRow(std::string_view package_name, bool history_mode) override;
  void UpdateButtons() override;
  void RefreshHistory() override { history_.Fill(true); }
  void RowSelected(TResultItem& row) override;
  void CountFailedDownload() override { result_model_.DownloadEnded(false); }
  void ShowBusyOverlay(bool whole) override;
  void HideBusyOverlay() override;
  void SetPageBusy(bool busy) override;
  void ShowWaitPage(std::string_view main, std::string_view second, std::string_view third, int position,
                    int max, bool indeterminate) override;
  void ShowSuccessPage(std::string_view message, BackSheet back) override;
  void ShowFailedPage(BackSheet back) override;
  void ShowSheet(BackSheet back) override;
  bool CancelRequested() const override { return false; }
  void SetShuttingDown() override;
  void RebootWindows() override;

  // --- ResultRowsHost: the rows in the result page (download_pages_frame.cpp)
  void AttachResultList(HWND parent, const RECT& area, std::function<void()> changed,
                        std::function<void()> show) override;
  size_t FillResultRows(int& drivers) override;
  std::vector<ResultRowFacts> ResultFacts() const override;
  void SetResultTicks(const std::vector<bool>& ticks) override;
  void StopResultDownloads() override;
  const TResultItem* SelectedResultRow(unsigned& clicks) const override;

 private:
  // TfrmMain's sheet that shows where an install returns to.
  EngineSheet BackTo(BackSheet back) const;

  EnginePages& sheets_;
  Dialogs& dialogs_;
  MainThreadPort& port_;
  DownloadPagesHooks hooks_;
  std::filesystem::path base_dir_, download_dir_;
  DownloadQueue queue_;
  RowInstaller installer_;
  TfrmHistory history_;
  std::unique_ptr<HistoryPageView> history_view_;
  std::vector<std::unique_ptr<TResultItem>> results_;
  std::unique_ptr<RowListView> result_list_;
  ResultFrameModel& result_model_;
  ButtonsState buttons_;
  bool overlay_ = false;
  // The result page that shows the rows, once attached.
  std::function<void()> frame_changed_;
  unsigned selection_clicks_ = 0;  // the result page's details follow them
};

}  // namespace vx::ui
