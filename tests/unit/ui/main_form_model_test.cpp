// The scan and result pages' rules: the sheets, texts, events and
// statistics of each callback status with a scripted engine, then the
// whole sequence against the real database updater and scan on a
// simulated machine with the local service.
#include "ui/model/main_form_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "common/closing.h"
#include "common/date_time.h"
#include "common/internet.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/settings.h"
#ifndef _WIN32
#include "dbgen/dbgen_lib.h"
#endif
#include "engine/core_driver_list.h"
#include "engine/driver_database.h"
#include "engine/driver_utils.h"
#include "install/core.h"
#include "support/test_machine.h"
#include "ui/model/form_question.h"
#include "ui/model/result_frame_model.h"
#include "updates/core_updater.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window as a record of what it was told.
class RecordingView : public MainFormView {
 public:
  void ShowSheet(EngineSheet sheet) override { sheets.push_back(sheet); }
  void ShowProgress(EngineSheet sheet, const ProgressSheet& p) override { progress[sheet] = p; }
  void ClearDeviceList() override { devices.clear(); }
  void AppendDevice(const std::string& name) override { devices.push_back(name); }
  void ShowInformation(const std::string& text) override { notices.push_back(text); }
  // Records each question, checks that it is a yes/no question, and returns the answer the test
  // set beforehand.
  int Question(const std::string& text, int kind) override {
    questions.push_back(text);
    EXPECT_EQ(kind, kQuestionYesNo);
    return answer;
  }
  void ShowBusyOverlay() override { overlay = true; }
  void HideBusyOverlay() override { overlay = false; }
  void ShowHomePage() override { ++home; }
  // Counts the calls. A set fill hook decides the result, so the flow tests can reload the real
  // list. Otherwise the preset counts are used: drivers through the out parameter and packages as
  // the return value.
  size_t FillResult(int& drivers) override {
    ++fills;
    if (fill) return fill(drivers);
    drivers = fill_drivers;
    return fill_packages;
  }
  void SetScanSummary(const std::string& text) override { summary = text; }

  std::vector<EngineSheet> sheets;
  std::map<EngineSheet, ProgressSheet> progress;
  std::vector<std::string> devices, notices, questions;
  std::string summary;
  bool overlay = false;
  int home = 0, fills = 0, answer = kAnswerYes;
  size_t fill_packages = 0;
  int fill_drivers = 0;
  std::function<size_t(int&)> fill;
};

// An engine whose notifications the test sends itself.
class ScriptedEngine : public ScanEngine {
 public:
  // Keeps the notifier so the test can send update statuses later. A true return stands for an
  // update that is under way. With false the model goes straight to the scan.
  bool UpdateDriverBases(bool& database_exists, UpdateNotify notify) override {
    ++update_calls;
    database_exists = database;
    update = notify;
    return update_due;
  }
  // Sends status 0 at once. If the model asks to abort there, it reports status 3 (cancelled) and
  // returns false.
  bool GetDriverResult(int spread_seconds, ScanNotify notify) override {
    ++scans;
    spread = spread_seconds;
    scan = notify;
    if (scan(0, "", 0, 0, 0)) {
      scan(3, "", 0, 0, 0);
      return false;
    }
    return true;
  }
  bool Busy() const override { return busy; }
  void SendEvent(std::string_view name) override { events.emplace_back(name); }
  bool Closing() const override { return closing; }
  // A fixed clock, so the saved last-scan time can be compared exactly.
  double Now() const override { return 45000.5; }

  bool database = true, update_due = false, busy = false, closing = false;
  int update_calls = 0, scans = 0, spread = -1;
  UpdateNotify update;
  ScanNotify scan;
  std::vector<std::string> events;
};

class MainFormModelTest : public test::MachineFixture {
 protected:
  // Logging starts on the base directory from InitParams, so InitParams must come first. TearDown
  // stops the log before the machine is torn down.
  void SetUp() override {
    test::MachineFixture::SetUp();
    SetProgramClosing(false);
    InitParams("Vantrix", {}, {}, false);
    StartLog(Params().base_dir);
  }
  void TearDown() override {
    StopLog();
    test::MachineFixture::TearDown();
  }
};

TEST_F(MainFormModelTest, ScanStatusesDriveTheSheetsEventsAndStatistics) {
  struct Case {
    const char* name;
    std::vector<int> statuses;  // after the facade's status 0
    size_t packages;            // what the result list holds
    EngineSheet sheet;          // the sheet at the end (kNone: home page)
    std::vector<std::string> events;
    std::string notice;
    bool stats_saved;
  };
  const std::string failed = "Error or process interrupted by user!";
  const std::string nothing = "There are no new driver updates for your system at this time.";
  // Status 1 reports a device, 2 success, 3 cancel and 4 failure. A cancel with rows still reaches
  // the result page and saves statistics. An empty cancel goes home with no notice and saves
  // nothing.
  const Case cases[] = {
      {"found", {1, 1, 2}, 3, EngineSheet::kResult, {"5-scan-started", "7-scan-success-found"}, "", true},
      {"nothing found", {1, 2}, 0, EngineSheet::kNone, {"5-scan-started", "7-scan-success-empty"}, nothing, true},
      {"cancelled with a partial list", {1, 3}, 2, EngineSheet::kResult,
       {"5-scan-started", "6-scan-cancelled", "7-scan-success-found"}, "", true},
      {"cancelled, nothing found", {1, 3}, 0, EngineSheet::kNone, {"5-scan-started", "6-scan-cancelled"}, "", false},
      {"failed", {1, 4}, 0, EngineSheet::kNone, {"5-scan-started", "7-scan-failed"}, failed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the saved flag so that stats.executed reflects only this case.
    RegRemoveValue(kSettingsRoot, "SOFTWARE\\Vantrix", "ScanExecuted");
    RecordingView view;
    view.fill_packages = c.packages;
    // Drivers are twice the packages, so 3 packages give the summary "6 new drivers in 3 driver
    // packages…".
    view.fill_drivers = static_cast<int>(c.packages) * 2;
    ScriptedEngine engine;
    MainFormModel model(view, engine);
    view.ShowBusyOverlay();  // Start Scan dims the window
    ASSERT_TRUE(model.btnScanClick(0));
    EXPECT_EQ(engine.update_calls, 1);  // the first scan asks for an update
    EXPECT_EQ(model.Sheet(), EngineSheet::kScanning);
    EXPECT_TRUE(view.progress[EngineSheet::kScanning].cancel_visible);
    int index = 0;
    for (int s : c.statuses) {
      ++index;
      // Each call reports device "Device n" with 1 outdated out of 7 and position n. This is why
      // the second progress line reads 1 of 7.
      engine.scan(s, "Device " + std::to_string(index), 1, 7, index);
    }
    EXPECT_EQ(model.Sheet(), c.sheet);
    // The home page is shown exactly once when the scan ends without a result page.
    EXPECT_EQ(view.home, c.sheet == EngineSheet::kNone ? 1 : 0);
    EXPECT_FALSE(view.overlay);
    EXPECT_EQ(engine.events, c.events);
    EXPECT_EQ(view.notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
    EXPECT_EQ(view.devices.front(), "Device 1");
    EXPECT_EQ(view.progress[EngineSheet::kScanning].second, "Found 1 outdated drivers out of 7 devices");
    ScanStatistics stats = ReadScanStatistics();
    EXPECT_EQ(stats.executed, c.stats_saved);
    if (c.stats_saved) {
      EXPECT_EQ(stats.outdated, 1);
      EXPECT_EQ(stats.total, 7);
      EXPECT_DOUBLE_EQ(stats.last_scan, 45000.5);
      EXPECT_EQ(view.summary, std::to_string(c.packages * 2) + " new drivers in " + std::to_string(c.packages) +
                                  " driver packages found for your computer");
    }
    EXPECT_FALSE(model.ScanRunning());
  }
}

TEST_F(MainFormModelTest, LatestResultWithoutAScanHasItsSummaryLine) {
  RecordingView view;
  view.fill_packages = 2;
  view.fill_drivers = 5;
  ScriptedEngine engine;
  MainFormModel model(view, engine);
  // The result page is filled from the view alone: 2 packages and 5 drivers make the summary, with
  // no update and no events.
  EXPECT_EQ(model.ShowLatestResult(), 2u);
  EXPECT_EQ(view.fills, 1);
  EXPECT_EQ(view.summary, "5 new drivers in 2 driver packages found for your computer");
  EXPECT_EQ(model.Sheet(), EngineSheet::kResult);
  // No scan ran: no events, and nothing asked of the engine.
  EXPECT_TRUE(engine.events.empty());
  EXPECT_EQ(engine.update_calls, 0);
}

TEST_F(MainFormModelTest, DatabaseUpdateComesFirstAndItsOutcomesDecideTheScan) {
  struct Case {
    const char* name;
    int final_code;
    bool scanned;
    std::vector<std::string> events;
    std::string notice;
  };
  const Case cases[] = {
      {"done", 4, true, {"2-update-started", "4-update-success", "5-scan-started"}, ""},
      {"cancelled", 2, false, {"2-update-started", "3-update-cancelled"}, ""},
      {"failed", 3, false, {"2-update-started", "4-update-failed"}, "Error or process interrupted by user!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView view;
    ScriptedEngine engine;
    engine.update_due = true;
    MainFormModel model(view, engine);
    // The spread of 10 is kept until the update ends with code 4 and is then passed to the scan.
    ASSERT_TRUE(model.btnScanClick(10));
    EXPECT_EQ(engine.scans, 0);
    // Status 0 with zero counts opens the update sheet under the overlay. A false return lets the
    // update go on.
    EXPECT_FALSE(engine.update(0, 0, 0));  // before the thread starts
    EXPECT_TRUE(view.overlay);
    EXPECT_EQ(model.Sheet(), EngineSheet::kUpdate);
    // Position 500 of 1000 is shown as "Preparing" with no cancel button. Status 1 turns the bar
    // indeterminate for "Extracting".
    EXPECT_FALSE(engine.update(0, 500, 1000));
    EXPECT_EQ(view.progress[EngineSheet::kUpdate].position, 500);
    EXPECT_EQ(view.progress[EngineSheet::kUpdate].second, "Preparing");
    EXPECT_FALSE(view.progress[EngineSheet::kUpdate].cancel_visible);
    EXPECT_FALSE(engine.update(1, 0, 0));
    EXPECT_TRUE(view.progress[EngineSheet::kUpdate].indeterminate);
    EXPECT_EQ(view.progress[EngineSheet::kUpdate].second, "Extracting");
    // Code 4 starts the scan. Code 2 goes home quietly. Code 3 goes home with the error notice.
    engine.update(c.final_code, 0, 0);
    EXPECT_EQ(engine.scans, c.scanned ? 1 : 0);
    EXPECT_EQ(engine.spread, c.scanned ? 10 : -1);
    EXPECT_EQ(engine.events, c.events);
    EXPECT_EQ(view.home, c.scanned ? 0 : 1);
    EXPECT_EQ(view.notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
    // When a scan follows, it is still running in the scripted engine, so the overlay is checked
    // only when nothing follows.
    if (!c.scanned) {
      EXPECT_FALSE(view.overlay);
    }
    EXPECT_FALSE(model.UpdateRunning());
  }
}

TEST_F(MainFormModelTest, SecondScanSkipsTheUpdateAndMissingDatabaseGoesHome) {
  {
    RecordingView view;
    ScriptedEngine engine;
    engine.database = false;
    MainFormModel model(view, engine);
    view.ShowBusyOverlay();
    // A missing database refuses the scan: the notice is shown, the overlay is hidden and the home
    // page returns.
    EXPECT_FALSE(model.btnScanClick(10));
    EXPECT_EQ(view.notices, std::vector<std::string>{"Update impossible!"});
    EXPECT_FALSE(view.overlay);
    EXPECT_EQ(view.home, 1);
    EXPECT_EQ(engine.scans, 0);
  }
  RecordingView view;
  ScriptedEngine engine;
  MainFormModel model(view, engine);
  ASSERT_TRUE(model.btnScanClick(10));
  // Status 2 ends the first scan, so the second click is accepted.
  engine.scan(2, "", 0, 0, 0);
  ASSERT_TRUE(model.btnScanClick(0));
  // Only one update call is made in total: the second click scans at once with spread 0.
  EXPECT_EQ(engine.update_calls, 1);
  EXPECT_EQ(engine.scans, 2);
  EXPECT_EQ(engine.spread, 0);
}

TEST_F(MainFormModelTest, NoScanWhileDownloadsOrAnInstallOrAScanRun) {
  RecordingView view;
  ScriptedEngine engine;
  MainFormModel model(view, engine);
  engine.busy = true;
  // A busy engine refuses the click before any update or scan call is made.
  EXPECT_FALSE(model.btnScanClick(10));
  EXPECT_EQ(engine.update_calls + engine.scans, 0);
  engine.busy = false;
  ASSERT_TRUE(model.btnScanClick(10));
  // The scripted scan never ends on its own, so a second click is refused while it runs.
  EXPECT_FALSE(model.btnScanClick(10));  // the scan still runs
  EXPECT_EQ(engine.scans, 1);
}

TEST_F(MainFormModelTest, CancelAsksAndUnknownStatusesAreLoggedAndIgnored) {
  BeginLogCapture();
  RecordingView view;
  ScriptedEngine engine;
  MainFormModel model(view, engine);
  ASSERT_TRUE(model.btnScanClick(0));
  view.answer = kAnswerNo;
  // Answering No leaves no request, so the next scan callback returns false and the scan
  // continues.
  model.btnCancelClick();
  EXPECT_FALSE(model.CancelRequested());
  EXPECT_FALSE(engine.scan(1, "a", 0, 1, 1));
  view.answer = kAnswerYes;
  model.btnCancelClick();
  EXPECT_EQ(view.questions.back(), "Are you sure you wish to stop this scan?");
  EXPECT_TRUE(model.CancelRequested());
  // After a Yes, the engine learns of the cancel through the callback's true return.
  EXPECT_TRUE(engine.scan(1, "b", 0, 1, 1));  // the engine sees it at its next callback
  const auto sheets = view.sheets.size();
  // Unknown statuses, 9 for the scan and 7 for the update, change no sheet and throw nothing. Each
  // is logged exactly once under its own place.
  EXPECT_NO_THROW(engine.scan(9, "", 0, 0, 0));
  EXPECT_EQ(view.sheets.size(), sheets);
  ASSERT_TRUE(engine.update);
  EXPECT_NO_THROW(engine.update(7, 0, 0));
  EXPECT_EQ(view.sheets.size(), sheets);
  // The log is flushed first so that the captured lines include both entries.
  FlushLog();
  auto lines = EndLogCapture();
  for (const char* place : {"TfrmResult.Callback", "TfrmMain.DatabaseUpdateCallback"}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.find(place) != std::string::npos &&
                                     l.find("incorrect Status") != std::string::npos;
                            }),
              1)
        << place;
  }
  // While closing every callback answers abort and changes nothing.
  engine.closing = true;
  // Status 2 would normally fill the result page; while closing, no fill happens and the callback
  // asks to abort.
  EXPECT_TRUE(engine.scan(2, "", 0, 0, 0));
  EXPECT_EQ(view.fills, 0);
  // The wait sheet clears the cancel request; success returns to it.
  engine.closing = false;
  // Showing the wait sheet drops any earlier cancel request, and the stored sheet has no visible
  // cancel.
  model.ShowWaitPage(ProgressSheet{"Installing", "", "", 0, 0, true, true});
  EXPECT_FALSE(model.CancelRequested());
  EXPECT_FALSE(view.progress[EngineSheet::kWait].cancel_visible);
}

TEST(MainFormHelpersTest, ProgressBarAndHomePage) {
  // A 700-pixel area gives a track at 100 that is 500 wide.
  EXPECT_EQ(ProgressTrackFor(700).left, 100);
  EXPECT_EQ(ProgressTrackFor(700).width, 500);
  struct Case {
    int64_t position, maximum;
    int width;
  } cases[] = {{0, 0, 0}, {50, 100, 250}, {150, 100, 500}, {-5, 100, 0},
               {int64_t{3} << 31, int64_t{6} << 31, 250}, {(int64_t{1} << 50), (int64_t{1} << 51), 250}};
  for (const auto& c : cases) EXPECT_EQ(ProgressBarWidth(500, c.position, c.maximum), c.width) << c.position;
  BounceState b;
  std::vector<int> xs;
  for (int i = 0; i < 8; ++i) {
    // With 13 and 10, x moves one step at a time and turns at 3 and at 0.
    BounceStep(b, 13, 10);
    xs.push_back(b.x);
  }
  EXPECT_EQ(xs, (std::vector<int>{1, 2, 3, 2, 1, 0, 1, 2}));
  EXPECT_FALSE(HomePageFor({}).status_box);
  // The outdated count appears as text, and its colour differs between 3 outdated and 0 outdated.
  HomePageState h = HomePageFor({true, 45000, 3, 40});
  EXPECT_TRUE(h.status_box);
  EXPECT_EQ(h.outdated, "3");
  EXPECT_EQ(h.outdated_colour, 0x000000FFu);
  EXPECT_EQ(HomePageFor({true, 45000, 0, 40}).outdated_colour, 0x00008000u);
}

// --- The whole sequence with the real updater and scan -------------------------
// Natively, on a simulated machine; the Windows build drives the same flow
// through the window (tests/wine/gui_scan.sh).
#ifndef _WIN32

// The result page's Fill as the window does it: the list reloaded.
size_t FillFromList(int& drivers, std::vector<ResultRowPlan>* plan = nullptr) {
  // Reloads the result list, counts each package's devices as drivers and returns the package
  // count. The row plan is built from the same list when asked for.
  TDriversList& list = GetDriverResultList(true, Params().base_dir);
  drivers = 0;
  for (const auto& p : list) drivers += static_cast<int>(p->devices.size());
  if (plan) *plan = PlanResultRows(list);
  return list.size();
}

class ScanFlowTest : public MainFormModelTest {
 protected:
  void SetUp() override {
    MainFormModelTest::SetUp();
    // Core state is reset before CoreInit so that every test starts from a fresh core.
    ResetCoreState();
    ASSERT_TRUE(CoreInit(kProductFolderName, {}, {}, false));
    ASSERT_TRUE(service_.Start());
    ASSERT_FALSE(service_.http().empty());
    // The installed database is older than the one archived on the service. The service also
    // publishes lastupdate.txt, so the updater sees a newer database and downloads it.
    base_ = Params().base_dir;
    fs::create_directories(base_);
    std::string error, md5;
    dbgen::DbOptions opt;
    opt.seed = dbgen::kSampleSeed;
    opt.size = dbgen::DbSize::kSample;  // a database of fewer rows is refused
    opt.date = "2024-03-15";
    ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, base_ / "Drivers64.db", &error)) << error;
    opt.date = "2024-04-01";
    fs::path scratch = service_.root() / "new.db";
    ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, scratch, &error)) << error;
    fs::create_directories(service_.root() / "database");
    ASSERT_TRUE(dbgen::WriteDatabaseArchive(scratch, service_.root() / "database" / "Drivers64-10.7z", &md5,
                                            &error))
        << error;
    std::ofstream(service_.root() / "database" / "lastupdate.txt") << "2024-04-01\n";
  }
  void TearDown() override {
    // Waits for core worker threads before logging stops, failing if they are still running after
    // 60 seconds.
    EXPECT_TRUE(WaitForCoreWorkers(60s));
    MainFormModelTest::TearDown();
  }
  // Points the updater at the local service, cuts every pause to 1 ms and fixes the clock after
  // both database dates.
  UpdaterConfig Config(MainThreadPort& main) {
    UpdaterConfig c = ProgramUpdaterConfig(main);
    c.host = service_.http();
    c.public_key.clear();  // the fixture's archive carries its MD5 alone
    c.attempt_pause = 1ms;
    c.ini_retry = 1ms;
    c.db.index_pause = 1ms;
    c.now = [] { return *DateFromCivil(2024, 6, 1) + 0.5; };
    return c;
  }
  test::LocalService service_;
  fs::path base_;
};

// Forwards to the real engine and records the events.
class RecordingEngine : public ScanEngine {
 public:
  // Forwards every call to the real engine except SendEvent, which only records the event.
  explicit RecordingEngine(std::unique_ptr<ScanEngine> real) : real_(std::move(real)) {}
  bool UpdateDriverBases(bool& exists, UpdateNotify n) override { return real_->UpdateDriverBases(exists, n); }
  bool GetDriverResult(int spread, ScanNotify n) override { return real_->GetDriverResult(spread, n); }
  bool Busy() const override { return real_->Busy(); }
  void SendEvent(std::string_view name) override { events.emplace_back(name); }
  bool Closing() const override { return real_->Closing(); }
  double Now() const override { return real_->Now(); }
  std::vector<std::string> events;

 private:
  std::unique_ptr<ScanEngine> real_;
};

TEST_F(ScanFlowTest, FirstScanUpdatesTheDatabaseThenShowsTheOffersAndTheSecondScansAtOnce) {
  PumpedMainThread main;
  bool downloads = false;
  // The scan engine's busy check reads the downloads flag, so the test can switch it later.
  RecordingEngine engine(MakeScanEngine(main, Config(main), [&] { return downloads; }));
  RecordingView view;
  std::vector<ResultRowPlan> plan;
  view.fill = [&](int& drivers) { return FillFromList(drivers, &plan); };
  MainFormModel model(view, engine);
  // Settled means no update, no scan and no generation are running. PumpUntil serves main-thread
  // calls until that holds or 120 seconds pass.
  auto settled = [&] { return !model.UpdateRunning() && !model.ScanRunning() && !IsGenerateInProgress(); };

  ASSERT_TRUE(model.btnScanClick(0));
  ASSERT_TRUE(main.PumpUntil(settled, 120s));
  ASSERT_EQ(engine.events.size(), 4u) << ::testing::PrintToString(engine.events);
  EXPECT_EQ(engine.events, (std::vector<std::string>{"2-update-started", "4-update-success", "5-scan-started",
                                                      "7-scan-success-found"}));
  // The installed database now carries the archive's date, which shows the download replaced it.
  EXPECT_EQ(ReadDatabaseDate(base_ / "Drivers64.db"), DateFromCivil(2024, 4, 1));
  EXPECT_EQ(model.Sheet(), EngineSheet::kResult);
  EXPECT_TRUE(view.notices.empty()) << view.notices.front();
  EXPECT_FALSE(view.devices.empty());
  ASSERT_FALSE(plan.empty());
  EXPECT_TRUE(plan.front().light_grey);
  EXPECT_EQ(plan.front().list_index, plan.size() - 1);
  ScanStatistics stats = ReadScanStatistics();
  EXPECT_TRUE(stats.executed);
  EXPECT_GT(stats.total, 0);
  EXPECT_GT(stats.outdated, 0);
  const auto sheets_first = view.sheets;
  EXPECT_EQ(sheets_first.front(), EngineSheet::kUpdate);

  // Downloads running: no second scan.
  downloads = true;
  // Running downloads make the engine busy, so the click is refused.
  EXPECT_FALSE(model.btnScanClick(0));
  downloads = false;
  // The second scan of the run goes straight to the scan, and its fill
  // reloads the list.
  engine.events.clear();
  const int fills = view.fills;
  ASSERT_TRUE(model.btnScanClick(0));
  ASSERT_TRUE(main.PumpUntil(settled, 120s));
  EXPECT_EQ(engine.events, (std::vector<std::string>{"5-scan-started", "7-scan-success-found"}));
  // Exactly one more fill shows that the second scan reloaded the list.
  EXPECT_EQ(view.fills, fills + 1);
  EXPECT_EQ(model.Sheet(), EngineSheet::kResult);
}

TEST_F(ScanFlowTest, TheDatabaseUpdateGoesThroughTheStoredProxy) {
  // A proxy where nothing listens: the update cannot reach the service.
  RegWriteBool(kSettingsRoot, kSettingsKey, "UseProxy", true);
  // Port 1 on loopback has no listener, so every request through the proxy fails.
  RegWriteString(kSettingsRoot, kSettingsKey, "ProxyAddress", "127.0.0.1");
  RegWriteString(kSettingsRoot, kSettingsKey, "ProxyPort", "1");
  PumpedMainThread main;
  RecordingEngine engine(MakeScanEngine(main, Config(main), {}));
  RecordingView view;
  view.fill = [&](int& drivers) { return FillFromList(drivers); };
  MainFormModel model(view, engine);
  auto settled = [&] { return !model.UpdateRunning() && !model.ScanRunning() && !IsGenerateInProgress(); };
  model.btnScanClick(0);
  ASSERT_TRUE(main.PumpUntil(settled, 120s));
  // Clears the process-wide proxy so that later tests do not inherit it.
  XInternet::SetProxy({});
  EXPECT_EQ(std::count(engine.events.begin(), engine.events.end(), "4-update-success"), 0)
      << ::testing::PrintToString(engine.events);
  // The failed update leaves the older installed database in place.
  EXPECT_LT(ReadDatabaseDate(base_ / "Drivers64.db"), DateFromCivil(2024, 4, 1));
}

TEST_F(ScanFlowTest, CancelDuringTheScanReturnsHomeOrShowsThePartialList) {
  PumpedMainThread main;
  RecordingEngine engine(MakeScanEngine(main, Config(main), {}));
  RecordingView view;
  view.fill = [&](int& drivers) { return FillFromList(drivers); };
  MainFormModel model(view, engine);
  auto settled = [&] { return !model.UpdateRunning() && !model.ScanRunning() && !IsGenerateInProgress(); };
  ASSERT_TRUE(model.btnScanClick(0));
  // The user confirms Cancel as soon as the first device shows.
  ASSERT_TRUE(main.PumpUntil([&] { return !view.devices.empty() || settled(); }, 120s));
  view.answer = kAnswerYes;
  model.btnCancelClick();
  ASSERT_TRUE(main.PumpUntil(settled, 120s));
  ASSERT_GE(engine.events.size(), 2u);
  EXPECT_NE(std::find(engine.events.begin(), engine.events.end(), "6-scan-cancelled"), engine.events.end());
  // Timing decides whether any rows exist at the cancel, so either the result page or the home
  // page is accepted.
  EXPECT_TRUE(model.Sheet() == EngineSheet::kResult || view.home == 1);
  EXPECT_FALSE(view.overlay);
}

#endif  // !_WIN32

}  // namespace
}  // namespace vx
