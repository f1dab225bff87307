// The making of a long list's row windows, a few rows per turn of the
// message loop: making every row's windows in one message held the loop
// for hundreds of milliseconds after a scan. The rows' models are complete
// before the first window is made, so counts, ticks and "Download selected"
// act on the whole list while its windows are still being made; what
// needs every window (scrolling a row into view, say) waits for the end.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "ui/model/result_frame_model.h"

namespace vx {

class TResultItem;

// What the result page counts of a row, from its model: the same whether
// or not the row's window is made yet.
ResultRowFacts RowFactsOf(const TResultItem& row);

class RowBuild {
 public:
  struct Batch {
    size_t first = 0, last = 0;  // rows [first, last)
    bool empty() const { return first == last; }
  };

  explicit RowBuild(size_t rows_per_batch = 1);

  // A new list of count rows, none made yet. Actions held for the list
  // before are dropped: they were meant for rows that are gone.
  void Start(size_t count);
  // The list is emptied (no rows, nothing held).
  void Clear();
  // The next rows to make; empty once every row is made.
  Batch Next() const;
  // The batch's windows are made; after the last batch the actions held
  // meanwhile run, in the order they came.
  void Made(const Batch& batch);
  // Runs action now when every row is made, else after the last batch.
  void WhenBuilt(std::function<void()> action);

  bool Building() const { return built_ < count_; }
  size_t Built() const { return built_; }
  size_t Count() const { return count_; }
  size_t RowsPerBatch() const { return per_batch_; }

 private:
  size_t per_batch_;
  size_t count_ = 0, built_ = 0;
  std::vector<std::function<void()>> held_;
};

}  // namespace vx
