// The rows' pages as the result page's rows host: the rows' list window
// moves into the result page, which asks for the rows' facts and passes
// on its buttons.
#include "ui/win32/download_pages.h"

#include "engine/core_driver_list.h"
#include "ui/model/row_build.h"

namespace vx::ui {

// The result page is TfrmMain's result sheet, which these pages show
// themselves: its show() is not needed here.
void DownloadPages::AttachResultList(HWND parent, const RECT& area, std::function<void()> changed,
                                     std::function<void()> /*show*/) {
  SetParent(result_list_->Handle(), parent);
  SetWindowPos(result_list_->Handle(), nullptr, area.left, area.top, area.right - area.left,
               area.bottom - area.top, SWP_NOZORDER);
  ShowWindow(result_list_->Handle(), SW_SHOW);
  result_list_->Layout();
  frame_changed_ = std::move(changed);
}

size_t DownloadPages::FillResultRows(int& drivers) {
  FillResults();
  drivers = 0;
  for (const auto& r : results_) drivers += static_cast<int>(r->Package().devices.size());
  return results_.size();
}

std::vector<ResultRowFacts> DownloadPages::ResultFacts() const {
  std::vector<ResultRowFacts> facts;
  facts.reserve(results_.size());
  for (const auto& r : results_) facts.push_back(RowFactsOf(*r));
  return facts;
}

void DownloadPages::SetResultTicks(const std::vector<bool>& ticks) {
  for (size_t i = 0; i < results_.size() && i < ticks.size(); ++i) {
    if (results_[i]->State() == RowState::kNotDownloaded && !results_[i]->Downloading())
      results_[i]->SetTicked(ticks[i]);
  }
  UpdateButtons();
}

const TResultItem* DownloadPages::SelectedResultRow(unsigned& clicks) const {
  clicks = selection_clicks_;
  for (const auto& r : results_)
    if (r->Selected()) return r.get();
  return nullptr;
}

void DownloadPages::StopResultDownloads() {
  for (const auto& r : results_)
    if (r->Downloading()) r->UpdateState(RowRequest::kStop);
  UpdateButtons();
}

}  // namespace vx::ui
