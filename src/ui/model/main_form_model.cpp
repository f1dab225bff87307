/*
 * Drives the driver-scan sequence between a view and a scan engine. btnScanClick checks that the
 * engine is idle and runs a database update on the model's first scan; StartResult then starts the
 * scan itself. The engine answers through DatabaseUpdateCallback and Callback, and each return
 * value is the abort answer to the engine. These callbacks switch sheets, feed progress to the
 * view and send usage events, and through FinishScan they fill the result page and save scan
 * statistics. scan_running_, update_running_ and cancel_requested_ are shared by all these paths.
 * Free functions handle the statistics, the home-page state and progress-bar geometry, and
 * CoreScanEngine adapts the updater and scan facade to ScanEngine.
 */
#include "ui/model/main_form_model.h"

#include <algorithm>

#include "common/closing.h"
#include "common/date_time.h"
#include "common/logger.h"
#include "common/settings.h"
#include "engine/core_result.h"
#include "engine/package_downloads.h"
#include "install/core.h"
#include "telemetry/events.h"
#include "ui/model/form_question.h"
#include "updates/core_updater.h"

namespace vx {

namespace {


std::string Number(int64_t n) { return std::to_string(n); }

}  // namespace

// Maps each sheet to its page name; kNone and any value outside the enum give an empty string.
std::string_view SheetName(EngineSheet sheet) {
  switch (sheet) {
    case EngineSheet::kNone: return "";
    case EngineSheet::kUpdate: return "tsUpdate";
    case EngineSheet::kScanning: return "tsScanning";
    case EngineSheet::kWait: return "tsWait";
    case EngineSheet::kResult: return "tsResult";
    case EngineSheet::kSuccess: return "tsSuccess";
    case EngineSheet::kFailedInstall: return "tsFailedInstall";
    case EngineSheet::kHistory: return "tsHistory";
    case EngineSheet::kHistoryEmpty: return "tsHistoryEmpty";
  }
  return "";
}

// back_ is overwritten only when a back sheet is given, so a plain ShowSheet(kResult) keeps the
// earlier return target; sheet_ is updated before the view is told.
void MainFormModel::ShowSheet(EngineSheet sheet, EngineSheet back) {
  sheet_ = sheet;
  if (back != EngineSheet::kNone) back_ = back;
  view_.ShowSheet(sheet);
}

bool MainFormModel::btnScanClick(int spread_seconds) {
  // Refilling the result list would free rows that downloads and an
  // install report to; a second scan waits until they are done.
  if (engine_.Busy() || scan_running_ || update_running_) {
    LogMessage("TfrmMain.btnScanClick", "refused: downloads, an install or a scan run");
    return false;
  }
  // A cancel answered during an earlier scan must not abort this one.
  cancel_requested_ = false;
  spread_ = spread_seconds;
  // result_created_ turns true on the first call, before the update is tried, so every later call
  // skips the update and goes straight to the scan, even when that first update failed or was
  // cancelled.
  if (result_created_) return StartResult();
  result_created_ = true;
  bool database_exists = false;
  // Set before the call because notifications may arrive before UpdateDriverBases returns; cleared
  // again below when nothing started.
  update_running_ = true;
  const bool started = engine_.UpdateDriverBases(
      database_exists, [this](int code, int64_t position, int64_t maximum) {
        return DatabaseUpdateCallback(code, position, maximum);
      });
  // When the update started, the scan is started later from DatabaseUpdateCallback on
  // kUpdateFinished.
  if (started) {
    LogMessage("TfrmMain.btnScanClick", "Updating");
    return true;
  }
  update_running_ = false;
  // No update started and there is no database to scan with, so the user is told and sent home.
  if (!database_exists) {
    view_.ShowInformation(ReadString("Update", "Message2", "Update impossible!"));
    view_.HideBusyOverlay();
    BackHome();
    return false;
  }
  // No update was due but a database exists: the scan starts right away.
  return StartResult();
}

bool MainFormModel::StartResult() {
  const bool started = engine_.GetDriverResult(
      spread_, [this](int status, const std::string& device, int found, int total, int index) {
        return Callback(status, device, found, total, index);
      });
  // When the scan refused because one already runs, or the result sheet is showing, the overlay is
  // left as it is.
  if (!started && !scan_running_ && sheet_ != EngineSheet::kResult) {
    // Nothing will call back: the window must not stay dimmed.
    view_.HideBusyOverlay();
  }
  return started;
}

void MainFormModel::btnCancelClick() {
  // Only a Yes answer sets the flag, and any other answer clears one set earlier; the flag becomes
  // the answer of the next progress notice.
  cancel_requested_ =
      view_.Question(ReadString("Buttons", "Question", "Are you sure you wish to stop this scan?"),
                     kQuestionYesNo) == kAnswerYes;
}

bool MainFormModel::DatabaseUpdateCallback(int status, int64_t position, int64_t maximum) {
  // Every progress notice answers with this flag, so a cancel or program close takes effect at the
  // next notice.
  const bool abort = cancel_requested_ || engine_.Closing();
  const std::string updating = ReadString("Engine", "StatusUpdate", "Database updating");
  switch (status) {
    case kUpdateProgress: {
      ProgressSheet p;
      p.main = updating;
      p.second = ReadString("Engine", "SubStatusPreparing", "Preparing");
      p.position = position;
      p.maximum = maximum;
      view_.ShowProgress(EngineSheet::kUpdate, p);
      if (sheet_ != EngineSheet::kUpdate) ShowSheet(EngineSheet::kUpdate);
      // A notice with position and maximum both 0 is taken as the update's start: the started
      // event is sent and the window is dimmed there.
      if (position == 0 && maximum == 0) {
        engine_.SendEvent(kEventUpdateStarted);
        view_.ShowBusyOverlay();
      }
      return abort;
    }
    case kUpdateExtracting: {
      ProgressSheet p;
      p.main = updating;
      p.second = ReadString("Engine", "SubStatusExtracting", "Extracting");
      p.indeterminate = true;
      view_.ShowProgress(EngineSheet::kUpdate, p);
      if (sheet_ != EngineSheet::kUpdate) ShowSheet(EngineSheet::kUpdate);
      return abort;
    }
    // Cancelled and failed both clear update_running_, undim the window and go home; true tells
    // the engine to stop.
    case kUpdateCancelled:
      update_running_ = false;
      engine_.SendEvent(kEventUpdateCancelled);
      view_.HideBusyOverlay();
      BackHome();
      return true;
    case kUpdateFailed:
      update_running_ = false;
      engine_.SendEvent(kEventUpdateFailed);
      LogError("TfrmMain.tmrUpdateBasesTimer", "Update failed");
      view_.ShowInformation(ReadString("Update", "Message4", "Error or process interrupted by user!"));
      view_.HideBusyOverlay();
      BackHome();
      return true;
    case kUpdateFinished:
      update_running_ = false;
      engine_.SendEvent(kEventUpdateSuccess);
      // While closing, no scan starts and the engine is told to stop; otherwise the scan follows
      // the update directly and false lets the update end normally.
      if (engine_.Closing()) return true;
      StartResult();
      return false;
    default:
      // Raising here would unwind through a window procedure.
      LogError("TfrmMain.DatabaseUpdateCallback", "incorrect Status", Number(status));
      return abort;
  }
}

bool MainFormModel::Callback(int status, const std::string& device, int found, int total, int index) {
  // While the program closes, every notice answers abort and the view is not touched.
  if (engine_.Closing()) return true;
  switch (status) {
    // Sets scan_running_, which btnScanClick and StartResult check; the device list is cleared so
    // the progress notices append to an empty list.
    case kPageScanStarted: {
      scan_running_ = true;
      engine_.SendEvent(kEventScanStarted);
      ProgressSheet p;
      p.main = ReadString("Panel2", "SearchingUpdates", "Searching for driver updates");
      p.cancel_visible = true;
      view_.ShowProgress(EngineSheet::kScanning, p);
      view_.ClearDeviceList();
      ShowSheet(EngineSheet::kScanning);
      return cancel_requested_;
    }
    // Example: found 3, total 40, index 12 draws the bar at 12 of 40 with the line "Found 3
    // outdated drivers out of 40 devices", then appends the device.
    case kPageScanProgress: {
      ProgressSheet p;
      p.main = ReadString("Panel2", "SearchingUpdates", "Searching for driver updates");
      p.second = FormatText(ReadString("Engine", "ScanProgress", "Found %d outdated drivers out of %d devices"),
                            {Number(found), Number(total)});
      p.position = index;
      p.maximum = total;
      p.cancel_visible = true;
      view_.ShowProgress(EngineSheet::kScanning, p);
      view_.AppendDevice(device);
      return cancel_requested_;
    }
    // found and total are kept so that FinishScan can save them as statistics.
    case kPageScanFinished:
      scan_running_ = false;
      last_found_ = found;
      last_total_ = total;
      FinishScan();
      return false;
    case kPageScanCancelled: {
      scan_running_ = false;
      last_found_ = found;
      last_total_ = total;
      engine_.SendEvent(kEventScanCancelled);
      int drivers = 0;
      // A cancelled scan that listed at least one package still shows its partial result and saves
      // statistics; with none, the user goes home. FinishScan fills the page again.
      if (view_.FillResult(drivers) > 0) {
        FinishScan();
      } else {
        view_.HideBusyOverlay();
        BackHome();
      }
      return true;
    }
    // A failed scan saves no statistics.
    case kPageScanFailed:
      scan_running_ = false;
      engine_.SendEvent(kEventScanFailed);
      view_.ShowInformation(ReadString("Update", "Message4", "Error or process interrupted by user!"));
      view_.HideBusyOverlay();
      BackHome();
      return true;
    default:
      // Logged and ignored: raising would unwind through a window procedure.
      LogError("TfrmResult.Callback", "incorrect Status", Number(status));
      return cancel_requested_;
  }
}

// Example: 5 devices in 3 packages give "5 new drivers in 3 driver packages found for your
// computer".
size_t MainFormModel::FillResultAndSummary(int& drivers) {
  const size_t packages = view_.FillResult(drivers);
  view_.SetScanSummary(FormatText(
      ReadString("Engine", "ScanResult", "%d new drivers in %d driver packages found for your computer"),
      {Number(drivers), Number(static_cast<int64_t>(packages))}));
  return packages;
}

size_t MainFormModel::ShowLatestResult() {
  int drivers = 0;
  const size_t packages = FillResultAndSummary(drivers);
  ShowSheet(EngineSheet::kResult);
  return packages;
}

// Statistics are saved in both branches with the counts of the last finished or cancelled scan; an
// empty result sends the user home with a message instead of an empty result page.
void MainFormModel::FinishScan() {
  view_.HideBusyOverlay();
  int drivers = 0;
  const size_t packages = FillResultAndSummary(drivers);
  if (packages == 0) {
    engine_.SendEvent(kEventScanEmpty);
    LogMessage("TfrmMain.tmrScanTimerTimer", "Up to date form");
    SaveScanStatistics(engine_.Now(), last_found_, last_total_);
    view_.ShowInformation(
        ReadString("Panel2", "NoNewDrivers", "There are no new driver updates for your system at this time."));
    BackHome();
    return;
  }
  engine_.SendEvent(kEventScanFound);
  ShowSheet(EngineSheet::kResult);
  SaveScanStatistics(engine_.Now(), last_found_, last_total_);
}

// sheet_ goes back to kNone so that the next progress notice, which checks sheet_, switches the
// view again.
void MainFormModel::BackHome() {
  sheet_ = EngineSheet::kNone;
  view_.ShowHomePage();
}

// Clears any cancel left from a scan. The sheet shown before the wait page becomes back_, so the
// success and failure buttons return to it; while the wait page already shows, back_ is left
// alone.
void MainFormModel::ShowWaitPage(const ProgressSheet& progress) {
  cancel_requested_ = false;
  ProgressSheet p = progress;
  p.cancel_visible = false;  // an install cannot be cancelled from here
  view_.ShowProgress(EngineSheet::kWait, p);
  if (sheet_ != EngineSheet::kWait) ShowSheet(EngineSheet::kWait, sheet_);
}

// Returns to the sheet shown before the wait page, or to the result page when none was recorded;
// btnFailedInstallClick does the same.
void MainFormModel::btnSuccessClick() {
  LogMessage("TfrmMain.btnSuccessClick");
  view_.HideBusyOverlay();
  ShowSheet(back_ == EngineSheet::kNone ? EngineSheet::kResult : back_);
}

void MainFormModel::btnFailedInstallClick() {
  LogMessage("TfrmMain.btnFailedInstallClick");
  view_.HideBusyOverlay();
  ShowSheet(back_ == EngineSheet::kNone ? EngineSheet::kResult : back_);
}

// --- Statistics and the home page ---------------------------------------------

ScanStatistics ReadScanStatistics() {
  // executed comes from whether the ScanExecuted value exists, not from its content.
  ScanStatistics s;
  s.executed = RegValueExists(kSettingsRoot, kSettingsKey, "ScanExecuted");
  s.last_scan = RegReadDateTime(kSettingsRoot, kSettingsKey, "LastScan");
  s.outdated = RegReadInteger(kSettingsRoot, kSettingsKey, "OutdatedDrivers");
  s.total = RegReadInteger(kSettingsRoot, kSettingsKey, "TotalDrivers");
  return s;
}

// Called from FinishScan after a finished or cancelled scan that reached it.
void SaveScanStatistics(double now, int outdated, int total) {
  RegWriteDateTime(kSettingsRoot, kSettingsKey, "LastScan", now);
  RegWriteInteger(kSettingsRoot, kSettingsKey, "OutdatedDrivers", outdated);
  RegWriteBool(kSettingsRoot, kSettingsKey, "ScanExecuted", true);
  RegWriteInteger(kSettingsRoot, kSettingsKey, "TotalDrivers", total);
}

// Before any scan, only status_box is set (false) and the texts stay empty; after one, the colour
// depends only on whether outdated is above 0.
HomePageState HomePageFor(const ScanStatistics& stats) {
  HomePageState h;
  h.status_box = stats.executed;
  if (!stats.executed) return h;
  h.last_scan = FormatShortDate(stats.last_scan);
  h.outdated = Number(stats.outdated);
  h.total = Number(stats.total);
  h.outdated_colour = stats.outdated > 0 ? 0x000000FFu : 0x00008000u;
  return h;
}

// --- Progress bar ---------------------------------------------------------------

ProgressTrack ProgressTrackFor(int panel_width) {
  // Example: a 500-pixel panel gives a track at 100 that is 300 wide; panels of 200 pixels or less
  // give width 0.
  return ProgressTrack{100, std::max(0, panel_width - 200)};
}

// Example: track 300, position 50, maximum 200 gives 300*50/200 = 75; position 250 is clamped to
// 200 and gives the full 300; a maximum of 0 gives 0.
int ProgressBarWidth(int track_width, int64_t position, int64_t maximum) {
  if (maximum <= 0 || track_width <= 0) return 0;
  position = std::clamp<int64_t>(position, 0, maximum);
  // Sizes above 2 GiB: scale both down so the product stays in range.
  while (maximum > (int64_t{1} << 40)) {
    maximum >>= 1;
    position >>= 1;
  }
  return static_cast<int>(static_cast<int64_t>(track_width) * position / std::max<int64_t>(1, maximum));
}

// Example: track 100, block 20 gives right_end 80; at x 80 moving right the direction flips and x
// becomes 79, and at x 0 moving left x becomes 1. A block as wide as the track or wider keeps x at
// 0.
void BounceStep(BounceState& s, int track_width, int block_width) {
  const int right_end = std::max(0, track_width - block_width);
  if (s.dir > 0 && s.x + 1 > right_end) s.dir = -1;
  if (s.dir < 0 && s.x - 1 < 0) s.dir = 1;
  s.x = std::clamp(s.x + s.dir, 0, right_end);
}

// --- The engine behind the model ---------------------------------------------

namespace {

// Adapts the database updater and the scan facade to ScanEngine; owner_ is the port through which
// the scan facade delivers its notices.
class CoreScanEngine : public ScanEngine {
 public:
  CoreScanEngine(MainThreadPort& owner, const UpdaterConfig& config, std::function<bool()> downloads)
      : owner_(owner), updater_(config), downloads_(std::move(downloads)), now_(config.now) {}

  bool UpdateDriverBases(bool& database_exists, UpdateNotify notify) override {
    // The update is the first transfer of a run: it goes through the
    // stored proxy as the downloads do.
    ApplyStoredProxySettings();
    // The 32-bit position and total widen to notify's 64-bit values; the updater's cancel flag is
    // set only when notify answers abort and the pointer is non-null.
    return updater_.UpdateDriverBases(
        database_exists, [notify](int code, int32_t position, bool* cancel, int32_t total) {
          bool abort = notify(code, position, total);
          if (cancel && abort) *cancel = true;
        });
  }
  bool GetDriverResult(int spread_seconds, ScanNotify notify) override {
    return vx::GetDriverResult(
        spread_seconds,
        [notify](int status, const std::string& text, bool& cancel, int total, int found, int index) {
          // The scan's own "no database" and "failed" are one failure here.
          int page_status = status == kScanNoDatabase || status == kScanFailed ? kPageScanFailed : status;
          // The facade passes total before found; the lambda reorders them into notify's found,
          // total order.
          if (notify(page_status, text, found, total, index)) cancel = true;
        },
        owner_);
  }
  // An empty downloads function counts as no downloads running.
  bool Busy() const override {
    return IsInstallInProgress() || (downloads_ && downloads_());
  }
  void SendEvent(std::string_view name) override { vx::SendEvent(name); }
  bool Closing() const override { return ProgramClosing(); }
  // The config's clock, when given, replaces the system time, as the statistics' scan date shows.
  double Now() const override { return now_ ? now_() : NowDateTime(); }

 private:
  MainThreadPort& owner_;
  DatabaseUpdater updater_;
  std::function<bool()> downloads_;
  std::function<double()> now_;
};

}  // namespace

// The engine keeps a reference to owner, so owner must outlive it.
std::unique_ptr<ScanEngine> MakeScanEngine(MainThreadPort& owner, const UpdaterConfig& updater,
                                           std::function<bool()> downloads_running) {
  return std::make_unique<CoreScanEngine>(owner, updater, std::move(downloads_running));
}

}  // namespace vx
