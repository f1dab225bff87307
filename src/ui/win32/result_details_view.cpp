/*
 * Builds three bottom-band panels over the summary controls and shows whichever one
 * ResultDetailsModel's BottomBand names. Select, Refresh and ShowSummary each hand the event to
 * the model and then call Show, which compares the band with the last one shown and touches
 * controls only when the band or the timer state differs. While the model reports Watching, a
 * timer on the details panel, caught through its subclass procedure, calls Tick every
 * kPointerWatchMs. Tick tells the model whether the cursor is over the page, and Show runs again
 * when the model says the band changed. The destructor removes the timer and subclass only if the
 * details panel still exists.
 */
#include "ui/win32/result_details_view.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "ui/model/language.h"
#include "ui/win32/controls.h"

namespace vx::ui {

namespace {

constexpr UINT_PTR kWatchTimer = 1;
constexpr COLORREF kBandColour = RGB(236, 239, 243);
constexpr COLORREF kText = RGB(81, 79, 79);

// All band text shares 9-point, single-line, vertically centred formatting that ends in an
// ellipsis when cut.
LabelStyle Line(bool bold, COLORREF colour = kText) {
  LabelStyle s;
  s.points = 9;
  s.bold = bold;
  s.colour = colour;
  s.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

// One caption column: the captions at x, their values after the widest.
void CaptionPair(HWND panel, const char* name, int x, int right, int y, const TextRef captions[2], bool date_pair,
                 HWND values[2]) {
  // Both captions are measured first, so the two values can start at one common x past the wider
  // caption.
  HWND labels[2];
  int widest = 0;
  for (int i = 0; i < 2; ++i) {
    const std::string text = ReadText(captions[i]) + ":";
    labels[i] = CreateLabel(panel, std::string(name) + "Caption" + std::to_string(i + 1), 0,
                            RECT{x, y + i * 20, right, y + 20 + i * 20}, text, Line(true));
    widest = std::max(widest, TextWidth(labels[i], text));
  }
  const int value_x = x + DetailValueOffset(widest, date_pair);
  for (int i = 0; i < 2; ++i) {
    // Each caption is cut to the widest width plus 2, so a long label does not run under its
    // value.
    SetWindowPos(labels[i], nullptr, 0, 0, widest + 2, 20, SWP_NOMOVE | SWP_NOZORDER);
    // The right edge is at least value_x + 40, so a value keeps 40 pixels even when the captions
    // fill the column.
    values[i] = CreateLabel(panel, std::string(name) + "Value" + std::to_string(i + 1), 0,
                            RECT{value_x, y + i * 20, std::max(right, value_x + 40), y + 20 + i * 20}, "", Line(false));
  }
}

}  // namespace

ResultDetailsView::ResultDetailsView(HWND band, const RECT& area, std::vector<HWND> summary, HWND page)
    : page_(page), summary_(std::move(summary)) {
  const int w = area.right - area.left;
  details_ = CreatePanel(band, "pnlBottomPanel", area, "", kBandColour);
  name_ = CreateLabel(details_, "lblDeviceName", 0, RECT{16, 4, w - 8, 24}, "", Line(true, RGB(27, 54, 93)));
  const TextRef versions[2] = {kDetailLatestVersion, kDetailCurrentVersion};
  const TextRef dates[2] = {kDetailLatestDate, kDetailCurrentDate};
  HWND version_values[2], date_values[2];
  // The left column ends at middle - 8, which is w / 2. For w = 600, the versions span 16 to 300
  // and the dates span 308 to 592.
  const int middle = w / 2 + 8;
  CaptionPair(details_, "lblVersion", 16, middle - 8, 30, versions, false, version_values);
  CaptionPair(details_, "lblDate", middle, w - 8, 30, dates, true, date_values);
  values_[0] = version_values[0];
  values_[1] = version_values[1];
  values_[2] = date_values[0];
  values_[3] = date_values[1];

  LabelStyle wrap = Line(true);
  // The notices wrap instead, with up to 64 pixels of height (8 to 72).
  wrap.format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
  pending_ = CreatePanel(band, "pnlBottomPending", area, "", kBandColour);
  pending_text_ = CreateLabel(pending_, "lblPending", 0, RECT{16, 8, w - 8, 72}, "", wrap);
  SetLabelColour(pending_text_, RGB(204, 0, 0));
  installed_ = CreatePanel(band, "pnlBottomInstalled", area, "", kBandColour);
  installed_text_ = CreateLabel(installed_, "lblInstalled", 0, RECT{16, 8, w - 8, 72}, "", wrap);
  SetLabelColour(installed_text_, RGB(0, 128, 0));
  for (HWND p : {details_, pending_, installed_}) ShowWindow(p, SW_HIDE);
  // Only the details panel is subclassed, because the watch timer is set on that panel.
  SetWindowSubclass(details_, &ResultDetailsView::Proc, 1, reinterpret_cast<DWORD_PTR>(this));
}

ResultDetailsView::~ResultDetailsView() {
  if (IsWindow(details_)) {
    // timer_ is true only when SetTimer succeeded, so the timer is killed only if it exists.
    if (timer_) KillTimer(details_, kWatchTimer);
    RemoveWindowSubclass(details_, &ResultDetailsView::Proc, 1);
  }
}

void ResultDetailsView::Select(const TResultItem* selected) {
  model_.Select(selected);
  Show();
}

void ResultDetailsView::Refresh(const TResultItem* selected) {
  model_.Refresh(selected);
  Show();
}

void ResultDetailsView::Follow(const TResultItem* selected, unsigned clicks) {
  // The caller's click counter tells a click from a row change. With clicks_ at 3, a call with 4
  // selects and stores 4, while another call with 4 only refreshes.
  if (clicks != clicks_) {
    clicks_ = clicks;
    Select(selected);
  } else {
    Refresh(selected);
  }
}

void ResultDetailsView::ShowSummary() {
  model_.ShowSummary();
  Show();
}

void ResultDetailsView::Show() {
  const BottomBand& band = model_.Band();
  // Even when the band is unchanged, a mismatch between timer_ and Watching lets Show continue, so
  // a failed SetTimer is retried on the next call.
  if (band == shown_ && (timer_ == model_.Watching())) return;
  shown_ = band;
  if (band.panel == BottomPanel::kDetails) {
    SetText(name_, band.device_name);
    const std::string* texts[4] = {&band.latest_version, &band.current_version, &band.latest_date,
                                   &band.current_date};
    for (int i = 0; i < 4; ++i) SetText(values_[i], *texts[i]);
  }
  // Only the visible notice gets new text; the hidden one keeps its old text until shown.
  if (band.panel == BottomPanel::kPending) SetText(pending_text_, band.notice);
  if (band.panel == BottomPanel::kInstalled) SetText(installed_text_, band.notice);
  const bool summary = band.panel == BottomPanel::kSummary;
  // The summary controls are hidden whenever another panel is in front, so they cannot show
  // through it.
  for (HWND w : summary_) ShowWindow(w, summary ? SW_SHOW : SW_HIDE);
  const std::pair<HWND, BottomPanel> panels[] = {
      {details_, BottomPanel::kDetails}, {pending_, BottomPanel::kPending}, {installed_, BottomPanel::kInstalled}};
  for (const auto& [panel, which] : panels) {
    if (which == band.panel) {
      ShowWindow(panel, SW_SHOW);
      // The chosen panel is raised and repainted with its children, so its labels draw over
      // whatever was below.
      BringToFront(panel);
      RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
    } else {
      ShowWindow(panel, SW_HIDE);
    }
  }
  // The pointer watch runs only while something but the summary shows.
  if (model_.Watching() && !timer_) {
    timer_ = SetTimer(details_, kWatchTimer, ResultDetailsModel::kPointerWatchMs, nullptr) != 0;
  } else if (!model_.Watching() && timer_) {
    KillTimer(details_, kWatchTimer);
    timer_ = false;
  }
}

void ResultDetailsView::Tick() {
  POINT at{};
  bool inside = false;
  // A hidden page counts as the pointer being outside it.
  if (GetCursorPos(&at) && IsWindowVisible(page_)) {
    RECT r;
    GetWindowRect(page_, &r);
    inside = PtInRect(&r, at) != FALSE;
  }
  if (model_.PointerTick(inside)) Show();
}

LRESULT CALLBACK ResultDetailsView::Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  // data is the this pointer given to SetWindowSubclass; every other message goes to the default
  // subclass procedure.
  if (msg == WM_TIMER && wp == kWatchTimer) {
    reinterpret_cast<ResultDetailsView*>(data)->Tick();
    return 0;
  }
  return DefSubclassProc(window, msg, wp, lp);
}

}  // namespace vx::ui
