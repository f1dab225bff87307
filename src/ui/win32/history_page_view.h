// The download history page's window (TfrmHistory): the title, the list
// of history rows, the Install and Delete buttons and the three detail
// panels, drawn from the page model (ui/model/history_page.h).
#pragma once

#include <windows.h>

#include <memory>

#include "ui/win32/row_list_view.h"

namespace vx {
class TfrmHistory;
}

namespace vx::ui {

inline constexpr wchar_t kHistoryPageClass[] = L"TfrmHistory";

class HistoryPageView {
 public:
  // Placed client-aligned in parent; the model outlives the view.
  HistoryPageView(HWND parent, const RECT& rect, TfrmHistory& model);
  ~HistoryPageView();
  HistoryPageView(const HistoryPageView&) = delete;
  HistoryPageView& operator=(const HistoryPageView&) = delete;

  HWND Handle() const { return hwnd_; }
  void Show(bool visible);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Rebuild();
  void ShowDetails();

  TfrmHistory& model_;
  HWND hwnd_ = nullptr;
  HWND title_ = nullptr, install_ = nullptr, delete_ = nullptr;
  HWND panels_[3] = {};
  HWND values_[3][3] = {};  // panel, line
  std::unique_ptr<RowListView> list_;
};

}  // namespace vx::ui
