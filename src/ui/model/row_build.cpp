#include "ui/model/row_build.h"

#include <algorithm>
#include <utility>

#include "common/logger.h"
#include "ui/model/result_item.h"

namespace vx {

ResultRowFacts RowFactsOf(const TResultItem& row) {
  ResultRowFacts f;
  f.ticked = row.Ticked();
  f.downloaded = row.State() != RowState::kNotDownloaded && row.State() != RowState::kDownloading;
  f.downloading = row.Downloading();
  f.connected = row.Package().has_connected_device;
  f.devices = static_cast<int>(row.Package().devices.size());
  return f;
}

RowBuild::RowBuild(size_t rows_per_batch) : per_batch_(rows_per_batch ? rows_per_batch : 1) {}

void RowBuild::Start(size_t count) {
  if (!held_.empty()) LogMessage("RowBuild", "refilled before the list was made: held actions dropped");
  held_.clear();
  count_ = count;
  built_ = 0;
}

void RowBuild::Clear() { Start(0); }

RowBuild::Batch RowBuild::Next() const { return Batch{built_, std::min(count_, built_ + per_batch_)}; }

void RowBuild::Made(const Batch& batch) {
  // A batch of an earlier list (a refill came between) counts for nothing.
  if (batch.first != built_ || batch.last > count_) return;
  built_ = batch.last;
  if (Building() || held_.empty()) return;
  // An action may start another fill: run only the ones held for this list.
  std::vector<std::function<void()>> held;
  held.swap(held_);
  for (auto& action : held) action();
}

void RowBuild::WhenBuilt(std::function<void()> action) {
  if (!action) return;
  if (!Building()) {
    action();
    return;
  }
  held_.push_back(std::move(action));
}

}  // namespace vx
