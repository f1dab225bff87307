#include "ui/win32/row_list_view.h"

#include <algorithm>
#include <chrono>

#include "ui/model/result_item.h"
#include "ui/win32/controls.h"

namespace vx::ui {

namespace {
constexpr wchar_t kRowListClass[] = L"TScrollBox";
constexpr UINT_PTR kBuildTimer = 1;
// Time a turn of the loop spends making rows; one row takes a few
// milliseconds under Wine, more on a loaded machine.
constexpr std::chrono::milliseconds kTurnTime{6};
}

LRESULT CALLBACK RowListView::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = ViewOfWindow<RowListView>(hwnd, msg, lp);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wp), &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    case WM_MOUSEWHEEL:
      self->ScrollBy(-GET_WHEEL_DELTA_WPARAM(wp) / 3);
      return 0;
    case WM_VSCROLL: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_ALL;
      GetScrollInfo(hwnd, SB_VERT, &si);
      int to = self->scroll_;
      switch (LOWORD(wp)) {
        case SB_LINEUP: to -= 20; break;
        case SB_LINEDOWN: to += 20; break;
        case SB_PAGEUP: to -= static_cast<int>(si.nPage); break;
        case SB_PAGEDOWN: to += static_cast<int>(si.nPage); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: to = si.nTrackPos; break;
      }
      self->ScrollBy(to - self->scroll_);
      return 0;
    }
    case WM_SIZE:
      self->Layout();
      return 0;
    case WM_TIMER:
      if (wp != kBuildTimer) break;
      self->MakeBatch();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

std::unique_ptr<RowListView> RowListView::Create(HWND parent, std::string_view name, const RECT& rect) {
  static const bool registered = RegisterViewClass(kRowListClass, &RowListView::Proc);
  if (!registered) return nullptr;
  std::unique_ptr<RowListView> list(new RowListView());
  list->hwnd_ = CreateWindowExW(0, kRowListClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL,
                                rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                nullptr, GetModuleHandleW(nullptr), list.get());
  if (!list->hwnd_) return nullptr;
  SetControlName(list->hwnd_, name);
  return list;
}

RowListView::~RowListView() {
  making_.reset();
  views_.clear();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void RowListView::Clear() {
  KillTimer(hwnd_, kBuildTimer);
  build_.Clear();
  pending_.clear();
  making_.reset();
  views_.clear();
  scroll_ = 0;
  Layout();
}

void RowListView::SetRows(const std::vector<TResultItem*>& rows) {
  KillTimer(hwnd_, kBuildTimer);
  making_.reset();
  views_.clear();
  scroll_ = 0;
  content_ = 0;
  pending_ = rows;
  build_.Start(rows.size());
  Layout();
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
  // The windows follow on the timer: the message that filled the list
  // returns at once, and input goes before every batch.
  if (build_.Building()) SetTimer(hwnd_, kBuildTimer, USER_TIMER_MINIMUM, nullptr);
}

bool RowListView::MakeStep(int y, int width) {
  if (making_) return making_->MakeNext();
  TResultItem* row = pending_[build_.Built()];
  making_ = ResultItemView::Begin(hwnd_, *row, 0, y, width);
  if (!making_) return true;  // no window for this row; the list goes on without it
  making_->SetScrollBarVisible(bar_);
  making_->SetOnResize([this](ResultItemView& grown) {
    Layout();
    if (grown.Item().Expanded()) ScrollIntoView(grown);
  });
  making_->SetOnWheel([this](int delta) { ScrollBy(-delta); });
  return false;
}

namespace {
// Whatever the loop should answer first: input, a message another thread
// or program sends (an answer it waits for), a posted message.
bool MessageWaiting() {
  return HIWORD(GetQueueStatus(QS_INPUT | QS_SENDMESSAGE | QS_POSTMESSAGE)) != 0;
}
}  // namespace

void RowListView::MakeBatch() {
  if (!build_.Building()) {
    KillTimer(hwnd_, kBuildTimer);
    return;
  }
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // New rows go below the ones made; nothing repaints until the turn ends.
  // One window is made per step (one at least per turn).
  SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
  const int top = content_ - scroll_;
  int y = top;
  const auto start = std::chrono::steady_clock::now();
  RowBuild::Batch batch;
  bool last = false;
  for (;;) {
    if (MakeStep(y, rc.right)) {
      // The row is whole; the list may have scrolled while it was made.
      if (making_) {
        TResultItem& row = making_->Item();
        if (!row.Hidden()) {
          making_->Move(0, y, rc.right);
          y += row.Height(20);
        }
        views_.push_back(std::move(making_));
      }
      batch = build_.Next();
      if (batch.last >= build_.Count()) {
        last = true;
        break;
      }
      build_.Made(batch);
    }
    if (std::chrono::steady_clock::now() - start >= kTurnTime || MessageWaiting()) break;
  }
  content_ += y - top;
  SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
  // The rows made in this turn are drawn; the ones before stay where they
  // are (the scroll bar has had its final range since the list was filled).
  if (top < rc.bottom && y > top) {
    RECT area{0, std::max(0, top), rc.right, std::min<int>(y, rc.bottom)};
    RedrawWindow(hwnd_, &area, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
  if (!last) return;
  KillTimer(hwnd_, kBuildTimer);
  pending_.clear();
  // Every row is in its place already: this moves none unless one changed
  // its height or visibility while the list was made.
  Layout();
  // The last row: what waited for every row runs now.
  build_.Made(batch);
}

void RowListView::Layout() {
  if (!hwnd_) return;
  RECT rc;
  GetClientRect(hwnd_, &rc);
  content_ = 0;
  for (auto& v : views_)
    if (!v->Item().Hidden()) content_ += v->Item().Height(20);
  // The rows still to be made count as well: their heights are known
  // before their windows, so the scroll bar has its final range from the
  // start and each row is laid out once, for that bar.
  int whole = content_;
  for (size_t i = build_.Built(); build_.Building() && i < pending_.size(); ++i)
    if (!pending_[i]->Hidden()) whole += pending_[i]->Height(20);
  const int page = rc.bottom;
  scroll_ = std::clamp(scroll_, 0, std::max(0, whole - page));
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = std::max(0, whole - 1);
  si.nPage = static_cast<UINT>(page);
  si.nPos = scroll_;
  SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
  const bool bar = whole > page;
  bar_ = bar;
  GetClientRect(hwnd_, &rc);
  int y = -scroll_;
  for (auto& v : views_) {
    if (v->Item().Hidden()) {
      ShowWindow(v->Handle(), SW_HIDE);
      continue;
    }
    v->SetScrollBarVisible(bar);
    v->Move(0, y, rc.right);
    y += v->Item().Height(20);
  }
}

void RowListView::ScrollIntoView(const ResultItemView& view) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  int top = 0;
  for (auto& v : views_) {
    if (v.get() == &view) break;
    if (!v->Item().Hidden()) top += v->Item().Height(20);
  }
  const int bottom = top + view.Item().Height(20);
  if (top < scroll_) {
    ScrollBy(top - scroll_);
  } else if (bottom > scroll_ + rc.bottom) {
    ScrollBy(std::min(bottom - static_cast<int>(rc.bottom), top) - scroll_);
  }
}

void RowListView::ScrollBy(int pixels) {
  scroll_ += pixels;
  Layout();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

}  // namespace vx::ui
