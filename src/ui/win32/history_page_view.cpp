/*
 * Builds the download history page as a child window: a title, a RowListView of the model's rows,
 * Install and Delete image buttons, and three detail panels stacked in the band below the list.
 * The model drives the view through three callbacks set in the constructor and cleared in the
 * destructor. Rebuild hands the list pointers to the model's rows and then calls ShowDetails,
 * which shows at most one panel, fills its values and shows or hides Install. Proc passes button
 * clicks back to the model.
 */
#include "ui/win32/history_page_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/model/history_page.h"
#include "ui/win32/controls.h"
#include "ui/win32/image_button.h"

namespace vx::ui {

namespace {

// Control ids, matched against LOWORD(wp) in WM_COMMAND.
enum : int { kInstallId = 1, kDeleteId = 2 };
constexpr int kPageW = 760;
// The list ends 8 pixels above this line; the buttons and panels start at it.
constexpr int kBandTop = 352;

constexpr TextRef kDriverName = TextRef{"Panel4", "DriverName", "Driver name"};
constexpr TextRef kDriverDownloaded = TextRef{"Panel4", "DriverDownloaded", "Download date"};
constexpr TextRef kDriverStatus = TextRef{"Panel4", "DriverStatus", "Driver status"};

}  // namespace

LRESULT CALLBACK HistoryPageView::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // self is null until the view is attached and after WM_NCDESTROY, so clicks in those windows are
  // ignored.
  auto* self = ViewOfWindow<HistoryPageView>(hwnd, msg, lp);
  switch (msg) {
    // Both messages carry the target HDC in wp, so printing the page into a buffer gets the same
    // white as erasing it; returning 1 marks the background as done.
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wp), &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    case WM_COMMAND:
      if (self && HIWORD(wp) == BN_CLICKED) {
        if (LOWORD(wp) == kInstallId) self->model_.btnInstallClick();
        if (LOWORD(wp) == kDeleteId) self->model_.btnDeleteClick();
      }
      return 0;
    case WM_NCDESTROY:
      // Later messages then find no view behind the window.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HistoryPageView::HistoryPageView(HWND parent, const RECT& rect, TfrmHistory& model) : model_(model) {
  // The class must exist before CreateWindowExW; this is passed as the creation parameter.
  RegisterViewClass(kHistoryPageClass, &HistoryPageView::Proc);
  hwnd_ = CreateWindowExW(0, kHistoryPageClass, L"", WS_CHILD | WS_CLIPCHILDREN, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                          GetModuleHandleW(nullptr), this);
  SetControlName(hwnd_, "frmHistory");
  LabelStyle heading;
  heading.points = 15;
  heading.bold = true;
  heading.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  title_ = CreateLabel(hwnd_, "lblHistoryTitle", 0, RECT{24, 8, kPageW - 24, 40}, model_.Title(), heading);
  list_ = RowListView::Create(hwnd_, "sbHistory", RECT{20, 48, kPageW - 20, kBandTop - 8});
  // SetImageActiveResID resizes the button to its picture and may move its left edge, so the next
  // line pins it at x 584 (top 356 for Install, 400 for Delete).
  install_ = CreateImageButton(hwnd_, "btnInstall", kInstallId, 580, kBandTop + 4,
                               ReadString("Panel4", "Install", "Install"));
  SetImageActiveResID(install_, "ButtonOkay152x29");
  SetWindowPos(install_, nullptr, 584, kBandTop + 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  delete_ = CreateImageButton(hwnd_, "btnDelete", kDeleteId, 580, kBandTop + 48,
                              ReadString("Panel4", "Delete", "Delete"));
  SetImageActiveResID(delete_, "ButtonCancel152x29");
  SetWindowPos(delete_, nullptr, 584, kBandTop + 48, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  // The three panels: caption lines, values 21 pixels right of the widest.
  const char* names[3] = {"pnlDownloaded", "pnlInstalled", "pnlPending"};
  // Panel 0 has name, date and status; panels 1 and 2 have only date and status, so their third
  // value stays null.
  const std::vector<TextRef> lines[3] = {{kDriverName, kDriverDownloaded, kDriverStatus},
                                         {kDriverDownloaded, kDriverStatus},
                                         {kDriverDownloaded, kDriverStatus}};
  LabelStyle caption;
  caption.bold = true;
  caption.format = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX;
  LabelStyle value;
  value.format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS;
  for (int p = 0; p < 3; ++p) {
    // All three panels take the same rectangle; ShowDetails shows one at a time.
    panels_[p] = CreatePanel(hwnd_, names[p], RECT{24, kBandTop, 570, 446}, "", RGB(255, 255, 255));
    std::vector<HWND> captions;
    int widest = 0;
    for (size_t i = 0; i < lines[p].size(); ++i) {
      // Lines are 24 pixels apart and 22 high: y 0, 24, 48.
      HWND l = CreateLabel(panels_[p], std::string(names[p]) + "Caption" + std::to_string(i + 1), 0,
                           RECT{0, static_cast<int>(i) * 24, 200, static_cast<int>(i) * 24 + 22},
                           ReadText(lines[p][i]) + ":", caption);
      widest = std::max(widest, TextWidth(l, ReadText(lines[p][i]) + ":"));
      captions.push_back(l);
    }
    // For a widest caption of 110 pixels, the values start at x 131.
    const int x = widest + 21;
    // Captions only as wide as their text, so they never cover a value.
    for (size_t i = 0; i < captions.size(); ++i)
      SetWindowPos(captions[i], nullptr, 0, 0, widest + 2, 22, SWP_NOMOVE | SWP_NOZORDER);
    for (size_t i = 0; i < lines[p].size(); ++i) {
      const int y = static_cast<int>(i) * 24;
      // The last value reaches the panel's bottom (446 - 352 = 94) so its text can wrap over
      // several lines.
      const bool last = i + 1 == lines[p].size();
      values_[p][i] = CreateLabel(panels_[p], std::string(names[p]) + "Value" + std::to_string(i + 1), 0,
                                  RECT{x, y, 546, last ? 94 : y + 22}, "", value);
    }
    ShowWindow(panels_[p], SW_HIDE);
  }
  // The list holds pointers to the model's rows, so it is emptied before those rows go.
  model_.SetOnRowsGoing([this] { list_->Clear(); });
  model_.SetOnFilled([this] { Rebuild(); });
  model_.SetOnDetails([this] { ShowDetails(); });
  Rebuild();
}

HistoryPageView::~HistoryPageView() {
  // The callbacks capture this, and the model outlives the view, so they are cleared first.
  model_.SetOnRowsGoing(nullptr);
  model_.SetOnFilled(nullptr);
  model_.SetOnDetails(nullptr);
  list_.reset();
  if (hwnd_) {
    // Proc then sees no view while the window and its children are destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void HistoryPageView::Show(bool visible) {
  ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
  if (visible) BringToFront(hwnd_);
}

void HistoryPageView::Rebuild() {
  std::vector<TResultItem*> rows;
  for (size_t i = 0; i < model_.RowCount(); ++i) rows.push_back(&model_.Row(i));
  list_->SetRows(rows);
  ShowDetails();
}

void HistoryPageView::ShowDetails() {
  const HistoryDetails d = model_.Details();
  // Any other panel value gives -1, and every panel is hidden.
  const int shown = d.panel == HistoryPanel::kDownloaded ? 0
                    : d.panel == HistoryPanel::kInstalled ? 1
                    : d.panel == HistoryPanel::kPending   ? 2
                                                          : -1;
  for (int p = 0; p < 3; ++p) ShowWindow(panels_[p], p == shown ? SW_SHOW : SW_HIDE);
  if (shown == 0) {
    SetText(values_[0][0], d.name);
    SetText(values_[0][1], d.date);
    SetText(values_[0][2], d.status);
  } else if (shown > 0) {
    // Panels 1 and 2 have only a date line and a status line.
    SetText(values_[shown][0], d.date);
    SetText(values_[shown][1], d.status);
  }
  ShowWindow(install_, d.install_visible ? SW_SHOW : SW_HIDE);
  // The list is laid out again after each change to the details and to Install's visibility.
  list_->Layout();
}

}  // namespace vx::ui
