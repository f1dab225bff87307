/*
 * Hosts the engine panel's download rows. It owns the result rows built from the latest scan's
 * driver list, the download queue that finds rows by package name, the row installer and the
 * history model. It answers the rows' host calls by forwarding them to the sheets, the dialogs and
 * the main window's hooks. UpdateButtons is where most state changes end: it recomputes the
 * buttons from the rows' facts and tells the attached result page. On destruction the downloads
 * are stopped first and the main-thread port is pumped, so the worker threads can finish before
 * the rows go.
 */
#include "ui/win32/download_pages.h"

#include <algorithm>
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

namespace vx::ui {

namespace fs = std::filesystem;

namespace {

constexpr int kPageW = 760, kPageH = 450;

// The queue reports to the main thread through the port, saves its files in the download folder
// and keeps its status files in the base folder.
PackageDownloadConfig QueueConfig(MainThreadPort& port, const fs::path& download_dir, const fs::path& base_dir) {
  PackageDownloadConfig c;
  c.main = &port;
  c.download_dir = download_dir;
  c.status_dir = base_dir;
  return c;
}

}  // namespace

// queue_, installer_ and history_ are built from download_dir_, base_dir_ and *this, so the paths
// must be initialised before them, as the header's member order ensures. The queue's lookup
// searches only the result rows.
DownloadPages::DownloadPages(EnginePages& sheets, Dialogs& dialogs, MainThreadPort& port, DownloadPagesHooks hooks,
                             fs::path base_dir, fs::path download_dir)
    : sheets_(sheets),
      dialogs_(dialogs),
      port_(port),
      hooks_(std::move(hooks)),
      base_dir_(std::move(base_dir)),
      download_dir_(std::move(download_dir)),
      queue_(QueueConfig(port, download_dir_, base_dir_),
             [this](std::string_view name) { return FindRow(name, false); }),
      installer_(*this, port),
      history_(*this, base_dir_, download_dir_),
      result_model_(sheets.result().model()) {
  // The rows' list waits hidden in the result sheet until the result page
  // takes it.
  result_list_ = RowListView::Create(sheets_.sheet(EngineSheet::kResult), "sbResult", RECT{20, 12, kPageW - 20, 350});
  ShowWindow(result_list_->Handle(), SW_HIDE);
  history_view_ = std::make_unique<HistoryPageView>(sheets_.sheet(EngineSheet::kHistory),
                                                    RECT{0, 0, kPageW, kPageH}, history_);
  history_view_->Show(true);  // shown and hidden with its sheet
  // The history model chooses between its rows and its empty state, and this callback turns that
  // choice into the engine model's sheet switch.
  history_.SetOnSheet([this](TfrmHistory::Sheet s) {
    sheets_.model().ShowSheet(s == TfrmHistory::Sheet::kHistory ? EngineSheet::kHistory
                                                                 : EngineSheet::kHistoryEmpty);
  });
}

DownloadPages::~DownloadPages() {
  // Stop runs first, so no queue thread reports to a row while results_ is cleared. The list,
  // which holds raw pointers to the rows, goes before the rows themselves.
  Stop();
  history_view_.reset();
  result_list_.reset();
  results_.clear();
}

void DownloadPages::ShowHistoryPage() { history_.ShowHistoryPage(); }

void DownloadPages::FillResults() {
  LogMessage("TfrmResult.Fill", "begin");
  // The list is emptied before results_ drops the rows it points to. The rebuilt rows keep the
  // order PlanResultRows gives.
  result_list_->Clear();
  results_.clear();
  const TDriversList& list = GetDriverResultList(true, base_dir_);
  std::vector<TResultItem*> rows;
  for (const ResultRowPlan& plan : PlanResultRows(list)) {
    // plan.list_index points into the driver list; each row's light-grey look and tick come from
    // its plan.
    auto row = std::make_unique<TResultItem>(*this, false, plan.light_grey, RowPackageFrom(list[plan.list_index]));
    row->SetTicked(plan.ticked);
    LogMessage("TfrmResult.Fill", "Added item: " + row->Caption());
    rows.push_back(row.get());
    results_.push_back(std::move(row));
  }
  result_list_->SetRows(rows);
  UpdateButtons();  // the result page shows itself
}

void DownloadPages::DownloadSelected() {
  const ResultFrameModel::DownloadPlan plan = ResultFrameModel::PlanDownloadSelected(ResultFacts());
  // A non-empty refusal means the plan may not go ahead: the user only sees it, and nothing is
  // queued.
  if (!plan.refusal.empty()) {
    Ask(plan.refusal, kQuestionOk);
    return;
  }
  if (Ask(plan.question, kQuestionOkCancel) != kAnswerOk) return;  // Cancel, or not shown (0)
  for (const auto& r : results_) r->SetSelected(false);  // the summary comes forward
  // The round is opened in the model, the overlay shown and the settings reloaded, and only then
  // are the planned rows, given as indexes into results_, queued.
  result_model_.BeginDownloads(plan.packages);
  ShowBusyOverlay(false);
  queue_.ReloadSettings();
  for (size_t index : plan.queue) results_[index]->UpdateState(RowRequest::kQueue);
  UpdateButtons();
}

void DownloadPages::UpdateButtons() {
  const std::vector<ResultRowFacts> facts = ResultFacts();
  const bool downloading =
      std::any_of(facts.begin(), facts.end(), [](const ResultRowFacts& f) { return f.downloading; });
  // The model gets the previous state along with the facts, and its answer replaces buttons_.
  buttons_ = result_model_.UpdateButtons(facts, buttons_);
  for (const auto& r : results_) r->SetInstallEnabled(buttons_.rows_install_enabled);
  history_.SetInstallsEnabled(!downloading);
  // overlay_ guards the hide, so only an overlay these pages showed is removed.
  if (buttons_.remove_overlay && overlay_) HideBusyOverlay();
  if (buttons_.notice) Ask(*buttons_.notice, kQuestionOk);
  if (frame_changed_) frame_changed_();
}

int DownloadPages::Ask(std::string_view text, int kind) {
  // An unset shutting_down hook counts as not shutting down.
  return ShowFormQuestion(dialogs_, hooks_.shutting_down && hooks_.shutting_down(), text, kind);
}

bool DownloadPages::DownloadFileExists(std::string_view package_name) const {
  // Names that fail IsPlainPackageName are not joined to the folder at all. With the error_code
  // overload, a filesystem error also gives false instead of throwing.
  if (!IsPlainPackageName(package_name)) return false;
  std::error_code ec;
  return fs::is_regular_file(download_dir_ / fs::u8path(package_name), ec);
}

bool DownloadPages::DeletePackage(std::string_view file_name) { return vx::DeletePackage(file_name); }

void DownloadPages::PackageDeleted(std::string_view package_name) {
  // Only result rows are reset. A package with no such row changes nothing, and the buttons are
  // not recomputed.
  if (TResultItem* row = FindRow(package_name, false)) {
    row->SetPackageState(kPackageNew);
    row->UpdateState(RowRequest::kRecompute);
    UpdateButtons();
  }
}

TResultItem* DownloadPages::FindRow(std::string_view package_name, bool history_mode) {
  // History mode defers to the history model; otherwise the result is the first result row with
  // exactly that package name, or null.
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
  ProgressSheet p;
  p.main = std::string(main);
  p.second = std::string(second);
  p.third = std::string(third);
  // A non-positive max means no known range: position and maximum are both sent as 0, e.g.
  // position 5 with max 0 becomes 0 of 0.
  p.position = max > 0 ? position : 0;
  p.maximum = max > 0 ? max : 0;
  p.indeterminate = indeterminate;
  sheets_.model().ShowWaitPage(p);
  // The install's next step may hold this thread: the sheet paints now.
  UpdateWindow(sheets_.sheet(EngineSheet::kWait));
}

EngineSheet DownloadPages::BackTo(BackSheet back) const {
  if (back == BackSheet::kResult) return EngineSheet::kResult;
  // Installs started from history return to the empty sheet when the history model shows its empty
  // sheet.
  return history_.ShowsEmptySheet() ? EngineSheet::kHistoryEmpty : EngineSheet::kHistory;
}

void DownloadPages::ShowSuccessPage(std::string_view message, BackSheet back) {
  sheets_.ShowInstallEnd(true, message, BackTo(back));
}

void DownloadPages::ShowFailedPage(BackSheet back) { sheets_.ShowInstallEnd(false, {}, BackTo(back)); }

void DownloadPages::ShowSheet(BackSheet back) { sheets_.model().ShowSheet(BackTo(back)); }

void DownloadPages::SetShuttingDown() {
  if (hooks_.set_shutting_down) hooks_.set_shutting_down();
}

void DownloadPages::RebootWindows() {
  if (hooks_.reboot) hooks_.reboot();
}

void DownloadPages::Stop() {
  queue_.StopAll();
  // The threads end once their last reports are served here.
  for (int i = 0; i < 300 && !queue_.Idle(); ++i) {
    port_.ProcessPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// True while any result row downloads or an install is in progress.
bool DownloadPages::Busy() const {
  for (const auto& r : results_)
    if (r->Downloading()) return true;
  return IsInstallInProgress();
}

}  // namespace vx::ui
