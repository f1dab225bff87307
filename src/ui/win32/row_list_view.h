// A scrolling list of result rows (the pages' scroll box): stacks the row
// windows top to bottom, skips hidden rows, lays them out again when one
// opens or closes its device list, and scrolls with its bar and the wheel.
// A long list's windows are made a few at a time on a timer, one element
// of a row per step: a turn of the loop ends when its time is spent or a
// message waits, so input, other programs' messages and the engine's
// hand-over never wait for more than one window.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/model/row_build.h"
#include "ui/win32/result_item_view.h"

namespace vx::ui {

class RowListView {
 public:
  static std::unique_ptr<RowListView> Create(HWND parent, std::string_view name, const RECT& rect);
  ~RowListView();
  RowListView(const RowListView&) = delete;
  RowListView& operator=(const RowListView&) = delete;

  HWND Handle() const { return hwnd_; }
  // Makes a window for each row, top first, a few rows per timer tick. The rows outlive the views (call Clear before the rows go).
  void SetRows(const std::vector<TResultItem*>& rows);
  // Row windows still to be made.
  bool Building() const { return build_.Building(); }
  // Runs action once every row's window is made (now when none is missing).
  void WhenBuilt(std::function<void()> action) { build_.WhenBuilt(std::move(action)); }
  void Clear();
  void Layout();
  void ScrollBy(int pixels);
  // Scrolls so the row is seen whole (its top when it is taller than the list).
  void ScrollIntoView(const ResultItemView& view);

 private:
  RowListView() = default;
  // Makes rows' elements until the turn's time is spent or a message
  // waits; the timer ends with the last row.
  void MakeBatch();
  // Makes the next window of the row being made (its row window first, at
  // y); true when that row is whole (or could not be made at all).
  bool MakeStep(int y, int width);
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_ = nullptr;
  std::vector<std::unique_ptr<ResultItemView>> views_;
  int scroll_ = 0;
  int content_ = 0;
  bool bar_ = false;  // the rows leave room for the scroll bar
  RowBuild build_;  // one row a batch: a row is made over several steps
  std::vector<TResultItem*> pending_;  // the rows of the list being made
  std::unique_ptr<ResultItemView> making_;  // the row being made, hidden till whole
};

}  // namespace vx::ui
