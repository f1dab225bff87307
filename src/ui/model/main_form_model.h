// TfrmMain without its window: the engine page host's sheets, the scan
// sequence (a database update first on the first scan of a run, when one
// is due), the two engine callbacks with their progress texts and usage
// events, cancel with its question, and the statistics saved after a scan.
// The view draws what this model tells it; the engine behind it is the
// real updater and facade (MakeScanEngine) or a test's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/model/language.h"

namespace vx {

enum class EngineSheet {
  kNone,
  kUpdate,
  kScanning,
  kWait,
  kResult,
  kSuccess,
  kFailedInstall,
  kHistory,
  kHistoryEmpty,
};
std::string_view SheetName(EngineSheet sheet);  // "tsUpdate", ...

// What a progress sheet shows.
struct ProgressSheet {
  std::string main, second, third;
  int64_t position = 0, maximum = 0;
  bool indeterminate = false;
  bool cancel_visible = false;
};

// The scan callback's statuses as the pages know them.
enum PageScanStatus : int {
  kPageScanStarted = 0,
  kPageScanProgress = 1,
  kPageScanFinished = 2,
  kPageScanCancelled = 3,
  kPageScanFailed = 4,
};

// What the model asks of the window.
class MainFormView {
 public:
  virtual ~MainFormView() = default;
  virtual void ShowSheet(EngineSheet sheet) = 0;
  virtual void ShowProgress(EngineSheet sheet, const ProgressSheet& progress) = 0;
  virtual void ClearDeviceList() = 0;
  virtual void AppendDevice(const std::string& name) = 0;
  virtual void ShowInformation(const std::string& text) = 0;
  // A question of the kinds of ShowFormQuestion; the message-box number.
  virtual int Question(const std::string& text, int kind) = 0;
  virtual void ShowBusyOverlay() = 0;
  virtual void HideBusyOverlay() = 0;
  virtual void ShowHomePage() = 0;
  // The result page's Fill; returns the number of packages listed and sets
  // drivers to the number of devices they cover.
  virtual size_t FillResult(int& drivers) = 0;
  virtual void SetScanSummary(const std::string& text) = 0;
};

// What the model asks of the engine.
class ScanEngine {
 public:
  using UpdateNotify = std::function<bool(int code, int64_t position, int64_t maximum)>;
  using ScanNotify =
      std::function<bool(int status, const std::string& device, int found, int total, int index)>;
  virtual ~ScanEngine() = default;
  // Starts a database update when one is due; true when it started.
  // Notifications arrive on the owner's thread; their answer is abort.
  virtual bool UpdateDriverBases(bool& database_exists, UpdateNotify notify) = 0;
  // Starts a scan (status 0 arrives before this returns); false when one
  // runs already.
  virtual bool GetDriverResult(int spread_seconds, ScanNotify notify) = 0;
  // Downloads or an install run: no scan may start meanwhile.
  virtual bool Busy() const = 0;
  virtual void SendEvent(std::string_view name) = 0;
  // The program is closing (the callbacks then answer abort at once).
  virtual bool Closing() const = 0;
  virtual double Now() const = 0;
};

class MainFormModel {
 public:
  static constexpr int kStartScanSpread = 10;

  MainFormModel(MainFormView& view, ScanEngine& engine) : view_(view), engine_(engine) {}

  // The scan sequence (Start Scan, the home page's link, VXStart, the empty
  // history's button). False when nothing started: downloads or an install
  // run, or the engine refused.
  bool btnScanClick(int spread_seconds);
  // The cancel link of the scan progress sheet.
  void btnCancelClick();

  bool DatabaseUpdateCallback(int status, int64_t position, int64_t maximum);
  bool Callback(int status, const std::string& device, int found, int total, int index);

  void ShowWaitPage(const ProgressSheet& progress);
  // OK of the success page, Close of the failure page.
  void btnSuccessClick();
  void btnFailedInstallClick();
  void ShowSheet(EngineSheet sheet, EngineSheet back = EngineSheet::kNone);
  // The result page over the latest scan's files without a new scan (a
  // developer aid): filled, with its summary line, and shown. The number
  // of packages.
  size_t ShowLatestResult();

  EngineSheet Sheet() const { return sheet_; }
  bool CancelRequested() const { return cancel_requested_; }
  bool ResultCreated() const { return result_created_; }
  bool ScanRunning() const { return scan_running_; }
  bool UpdateRunning() const { return update_running_; }
  int ScanSpreadSeconds() const { return spread_; }

 private:
  bool StartResult();
  void FinishScan();
  // Fills the result page and writes its summary line; the packages.
  size_t FillResultAndSummary(int& drivers);
  void BackHome();

  MainFormView& view_;
  ScanEngine& engine_;
  EngineSheet sheet_ = EngineSheet::kNone;
  EngineSheet back_ = EngineSheet::kNone;
  bool cancel_requested_ = false;
  bool result_created_ = false;
  bool scan_running_ = false;
  bool update_running_ = false;
  int spread_ = kStartScanSpread;
  int last_found_ = 0;
  int last_total_ = 0;
};

// The scan statistics of the settings key.
struct ScanStatistics {
  bool executed = false;  // "ScanExecuted" exists
  double last_scan = 0;
  int outdated = 0;
  int total = 0;
};
ScanStatistics ReadScanStatistics();
void SaveScanStatistics(double now, int outdated, int total);

// The home page: the status box once a scan has finished, else the
// introduction.
struct HomePageState {
  bool status_box = false;  // Panel1C in front, else Panel1A
  std::string last_scan;    // short date
  std::string outdated, total;
  uint32_t outdated_colour = 0;  // 0x00BBGGRR: red above 0, green at 0
};
HomePageState HomePageFor(const ScanStatistics& stats);

// The progress bar of the progress sheets: the track starts 100 pixels in
// and is the panel width less 200; the bar's width for position/maximum,
// clamped to the track (64-bit arithmetic).
struct ProgressTrack {
  int left = 0, width = 0;
};
ProgressTrack ProgressTrackFor(int panel_width);
int ProgressBarWidth(int track_width, int64_t position, int64_t maximum);

// The moving block of an indeterminate bar: one pixel per tick, turning at
// the track's ends.
struct BounceState {
  int x = 0;   // block's left edge within the track
  int dir = 1;
};
void BounceStep(BounceState& state, int track_width, int block_width);

// The engine facade and the database updater behind the model, delivering
// through the owner's hand-over; busy() reports downloads and installs.
class MainThreadPort;
struct UpdaterConfig;
std::unique_ptr<ScanEngine> MakeScanEngine(MainThreadPort& owner, const UpdaterConfig& updater,
                                           std::function<bool()> downloads_running);

}  // namespace vx
