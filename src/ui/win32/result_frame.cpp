/*
 * Builds and runs the result page: a top band with the headline and the check and uncheck links, a
 * scrolling list of package rows, and a bottom band with the summary, hint, details view and the
 * download and cancel buttons. Without a rows host, Fill reloads the driver list and draws each
 * planned package as a panel with a tick picture and a caption inside rows_host_, which ListProc
 * and ScrollTo move up and down inside list_. Once SetRowsHost has a host, filling, facts, ticks,
 * downloads and the selected row come from that host instead. Each state change ends in
 * UpdateButtons, which asks ResultFrameModel for the buttons' state from the rows' facts and shows
 * or hides the controls to match.
 */
#include "ui/win32/result_frame.h"

#include <commctrl.h>

#include <algorithm>

#include "common/logger.h"
#include "common/params.h"
#include "engine/core_driver_list.h"
#include "engine/package_status.h"
#include "ui/model/form_question.h"
#include "ui/model/language.h"
#include "ui/win32/controls.h"
#include "ui/win32/form_parent.h"
#include "ui/win32/image_button.h"
#include "ui/win32/result_details_view.h"

namespace vx::ui {

namespace {

// Command ids of the four band controls, counted up from kFirstId so they stay apart from the
// rows' tick ids at kRowIdBase and above.
enum : int {
  kCheckAll = ResultFrame::kFirstId,
  kUncheckAll,
  kFixAll,
  kCancelAll,
};

// Page geometry in pixels: the list gets the sheet's height minus kTopH and kBottomH, each row is
// kRowH tall, and kScrollW is taken from the rows' width for the scroll bar.
constexpr int kWidth = 760, kTopH = 56, kBottomH = 80, kRowH = 44, kScrollW = 17;
constexpr COLORREF kBand = RGB(27, 54, 93);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The row plan's light_grey flag picks between a fixed light grey and the system window colour.
COLORREF RowColour(bool light_grey) {
  return light_grey ? RGB(246, 246, 246) : GetSysColor(COLOR_WINDOW);
}

// A single-line label style that ends in an ellipsis when cut; clickable is set only for the check
// and uncheck links, whose ids OnCommand handles.
LabelStyle Line(int points, bool bold, COLORREF colour, bool clickable = false) {
  LabelStyle s;
  s.points = points;
  s.bold = bold;
  s.colour = colour;
  s.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  s.clickable = clickable;
  return s;
}

}  // namespace

ResultFrame::ResultFrame(HWND sheet, Dialogs& dialogs, std::function<void()> show_overlay,
                         std::function<void()> hide_overlay)
    : sheet_(sheet), dialogs_(dialogs), show_overlay_(std::move(show_overlay)),
      hide_overlay_(std::move(hide_overlay)) {
  RECT rc;
  GetClientRect(sheet_, &rc);
  // The page is as tall as the sheet's client area; a 600-pixel sheet gives a list 600 - 56 - 80 =
  // 464 pixels high, starting at y 56.
  const int h = rc.bottom - rc.top;
  panel_ = CreatePanel(sheet_, "frmResult", RECT{0, 0, kWidth, h}, "", kWhite);
  top_ = CreatePanel(panel_, "pnlTop", RECT{0, 0, kWidth, kTopH}, "", kBand);
  headline_ = CreateLabel(top_, "lblAttention", 0, RECT{16, 4, kWidth - 16, kTopH - 22}, "", Line(15, true, kWhite));
  check_all_ = CreateLabel(top_, "lblSelectAll", kCheckAll, RECT{16, kTopH - 22, 120, kTopH - 2},
                           ReadString("Buttons", "CheckAll", "Check all"), Line(9, false, kWhite, true));
  uncheck_all_ = CreateLabel(top_, "lblSelectNone", kUncheckAll, RECT{124, kTopH - 22, 240, kTopH - 2},
                             ReadString("Buttons", "UncheckAll", "Uncheck all"), Line(9, false, kWhite, true));
  list_ = CreatePanel(panel_, "sbResult", RECT{0, kTopH, kWidth, h - kBottomH}, "", kWhite);
  // rows_host_ starts zero pixels high; UpdateScroll gives it the rows' height and moves it to
  // -scroll_top_ to scroll.
  rows_host_ = CreatePanel(list_, "sbResultRows", RECT{0, 0, kWidth - kScrollW, 0}, "", kWhite);
  // A plain scroll bar control at the list's right edge, hidden until UpdateScroll finds the rows
  // taller than the list.
  scroll_ = CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | SBS_VERT, kWidth - kScrollW, 0, kScrollW,
                            h - kBottomH - kTopH, list_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetControlName(scroll_, "sbResultScroll");
  // Subclassing list_ sends the scroll bar's WM_VSCROLL and the mouse wheel to ListProc, with this
  // as its data; the destructor removes it under the same id 1.
  SetWindowSubclass(list_, &ResultFrame::ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
  bottom_ = CreatePanel(panel_, "pnlBottomHint", RECT{0, h - kBottomH, kWidth, h}, "", RGB(236, 239, 243));
  summary_ = CreateLabel(bottom_, "lblScanResult", 0, RECT{16, 8, 540, 32}, "", Line(10, true, RGB(81, 79, 79)));
  LabelStyle wrap = Line(9, false, RGB(81, 79, 79));
  wrap.format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
  hint_ = CreateLabel(bottom_, "lblHint", 0, RECT{16, 34, 540, 76}, "", wrap);
  // The details view is given the summary and hint labels that share the bottom band with it.
  details_ = std::make_unique<ResultDetailsView>(bottom_, RECT{0, 0, kWidth - 216, kBottomH},
                                                std::vector<HWND>{summary_, hint_}, panel_);
  fix_all_ = CreateImageButton(bottom_, "btnFixAll", kFixAll, kWidth - 206, 22,
                               ReadString("Panel2", "DownloadSelected", "Download selected"));
  SetImageActiveResID(fix_all_, "FixNow");
  // Moved again after creation with SWP_NOSIZE, so the button keeps its own size.
  SetWindowPos(fix_all_, nullptr, kWidth - 206, 22, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  cancel_all_ = CreateImageButton(bottom_, "btnCancelAll", kCancelAll, kWidth - 168, 25,
                                  ReadString("Buttons", "Cancel", "Cancel"));
  SetImageActiveResID(cancel_all_, "ButtonCancel152x29");
  SetWindowPos(cancel_all_, nullptr, kWidth - 168, 25, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Cancel starts hidden; UpdateButtons shows it when the model sets cancel_visible.
  ShowWindow(cancel_all_, SW_HIDE);
}

ResultFrame::~ResultFrame() {
  if (IsWindow(list_)) RemoveWindowSubclass(list_, &ResultFrame::ListProc, 1);
}

// The host panel is kept at least one page tall so its white background fills the list. The range
// is 0..content-1 with a page of the visible height: 20 rows give 880 pixels, range 0..879, and
// with a 464-pixel page the position runs over 0..416.
void ResultFrame::UpdateScroll() {
  RECT view;
  GetClientRect(list_, &view);
  const int content = static_cast<int>(rows_.size()) * kRowH;
  const int page = view.bottom - view.top;
  SetWindowPos(rows_host_, nullptr, 0, -scroll_top_, kWidth - kScrollW, std::max(content, page), SWP_NOZORDER);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, content - 1);
  si.nPage = static_cast<UINT>(page);
  si.nPos = scroll_top_;
  SetScrollInfo(scroll_, SB_CTL, &si, TRUE);
  // Shown only when the rows overflow the list.
  ShowWindow(scroll_, content > page ? SW_SHOW : SW_HIDE);
}

// Clamps the top to 0..content-page: with 20 rows and a 464-pixel list any top above 416 becomes
// 416, and with fewer rows than fit in a page it is 0. SB_BOTTOM's huge value depends on this
// clamp.
void ResultFrame::ScrollTo(int top) {
  RECT view;
  GetClientRect(list_, &view);
  const int content = static_cast<int>(rows_.size()) * kRowH;
  scroll_top_ = std::clamp(top, 0, std::max(0, content - static_cast<int>(view.bottom - view.top)));
  UpdateScroll();
  // The children are redrawn too, so the moved rows repaint at their new place.
  RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

// Line steps move by one row and page steps by four rows, whatever the visible height; any other
// scroll code keeps the current top.
LRESULT CALLBACK ResultFrame::ListProc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<ResultFrame*>(data);
  if (msg == WM_VSCROLL) {
    int top = self->scroll_top_;
    switch (LOWORD(wp)) {
      case SB_LINEUP: top -= kRowH; break;
      case SB_LINEDOWN: top += kRowH; break;
      case SB_PAGEUP: top -= kRowH * 4; break;
      case SB_PAGEDOWN: top += kRowH * 4; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: top = HIWORD(wp); break;
      case SB_TOP: top = 0; break;
      case SB_BOTTOM: top = 1 << 30; break;
    }
    self->ScrollTo(top);
    return 0;
  }
  if (msg == WM_MOUSEWHEEL) {
    // Each WHEEL_DELTA of wheel turn scrolls one row, and turning forward scrolls up; integer
    // division drops a delta of less than one notch.
    self->ScrollTo(self->scroll_top_ - GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * kRowH);
    return 0;
  }
  return DefSubclassProc(window, msg, wp, lp);
}

// Hands the list area to the host: the frame's own rows panel and scroll bar are hidden, and the
// host calls UpdateButtons whenever a row change affects the buttons. A null host only clears the
// pointer and leaves the controls as they are.
void ResultFrame::SetRowsHost(ResultRowsHost* host, std::function<void()> show) {
  rows_host_owner_ = host;
  if (!host) return;
  ShowWindow(rows_host_, SW_HIDE);
  ShowWindow(scroll_, SW_HIDE);
  RECT area;
  GetClientRect(list_, &area);
  host->AttachResultList(list_, area, [this] { UpdateButtons(); }, std::move(show));
}

// Without a host, destroys the old row panels, reloads the list, counts its devices into drivers
// and lays out at most kMaxRows rows, one every kRowH pixels. The return value is the size of the
// whole list, even when rows were cut.
size_t ResultFrame::Fill(int& drivers) {
  if (rows_host_owner_) {
    // The host logs the fill and its rows.
    const size_t packages = rows_host_owner_->FillResultRows(drivers);
    Headline h = HeadlineFor(drivers);
    SetText(headline_, h.text);
    // A headline whose points are zero falls back to 15.
    SetLabelFont(headline_, h.points ? h.points : 15, true);
    BringToFront(bottom_);
    UpdateButtons();
    return packages;
  }
  LogMessage("TfrmResult.Fill", "begin");
  for (Row& r : rows_) DestroyWindow(r.panel);
  rows_.clear();
  // Always reloaded: a second scan of the run shows its own result.
  TDriversList& list = GetDriverResultList(true, Params().base_dir);
  drivers = 0;
  for (const auto& entry : list) {
    // drivers counts every device of every package, including packages beyond kMaxRows.
    drivers += static_cast<int>(entry->devices.size());
    LogMessage("TfrmResult.Fill", "Added item: " + entry->Title());
  }
  // The plan gives the row order and which rows are ticked and grey; list_index maps each row back
  // to its package.
  std::vector<ResultRowPlan> plan = PlanResultRows(list);
  if (plan.size() > static_cast<size_t>(kMaxRows)) plan.resize(kMaxRows);
  for (size_t i = 0; i < plan.size(); ++i) {
    const TDriverPackageEntry& entry = list[plan[i].list_index];
    Row row;
    row.list_index = plan[i].list_index;
    row.facts.devices = static_cast<int>(entry.devices.size());
    row.facts.connected = entry.HasConnectedDevice();
    row.facts.downloaded = entry.state != kPackageNew;
    // A package whose state is past kPackageNew is never ticked, whatever the plan says.
    row.facts.ticked = plan[i].ticked && !row.facts.downloaded;
    const int y = static_cast<int>(i) * kRowH;
    const std::string n = std::to_string(i + 1);
    row.panel = CreatePanel(rows_host_, "ResultItem" + n, RECT{0, y, kWidth - kScrollW, y + kRowH}, "",
                            RowColour(plan[i].light_grey));
    // Row i's tick gets id kRowIdBase + i; the third row's is 1002, which OnCommand maps back to
    // rows_[2].
    row.tick = CreatePicture(row.panel, "ResultItem" + n + "Check", kRowIdBase + static_cast<int>(i), 14, 12,
                             row.facts.ticked ? "button_checked" : "button_unchecked", 0, 0, true);
    row.caption = CreateLabel(row.panel, "ResultItem" + n + "Caption", 0, RECT{48, 0, kWidth - kScrollW - 16, kRowH},
                              entry.Title() + "  (" + entry.version + ", " + entry.date + ")",
                              Line(10, false, RGB(81, 79, 79)));
    rows_.push_back(row);
  }
  // A new fill always starts scrolled to the top.
  scroll_top_ = 0;
  UpdateScroll();
  Headline h = HeadlineFor(drivers);
  SetText(headline_, h.text);
  SetLabelFont(headline_, h.points ? h.points : 15, true);
  if (!laid_out_) laid_out_ = true;
  BringToFront(bottom_);
  UpdateButtons();
  return list.size();
}

void ResultFrame::SetSummary(const std::string& text) {
  // The longer texts of some languages need the smaller font.
  SetLabelFont(summary_, text.size() > 77 ? 9 : 10, true);
  SetText(summary_, text);
}

// With a host the facts come only from it; otherwise there is one per local row, in row order.
std::vector<ResultRowFacts> ResultFrame::Facts() const {
  if (rows_host_owner_) return rows_host_owner_->ResultFacts();
  std::vector<ResultRowFacts> facts;
  for (const Row& r : rows_) facts.push_back(r.facts);
  return facts;
}

bool ResultFrame::DownloadsRunning() const {
  for (const ResultRowFacts& f : Facts())
    if (f.downloading) return true;
  return false;
}

// The model is given the previous state so it can report unchanged. In that case only the details,
// the hint and the overlay are refreshed and the controls' visibility is left as it was. A notice,
// when set, replaces the hint.
void ResultFrame::UpdateButtons() {
  buttons_ = model_.UpdateButtons(Facts(), buttons_);
  if (rows_host_owner_) {
    unsigned clicks = 0;
    const TResultItem* selected = rows_host_owner_->SelectedResultRow(clicks);
    details_->Follow(selected, clicks);
  }
  SetText(hint_, buttons_.notice ? *buttons_.notice : buttons_.hint);
  if (buttons_.remove_overlay && hide_overlay_) hide_overlay_();
  if (buttons_.unchanged) return;
  ShowWindow(check_all_, buttons_.check_links_visible ? SW_SHOW : SW_HIDE);
  ShowWindow(uncheck_all_, buttons_.check_links_visible ? SW_SHOW : SW_HIDE);
  ShowWindow(fix_all_, buttons_.download_visible ? SW_SHOW : SW_HIDE);
  ShowWindow(cancel_all_, buttons_.cancel_visible ? SW_SHOW : SW_HIDE);
  if (buttons_.download_visible) {
    SetImageActiveResID(fix_all_, "FixNow");
    SetAnimation(fix_all_, false);
  }
  // The headline narrows by the model's right margin: a margin of 200 leaves 760 - 32 - 200 = 528
  // pixels.
  SetWindowPos(headline_, nullptr, 0, 0, kWidth - 32 - buttons_.headline_right_margin, kTopH - 26,
               SWP_NOMOVE | SWP_NOZORDER);
}

void ResultFrame::SetTick(Row& row, bool ticked) {
  row.facts.ticked = ticked;
  SetPicture(row.tick, ticked ? "button_checked" : "button_unchecked");
}

void ResultFrame::DownloadSelected() {
  LogMessage("TfrmResult.btnFixAllClick");
  if (rows_host_owner_) {
    BringToFront(bottom_);
    rows_host_owner_->DownloadSelected();
    UpdateButtons();
    return;
  }
  // Without a host, the model checks the ticked rows first: a refusal text is shown and nothing
  // starts. Otherwise the user must answer OK before the model records the packages as begun and
  // the overlay is shown.
  ResultFrameModel::DownloadPlan plan = ResultFrameModel::PlanDownloadSelected(Facts());
  if (!plan.refusal.empty()) {
    ShowInformation(dialogs_, plan.refusal);
    return;
  }
  if (ShowFormQuestion(dialogs_, false, plan.question, kQuestionOkCancel) != kAnswerOk) return;
  BringToFront(bottom_);
  model_.BeginDownloads(plan.packages);
  if (show_overlay_) show_overlay_();
  // The rows' download queue takes them from here once it is wired in.
  for (size_t i : plan.queue) LogMessage("TfrmResult.btnFixAllClick", "queued: " + GetText(rows_[i].caption));
  UpdateButtons();
}

void ResultFrame::CancelAll(bool by_user) {
  // Only a cancel by the user asks first; any answer but Yes leaves the downloads running.
  if (by_user && ShowFormQuestion(dialogs_, false, CancelAllQuestion(), kQuestionYesNo) != kAnswerYes) return;
  LogMessage("TfrmResult.btnCancelAllClick");
  if (rows_host_owner_) rows_host_owner_->StopResultDownloads();
  // The local rows are marked as no longer downloading whether or not there is a host.
  for (Row& r : rows_) r.facts.downloading = false;
  UpdateButtons();
}

bool ResultFrame::OnCommand(int id) {
  // An in-range tick id toggles its row unless the row is downloaded or downloading; UpdateButtons
  // runs either way.
  if (id >= kRowIdBase && id < kRowIdBase + static_cast<int>(rows_.size())) {
    Row& row = rows_[id - kRowIdBase];
    if (!row.facts.downloaded && !row.facts.downloading) SetTick(row, !row.facts.ticked);
    UpdateButtons();
    return true;
  }
  switch (id) {
    case kCheckAll: {
      // The model decides from the rows' facts which rows Check all ticks.
      auto ticks = ResultFrameModel::CheckAll(Facts());
      if (rows_host_owner_) rows_host_owner_->SetResultTicks(ticks);
      for (size_t i = 0; i < rows_.size(); ++i) SetTick(rows_[i], ticks[i]);
      UpdateButtons();
      return true;
    }
    case kUncheckAll:
      if (rows_host_owner_) rows_host_owner_->SetResultTicks(ResultFrameModel::UncheckAll(Facts()));
      for (Row& r : rows_) SetTick(r, false);
      UpdateButtons();
      return true;
    case kFixAll:
      DownloadSelected();
      return true;
    case kCancelAll:
      CancelAll(true);
      return true;
  }
  // False tells the caller that the id does not belong to this page.
  return false;
}

}  // namespace vx::ui
