#include "ui/model/history_page.h"

#include <system_error>

#include "common/date_time.h"
#include "common/logger.h"
#include "engine/core_driver_list.h"
#include "engine/driver_utils.h"
#include "ui/model/form_question.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

constexpr TextRef kTitle = TextRef{"Engine", "DriverHistory", "Download history"};
constexpr TextRef kSelectDriver = TextRef{"Panel4", "SelectDriver", "Please select a driver!"};
constexpr TextRef kDeleteQuestion =
    TextRef{"Panel4", "DeleteQuestion", "Are you sure you wish to delete driver?"};
constexpr TextRef kTextNotInstalled =
    TextRef{"Panel4", "StatusDownloaded", "This driver has not yet been installed"};
constexpr TextRef kTextInstalled = TextRef{"Panel4", "StatusSuccess", "Successfully installed"};
constexpr TextRef kTextPending = TextRef{
    "Panel4", "StatusPending",
    "There was a problem installing this drive. Future scans will search for a better solution."};

}  // namespace

TfrmHistory::TfrmHistory(ResultItemHost& outer, fs::path base_dir, fs::path download_dir)
    : outer_(outer), base_dir_(std::move(base_dir)), download_dir_(std::move(download_dir)) {}

TfrmHistory::~TfrmHistory() {
  if (on_rows_going_) on_rows_going_();
  selected_ = nullptr;
  rows_.clear();
}

std::string TfrmHistory::Title() const { return ReadText(kTitle); }

bool TfrmHistory::DownloadFileExists(std::string_view package_name) const {
  if (!IsPlainPackageName(package_name)) return false;
  std::error_code ec;
  return fs::is_regular_file(download_dir_ / fs::u8path(package_name), ec);
}

void TfrmHistory::Fill(bool reload) {
  (void)reload;  // the page always reads the status files anew
  LogMessage("TfrmResult.Fill", "begin");
  filled_once_ = true;
  selected_ = nullptr;
  if (on_rows_going_) on_rows_going_();
  rows_.clear();
  // A list of the page's own: the rows copy what they show, and a second
  // opening must see the files as they are now.
  TDriversList list;
  list.SetDownloadFolder(download_dir_);
  list.ScanPreFiles(base_dir_, DriverListKind::kHistory);
  list.Sort();
  const size_t n = list.size();
  rows_.reserve(n);
  // Each new row goes above the earlier ones: the screen shows the list
  // from its last entry down; the top row is light grey.
  for (size_t i = n; i-- > 0;) {
    const bool grey = rows_.size() % 2 == 0;
    rows_.push_back(std::make_unique<TResultItem>(*this, true, grey, RowPackageFrom(list[i])));
    LogMessage("TfrmResult.Fill", "Added item: " + rows_.back()->Caption());
  }
  if (on_filled_) on_filled_();
  ShowDetails();
}

bool TfrmHistory::ShowsEmptySheet() const {
  for (const auto& row : rows_)
    if (!row->Hidden()) return false;
  return true;
}

void TfrmHistory::ShowHistoryPage() {
  Fill(true);
  if (on_sheet_) on_sheet_(ShowsEmptySheet() ? Sheet::kHistoryEmpty : Sheet::kHistory);
}

void TfrmHistory::ShowSheet(BackSheet back) {
  if (back == BackSheet::kHistory && on_sheet_) {
    on_sheet_(ShowsEmptySheet() ? Sheet::kHistoryEmpty : Sheet::kHistory);
    return;
  }
  outer_.ShowSheet(back);
}

TResultItem* TfrmHistory::FindRow(std::string_view package_name, bool history_mode) {
  if (!history_mode) return outer_.FindRow(package_name, false);
  for (const auto& row : rows_)
    if (!row->Hidden() && row->Package().package_name == package_name) return row.get();
  return nullptr;
}

void TfrmHistory::SelectRow(TResultItem* row) {
  if (selected_ && selected_ != row) selected_->SetSelected(false);
  selected_ = row;
  ShowDetails();
}

void TfrmHistory::RowSelected(TResultItem& row) { SelectRow(&row); }

void TfrmHistory::RowHidden(TResultItem& row) {
  if (selected_ == &row) SelectRow(nullptr);
}

HistoryDetails TfrmHistory::Details() const {
  HistoryDetails d;
  if (!selected_) return d;
  const RowPackage& p = selected_->Package();
  d.date = FormatShortDate(p.download_day);
  switch (selected_->State()) {
    case RowState::kDownloaded:
      d.panel = HistoryPanel::kDownloaded;
      d.name = p.title;
      d.status = ReadText(kTextNotInstalled);
      break;
    case RowState::kInstalled:
    case RowState::kRebootRequired:
      d.panel = HistoryPanel::kInstalled;
      d.status = ReadText(kTextInstalled);
      break;
    case RowState::kPending:
    case RowState::kFailed:
      d.panel = HistoryPanel::kPending;
      d.status = ReadText(kTextPending);
      break;
    default:
      break;
  }
  // A failed install is offered again like a pending one: the row then
  // asks whether to retry.
  const RowState s = selected_->State();
  d.install_visible = (s == RowState::kDownloaded || s == RowState::kPending ||
                       s == RowState::kFailed) &&
                      p.present && installs_enabled_;
  return d;
}

void TfrmHistory::ShowDetails() {
  if (on_details_) on_details_();
}

void TfrmHistory::btnInstallClick() {
  if (!selected_) {
    outer_.Ask(ReadText(kSelectDriver), kQuestionOk);
    return;
  }
  selected_->InstallClick();
}

void TfrmHistory::btnDeleteClick() {
  if (!selected_) {
    outer_.Ask(ReadText(kSelectDriver), kQuestionOk);
    return;
  }
  // Only a Yes deletes: a question that could not be shown (0) is no consent.
  if (outer_.Ask(ReadText(kDeleteQuestion), kQuestionYesNo) != kAnswerYes) return;
  TResultItem* row = selected_;
  row->DeleteClick();
  if (!row->Hidden()) return;  // not deleted (logged); the row stays as it was
  SelectRow(nullptr);
  if (ShowsEmptySheet() && on_sheet_) on_sheet_(Sheet::kHistoryEmpty);
}

}  // namespace vx
