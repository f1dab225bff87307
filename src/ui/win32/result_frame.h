// TfrmResult, the result page in the tsResult sheet: the top band (check
// all / uncheck all, the headline), the list of result rows, and the
// bottom band (summary and hint, Download selected, Cancel). Its rules are
// ResultFrameModel's. Each package's row is the result row's; until that
// view is wired in, a package shows as a caption line with its tick.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/model/result_frame_model.h"
#include "ui/model/result_item.h"

namespace vx::ui {

class Dialogs;
class ResultDetailsView;

// The result rows' host: it owns the rows (their downloads and installs
// find them there) and lays them out in the list window it is given.
class ResultRowsHost {
 public:
  virtual ~ResultRowsHost() = default;
  // The rows' list goes into parent at area; changed() runs whenever a
  // row's state changes what the buttons show; show() brings the result
  // page forward (after an install, say).
  virtual void AttachResultList(HWND parent, const RECT& area, std::function<void()> changed,
                                std::function<void()> show) = 0;
  // Reloads the package list and makes the rows; the number of packages,
  // with drivers set to the devices they cover.
  virtual size_t FillResultRows(int& drivers) = 0;
  virtual std::vector<ResultRowFacts> ResultFacts() const = 0;
  virtual void SetResultTicks(const std::vector<bool>& ticks) = 0;
  virtual void DownloadSelected() = 0;
  virtual void StopResultDownloads() = 0;
  // The selected row (null: none) and how many selection clicks there were.
  virtual const TResultItem* SelectedResultRow(unsigned& clicks) const { clicks = 0; return nullptr; }
};

class ResultFrame {
 public:
  // Control ids 240..299, and kRowIdBase + row for the rows' ticks.
  static constexpr int kFirstId = 240, kLastId = 299, kRowIdBase = 1000, kMaxRows = 999;

  ResultFrame(HWND sheet, Dialogs& dialogs, std::function<void()> show_overlay,
              std::function<void()> hide_overlay);
  ~ResultFrame();
  ResultFrame(const ResultFrame&) = delete;
  ResultFrame& operator=(const ResultFrame&) = delete;

  // Reloads the package list and makes one row per package; the number of
  // packages, with drivers set to the devices they cover.
  size_t Fill(int& drivers);
  void SetSummary(const std::string& text);
  // The rows come from the host from now on (the window's rows' pages).
  void SetRowsHost(ResultRowsHost* host, std::function<void()> show);
  void UpdateButtons();
  bool OnCommand(int id);
  // Packages being downloaded (none until the rows' queue is wired in).
  bool DownloadsRunning() const;
  size_t RowCount() const { return rows_.size(); }
  // The rules and the download round's counters (shared with the rows' host).
  ResultFrameModel& model() { return model_; }

 private:
  struct Row {
    HWND panel = nullptr, tick = nullptr, caption = nullptr;
    size_t list_index = 0;
    ResultRowFacts facts;
  };
  std::vector<ResultRowFacts> Facts() const;
  void SetTick(Row& row, bool ticked);
  void DownloadSelected();
  void CancelAll(bool by_user);
  // The scroll box: the rows lie on rows_host_, moved inside list_.
  void UpdateScroll();
  void ScrollTo(int top);
  static LRESULT CALLBACK ListProc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);

  HWND sheet_;
  Dialogs& dialogs_;
  std::function<void()> show_overlay_, hide_overlay_;
  HWND panel_ = nullptr, top_ = nullptr, headline_ = nullptr, check_all_ = nullptr, uncheck_all_ = nullptr;
  HWND list_ = nullptr, bottom_ = nullptr, summary_ = nullptr, hint_ = nullptr;
  HWND fix_all_ = nullptr, cancel_all_ = nullptr;
  HWND rows_host_ = nullptr, scroll_ = nullptr;
  int scroll_top_ = 0;
  std::vector<Row> rows_;  // top to bottom (without a rows host)
  ResultRowsHost* rows_host_owner_ = nullptr;
  ResultFrameModel model_;
  ButtonsState buttons_;
  bool laid_out_ = false;
  std::unique_ptr<ResultDetailsView> details_;  // the bottom band's selection panels
};

}  // namespace vx::ui
