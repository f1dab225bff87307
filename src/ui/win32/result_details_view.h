// The result page's bottom band panels that follow the selected row: the
// device details (pnlBottomPanel), the pending notice (pnlBottomPending)
// and the installed notice (pnlBottomInstalled), laid over the summary
// lines, with the pointer watch timer. Its rules are ResultDetailsModel's.
#pragma once

#include <windows.h>

#include <vector>

#include "ui/model/result_details.h"

namespace vx::ui {

class ResultDetailsView {
 public:
  // The panels lie in band at area; summary are the summary panel's own
  // controls (hidden while another panel is in front); page is the area
  // the pointer must stay in.
  ResultDetailsView(HWND band, const RECT& area, std::vector<HWND> summary, HWND page);
  ~ResultDetailsView();
  ResultDetailsView(const ResultDetailsView&) = delete;
  ResultDetailsView& operator=(const ResultDetailsView&) = delete;

  // A click on a row or a device (null: none selected now).
  void Select(const TResultItem* selected);
  // A row changed: the band follows the same selection.
  void Refresh(const TResultItem* selected);
  void ShowSummary();
  // Either of the above: a new count of selection clicks means a click.
  void Follow(const TResultItem* selected, unsigned clicks);
  BottomPanel Front() const { return model_.Band().panel; }

 private:
  void Show();
  void Tick();
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);

  HWND page_;
  std::vector<HWND> summary_;
  HWND details_ = nullptr, pending_ = nullptr, installed_ = nullptr;
  HWND name_ = nullptr, pending_text_ = nullptr, installed_text_ = nullptr;
  HWND values_[4] = {};  // latest version, current version, latest date, current date
  bool timer_ = false;
  unsigned clicks_ = 0;
  ResultDetailsModel model_;
  BottomBand shown_;
};

}  // namespace vx::ui
