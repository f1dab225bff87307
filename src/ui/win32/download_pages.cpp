#include "ui/win32/download_pages.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "common/logger.h"
#include "engine/core_driver_list.h"
#include "engine/driver_utils.h"
#include "engine/package_status.h"
#include "install/core.h"
#include "ui/model/form_question.h"
#include "ui/model/result_frame_model.h"
#include "ui/win32/controls.h"
#include "ui/win32/image_button.h"
#include "ui/win32/image_progress_bar.h"

namespace vx::ui {

namespace fs = std::filesystem;

namespace {

// Ids of the sheets' buttons, clear of the main window's own.
enum : int { kDownloadSelectedId = 301, kSuccessOkId = 302, kFailedCloseId = 303, kEmptyStartScanId = 304 };
constexpr int kPageW = 760, kPageH = 450;

PackageDownloadConfig QueueConfig(MainThreadPort& port, const fs::path& download_dir, const fs::path& base_dir) {
  PackageDownloadConfig c;
  c.main = &port;
  c.download_dir = download_dir;
  c.status_dir = base_dir;
  return c;
}

HWND MakeSheet(HWND page, const char* name) {
  HWND sheet = CreatePanel(page, name, RECT{0, 0, kPageW, kPageH}, "", RGB(255, 255, 255));
  ShowWindow(sheet, SW_HIDE);
  return sheet;
}

// A picture button keeps its right edge when it takes its picture: place
// it once it has its size.
void Place(HWND button, int x, int y) { SetWindowPos(button, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }
int WidthOf(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r.right - r.left;
}

LabelStyle Heading() {
  LabelStyle s;
  s.points = 15;
  s.bold = true;
  s.format = DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

LabelStyle Centred() {
  LabelStyle s;
  s.format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
  return s;
}

}  // namespace

DownloadPages::DownloadPages(HWND page, Dialogs& dialogs, MainThreadPort& port, DownloadPagesHooks hooks,
                             fs::path base_dir, fs::path download_dir)
    : page_(page),
      dialogs_(dialogs),
      port_(port),
      hooks_(std::move(hooks)),
      base_dir_(std::move(base_dir)),
      download_dir_(std::move(download_dir)),
      queue_(QueueConfig(port, download_dir_, base_dir_),
             [this](std::string_view name) { return FindRow(name, false); }),
      installer_(*this, port),
      history_(*this, base_dir_, download_dir_) {
  BuildSheets();
  history_view_ = std::make_unique<HistoryPageView>(page_, RECT{0, 0, kPageW, kPageH}, history_);
  history_.SetOnSheet([this](TfrmHistory::Sheet s) {
    Show(s == TfrmHistory::Sheet::kHistory ? Sheet::kHistory : Sheet::kHistoryEmpty);
  });
}

DownloadPages::~DownloadPages() {
  Stop();
  history_view_.reset();
  result_list_.reset();
  results_.clear();
}

void DownloadPages::BuildSheets() {
  // The result list: the rows, the hint line and "Download selected".
  result_sheet_ = MakeSheet(page_, "tsRowResult");
  LabelStyle hint;
  hint.format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
  result_hint_ = CreateLabel(result_sheet_, "lblResultHint", 0, RECT{24, 362, 500, 440},
                             ReadString("Welcome", "Reason2",
                                        "Updated drivers can improve performance, security and stability of your devices"),
                             hint);
  result_list_ = RowListView::Create(result_sheet_, "sbResult", RECT{20, 12, kPageW - 20, 350});
  download_button_ = CreateImageButton(result_sheet_, "btnRowFixAll", kDownloadSelectedId, 560, 372,
                                       ReadString("Panel2", "DownloadSelected", "Download selected"));
  SetImageActiveResID(download_button_, "FixNow");
  Place(download_button_, kPageW - 24 - WidthOf(download_button_), 366);

  empty_sheet_ = MakeSheet(page_, "tsRowHistoryEmpty");
  CreateLabel(empty_sheet_, "lblNothingDownloaded", 0, RECT{60, 150, kPageW - 60, 210},
              ReadString("Engine", "NothingDownloaded", "Nothing was downloaded yet. Click Start Scan button to scan"),
              Centred());
  HWND start = CreateImageButton(empty_sheet_, "btnRowHistoryStartScan", kEmptyStartScanId, 260, 240,
                                 ReadString("Buttons", "StartScan", "Start Scan"));
  SetImageActiveResID(start, "Button240x28");
  Place(start, (kPageW - WidthOf(start)) / 2, 240);

  wait_sheet_ = MakeSheet(page_, "tsRowWait");
  wait_lines_[0] = CreateLabel(wait_sheet_, "lblWaitMain", 0, RECT{40, 120, kPageW - 40, 160}, "", Heading());
  wait_lines_[1] = CreateLabel(wait_sheet_, "lblWaitSecond", 0, RECT{40, 165, kPageW - 40, 190}, "", Centred());
  wait_lines_[2] = CreateLabel(wait_sheet_, "lblWaitThird", 0, RECT{40, 192, kPageW - 40, 216}, "", Centred());
  ProgressColours colours;
  colours.background = RGB(236, 239, 243);
  colours.border = RGB(214, 219, 226);
  wait_bar_ = CreateImageProgressBar(wait_sheet_, "WaitProgressBar", RECT{130, 230, 630, 252}, colours);

  success_sheet_ = MakeSheet(page_, "tsRowSuccess");
  CreatePicture(success_sheet_, "imgSuccess", 0, 348, 90, "icon_install_success");
  success_text_ = CreateLabel(success_sheet_, "lblSuccess", 0, RECT{60, 180, kPageW - 60, 240}, "", Centred());
  HWND ok = CreateImageButton(success_sheet_, "btnRowSuccessOk", kSuccessOkId, 304, 260,
                              ReadString("Buttons", "OK", "OK"));
  SetImageActiveResID(ok, "ButtonOkay152x29");
  Place(ok, (kPageW - WidthOf(ok)) / 2, 260);

  failed_sheet_ = MakeSheet(page_, "tsRowFailedInstall");
  CreatePicture(failed_sheet_, "imgFailed", 0, 348, 90, "icon_install_fail");
  CreateLabel(failed_sheet_, "lblFailed", 0, RECT{60, 180, kPageW - 60, 250},
              ReadString("Engine", "FailMessage",
                         "It seems something went wrong. While we work on finding a better solution we will mark "
                         "this driver as \"Pending\". If you wish to try installing this driver again you will find "
                         "it on the History menu."),
              Centred());
  HWND close = CreateImageButton(failed_sheet_, "btnRowFailedClose", kFailedCloseId, 304, 270,
                                 ReadString("Buttons", "Close", "Close"));
  SetImageActiveResID(close, "ButtonCancel152x29");
  Place(close, (kPageW - WidthOf(close)) / 2, 270);
}

void DownloadPages::Show(Sheet sheet) {
  // The rows live in the result page once it has taken them.
  const bool frame_result = sheet == Sheet::kResult && frame_show_;
  if (frame_result) sheet = Sheet::kNone;
  const std::pair<Sheet, HWND> sheets[] = {{Sheet::kResult, result_sheet_},   {Sheet::kHistoryEmpty, empty_sheet_},
                                           {Sheet::kWait, wait_sheet_},       {Sheet::kSuccess, success_sheet_},
                                           {Sheet::kFailed, failed_sheet_}};
  for (const auto& [s, w] : sheets) {
    ShowWindow(w, s == sheet ? SW_SHOW : SW_HIDE);
    if (s == sheet) BringToFront(w);
  }
  history_view_->Show(sheet == Sheet::kHistory);
  if (frame_result) frame_show_();
}

void DownloadPages::HideAll() { Show(Sheet::kNone); }

void DownloadPages::ShowHistoryPage() { history_.ShowHistoryPage(); }

void DownloadPages::FillResults() {
  LogMessage("TfrmResult.Fill", "begin");
  result_list_->Clear();
  results_.clear();
  const TDriversList& list = GetDriverResultList(true, base_dir_);
  std::vector<TResultItem*> rows;
  for (const ResultRowPlan& plan : PlanResultRows(list)) {
    auto row = std::make_unique<TResultItem>(*this, false, plan.light_grey, RowPackageFrom(list[plan.list_index]));
    row->SetTicked(plan.ticked);
    LogMessage("TfrmResult.Fill", "Added item: " + row->Caption());
    rows.push_back(row.get());
    results_.push_back(std::move(row));
  }
  result_list_->SetRows(rows);
  UpdateButtons();
  Show(frame_show_ ? Sheet::kNone : Sheet::kResult);  // the result page shows itself
}

void DownloadPages::DownloadSelected() {
  std::vector<ResultRowFacts> facts;
  for (const auto& r : results_) {
    ResultRowFacts f;
    f.ticked = r->Ticked();
    f.downloaded = r->State() != RowState::kNotDownloaded && r->State() != RowState::kDownloading;
    f.downloading = r->Downloading();
    f.connected = r->Package().has_connected_device;
    f.devices = static_cast<int>(r->Package().devices.size());
    facts.push_back(f);
  }
  const ResultFrameModel::DownloadPlan plan = ResultFrameModel::PlanDownloadSelected(facts);
  if (!plan.refusal.empty()) {
    Ask(plan.refusal, kQuestionOk);
    return;
  }
  if (Ask(plan.question, kQuestionOkCancel) == kAnswerCancel) return;
  for (const auto& r : results_) r->SetSelected(false);  // the summary comes forward
  result_model_.BeginDownloads(plan.packages);
  ShowBusyOverlay(false);
  queue_.ReloadLimit();
  for (size_t index : plan.queue) results_[index]->UpdateState(RowRequest::kQueue);
  UpdateButtons();
}

void DownloadPages::UpdateButtons() {
  std::vector<ResultRowFacts> facts;
  int downloading = 0;
  for (const auto& r : results_) {
    ResultRowFacts f;
    f.ticked = r->Ticked();
    f.downloaded = r->State() != RowState::kNotDownloaded && r->State() != RowState::kDownloading;
    f.downloading = r->Downloading();
    f.connected = r->Package().has_connected_device;
    f.devices = static_cast<int>(r->Package().devices.size());
    downloading += f.downloading;
    facts.push_back(f);
  }
  buttons_ = result_model_.UpdateButtons(facts, buttons_);
  for (const auto& r : results_) r->SetInstallEnabled(buttons_.rows_install_enabled);
  history_.SetInstallsEnabled(downloading == 0);
  SetText(result_hint_, buttons_.hint);
  if (!buttons_.unchanged) ShowWindow(download_button_, buttons_.download_visible ? SW_SHOW : SW_HIDE);
  if (buttons_.remove_overlay && overlay_) HideBusyOverlay();
  if (buttons_.notice) Ask(*buttons_.notice, kQuestionOk);
  if (frame_changed_) frame_changed_();
}

int DownloadPages::Ask(std::string_view text, int kind) {
  return ShowFormQuestion(dialogs_, hooks_.shutting_down && hooks_.shutting_down(), text, kind);
}

bool DownloadPages::DownloadFileExists(std::string_view package_name) const {
  if (!IsPlainPackageName(package_name)) return false;
  std::error_code ec;
  return fs::is_regular_file(download_dir_ / fs::u8path(package_name), ec);
}

bool DownloadPages::DeletePackage(std::string_view file_name) { return vx::DeletePackage(file_name); }

void DownloadPages::PackageDeleted(std::string_view package_name) {
  if (TResultItem* row = FindRow(package_name, false)) {
    row->SetPackageState(kPackageNew);
    row->UpdateState(RowRequest::kRecompute);
    UpdateButtons();
  }
}

TResultItem* DownloadPages::FindRow(std::string_view package_name, bool history_mode) {
  if (history_mode) return history_.FindRow(package_name, true);
  for (const auto& r : results_)
    if (r->Package().package_name == package_name) return r.get();
  return nullptr;
}

void DownloadPages::RowSelected(TResultItem& row) {
  for (const auto& r : results_)
    if (r.get() != &row) r->SetSelected(false);
  ++selection_clicks_;
  if (frame_changed_) frame_changed_();
}

void DownloadPages::ShowBusyOverlay(bool whole) {
  overlay_ = true;
  if (hooks_.show_overlay) hooks_.show_overlay(whole);
}

void DownloadPages::HideBusyOverlay() {
  overlay_ = false;
  if (hooks_.hide_overlay) hooks_.hide_overlay();
}

void DownloadPages::SetPageBusy(bool busy) {
  if (hooks_.set_page_busy) hooks_.set_page_busy(busy);
}

void DownloadPages::ShowWaitPage(std::string_view main, std::string_view second, std::string_view third,
                                 int position, int max, bool indeterminate) {
  SetText(wait_lines_[0], main);
  SetText(wait_lines_[1], second);
  SetText(wait_lines_[2], third);
  if (max > 0) {
    SetProgressMax(wait_bar_, max);
    SetProgressPosition(wait_bar_, position);
  } else {
    ResetProgress(wait_bar_);
  }
  SetProgressCaption(wait_bar_, indeterminate ? std::string_view("...") : std::string_view());
  Show(Sheet::kWait);
  UpdateWindow(wait_sheet_);
}

void DownloadPages::ShowSuccessPage(std::string_view message, BackSheet back) {
  back_ = back;
  SetText(success_text_, message);
  Show(Sheet::kSuccess);
}

void DownloadPages::ShowFailedPage(BackSheet back) {
  back_ = back;
  Show(Sheet::kFailed);
}

void DownloadPages::ShowSheet(BackSheet back) {
  if (back == BackSheet::kHistory) {
    Show(history_.ShowsEmptySheet() ? Sheet::kHistoryEmpty : Sheet::kHistory);
  } else {
    Show(Sheet::kResult);
  }
}

void DownloadPages::SetShuttingDown() {
  if (hooks_.set_shutting_down) hooks_.set_shutting_down();
}

void DownloadPages::RebootWindows() {
  if (hooks_.reboot) hooks_.reboot();
}

void DownloadPages::OnCommand(int id) {
  switch (id) {
    case kDownloadSelectedId:
      DownloadSelected();
      break;
    case kSuccessOkId:
    case kFailedCloseId:
      ShowSheet(back_);
      break;
    case kEmptyStartScanId:
      if (hooks_.start_scan) hooks_.start_scan();
      break;
  }
}

void DownloadPages::Stop() {
  queue_.StopAll();
  // The threads end once their last reports are served here.
  for (int i = 0; i < 300 && !queue_.Idle(); ++i) {
    port_.ProcessPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool DownloadPages::Busy() const {
  for (const auto& r : results_)
    if (r->Downloading()) return true;
  return IsInstallInProgress();
}

}  // namespace vx::ui
