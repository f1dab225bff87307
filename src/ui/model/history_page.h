// The download history page (TfrmHistory) without the window: one
// history-mode row per downloaded package, newest list entry at the top,
// the details band of the selected row, and Install and Delete with their
// questions. The page is the rows' host; what concerns the engine page
// host and the window (sheets, the busy overlay, questions, downloads,
// installs, deleting files) it passes to the outer host, which also hears
// of a deleted package so the result page can recompute its row.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/model/result_item.h"

namespace vx {

enum class HistoryPanel { kNone, kDownloaded, kInstalled, kPending };

// The bottom band for the selected row.
struct HistoryDetails {
  HistoryPanel panel = HistoryPanel::kNone;
  std::string name;    // the package's title (downloaded panel only)
  std::string date;    // the download day in the user's short date format
  std::string status;  // the panel's status text
  bool install_visible = false;
};

class TfrmHistory : public ResultItemHost {
 public:
  // base_dir: where the package records and status files are (BaseDir);
  // the download folder is asked of the outer host's DownloadFileExists.
  TfrmHistory(ResultItemHost& outer, std::filesystem::path base_dir,
              std::filesystem::path download_dir);
  ~TfrmHistory() override;

  // Reloads the history list (from the status files when reload is set)
  // and makes the rows anew; the selection and the details are cleared.
  void Fill(bool reload = true);
  // ShowHistoryPage: refills and shows the history sheet, or the empty
  // sheet when no row is left.
  void ShowHistoryPage();
  bool ShowsEmptySheet() const;

  // Rows in screen order, top first (hidden ones included).
  size_t RowCount() const { return rows_.size(); }
  TResultItem& Row(size_t i) const { return *rows_[i]; }
  TResultItem* Selected() const { return selected_; }
  std::string Title() const;

  HistoryDetails Details() const;
  void ShowDetails();
  void btnInstallClick();
  void btnDeleteClick();

  // The view rebuilds its rows after a fill and redraws the band after a
  // details change.
  void SetOnFilled(std::function<void()> f) { on_filled_ = std::move(f); }
  // Called before the rows are freed (a fill, the page's end): views of
  // the rows go first.
  void SetOnRowsGoing(std::function<void()> f) { on_rows_going_ = std::move(f); }
  void SetOnDetails(std::function<void()> f) { on_details_ = std::move(f); }

  // --- ResultItemHost -----------------------------------------------------
  int Ask(std::string_view text, int kind) override { return outer_.Ask(text, kind); }
  bool DownloadFileExists(std::string_view package_name) const override;
  bool StartInstall(TResultItem& row) override { return outer_.StartInstall(row); }
  bool DeletePackage(std::string_view file_name) override { return outer_.DeletePackage(file_name); }
  void PackageDeleted(std::string_view package_name) override { outer_.PackageDeleted(package_name); }
  TResultItem* FindRow(std::string_view package_name, bool history_mode) override;
  void RefreshHistory() override { Fill(true); }
  void RowSelected(TResultItem& row) override;
  void RowHidden(TResultItem& row) override;
  void RowResized(TResultItem& row) override { outer_.RowResized(row); }
  void ShowBusyOverlay(bool whole) override { outer_.ShowBusyOverlay(whole); }
  void HideBusyOverlay() override { outer_.HideBusyOverlay(); }
  void SetPageBusy(bool busy) override { outer_.SetPageBusy(busy); }
  void ShowWaitPage(std::string_view main, std::string_view second, std::string_view third,
                    int position, int max, bool indeterminate) override {
    outer_.ShowWaitPage(main, second, third, position, max, indeterminate);
  }
  void ShowSuccessPage(std::string_view message, BackSheet back) override {
    outer_.ShowSuccessPage(message, back);
  }
  void ShowFailedPage(BackSheet back) override { outer_.ShowFailedPage(back); }
  void ShowSheet(BackSheet back) override;
  bool CancelRequested() const override { return outer_.CancelRequested(); }
  bool ProgramClosing() const override { return outer_.ProgramClosing(); }
  void SetShuttingDown() override { outer_.SetShuttingDown(); }
  void RebootWindows() override { outer_.RebootWindows(); }

  // Installs are offered (the result page turns them off while downloads run).
  void SetInstallsEnabled(bool enabled) { installs_enabled_ = enabled; }

  // The outer host is told which sheet to show: kHistory, or the empty one.
  enum class Sheet { kHistory, kHistoryEmpty };
  void SetOnSheet(std::function<void(Sheet)> f) { on_sheet_ = std::move(f); }

 private:
  void SelectRow(TResultItem* row);

  ResultItemHost& outer_;
  std::filesystem::path base_dir_;
  std::filesystem::path download_dir_;
  std::vector<std::unique_ptr<TResultItem>> rows_;
  TResultItem* selected_ = nullptr;
  bool filled_once_ = false;
  bool installs_enabled_ = true;
  std::function<void()> on_filled_;
  std::function<void()> on_rows_going_;
  std::function<void()> on_details_;
  std::function<void(Sheet)> on_sheet_;
};

}  // namespace vx
