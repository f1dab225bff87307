// The engine facade: a scan and installs on their worker threads, every
// notification delivered on the test's own thread through a pump it drives,
// the in-progress flags, the forced finish and package deletion.
#include "install/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/closing.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "dbgen/dbgen_lib.h"
#include "engine/driver_database.h"
#include "install/install_wait_state.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kTestWait = 60s;

// Collects the log lines written while it lives.
class LogLines {
 public:
  // Capture begins at construction; nothing is read back until the first call to Count.
  LogLines() { BeginLogCapture(); }
  // Counts captured lines that contain both `a` and `b`; `b` defaults to empty, which every line
  // contains, so the one-argument form counts lines containing `a`. The first call flushes and
  // ends the capture, and later calls count the same lines, so anything logged after the first
  // Count is never seen.
  int Count(std::string_view a, std::string_view b = {}) {
    if (!done_) {
      FlushLog();
      lines_ = EndLogCapture();
      done_ = true;
    }
    int n = 0;
    for (const std::string& l : lines_)
      if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) ++n;
    return n;
  }

 private:
  // Keeps EndLogCapture to a single call however many times Count runs.
  bool done_ = false;
  std::vector<std::string> lines_;
};

class CoreTest : public test::MachineFixture {
 protected:
  // The closing flag and core state are reset before CoreInit so that nothing a previous test left
  // behind changes this test's start.
  void SetUp() override {
    test::MachineFixture::SetUp();
    SetProgramClosing(false);
    ResetCoreState();
#ifdef _WIN32
    // The host's folders outlive a test; each test gets its own.
    ASSERT_TRUE(CoreInit(kProductFolderName, scratch_.path() / "Vantrix",
                         scratch_.path() / "Drivers", false));
#else
    ASSERT_TRUE(CoreInit(kProductFolderName, {}, {}, false));
#endif
    base_ = Params().base_dir;
    downloads_ = Params().download_dir;
    fs::create_directories(base_);
    fs::create_directories(downloads_);
    // Short timing for the forced finish; the second value is the limit it gives up at. TearDown
    // restores 100ms and 10s.
    SetForceFinishTiming(10ms, 10s);
  }
  void TearDown() override {
    InstallWait().ForceStopWaiting = true;  // a fake pipeline left waiting ends
    // This must follow the ForceStopWaiting line: a routine still looping on that flag would
    // otherwise keep its thread alive until kTestWait expires.
    EXPECT_TRUE(WaitForCoreWorkers(kTestWait)) << "a worker thread outlived its test";
    // Clears the scripted routine because its lambdas capture the ended test's locals by
    // reference.
    SetInstallRoutine({});
    SetForceFinishTiming(100ms, 10s);
    test::MachineFixture::TearDown();
  }

  // Pumps until no install runs.
  bool PumpInstall(PumpedMainThread& main) {
    // Drives the pump, so queued notifications run on this thread while waiting; returns false if
    // the install still runs after kTestWait.
    return main.PumpUntil([] { return !IsInstallInProgress(); }, kTestWait);
  }

  test::TempDir scratch_;
  fs::path base_, downloads_;
};

// --- Installs through a pipeline the test scripts ---------------------------

struct Stage {
  // One delivery as the owner saw it: the stage, the answer as it arrived, and the thread it ran
  // on.
  int stage;
  bool answer;
  std::thread::id thread;
};

// A pipeline that reports the given stages in order.
InstallRoutine Reports(std::vector<int> stages, std::string* seen_name = nullptr) {
  // The stages are captured by value, so the routine does not depend on the caller's vector;
  // `seen_name` must outlive the install. Each stage gets a fresh false answer and the fixed
  // values 100 and 200, and the routine reports success.
  return [stages, seen_name](const std::string& name, const InstallStageCallback& progress) {
    if (seen_name) *seen_name = name;
    for (int s : stages) {
      bool answer = false;
      progress(s, answer, 100, 200);
    }
    return true;
  };
}

TEST_F(CoreTest, InstallStagesReachTheOwnersThreadAndTheFinalStageEndsTheInstall) {
  struct Case {
    const char* name;
    std::vector<int> stages;
    bool reboot_needed;
  };
  // Each list ends in a different stage (6, 7, 9, 10, 11). Only the cases ending in 7 and 9 expect
  // a reboot to be needed. Stage 0 is never scripted; the test expects it delivered first anyway.
  const Case cases[] = {
      {"installed", {2, 3, 4, 5, 6}, false},
      {"restart needed", {4, 5, 7}, true},
      {"known after restart", {4, 5, 9}, true},
      {"failed", {4, 5, 10}, false},
      {"cancelled", {4, 11}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, because the reboot flag persists through a run: after "known after restart"
    // the "failed" case would otherwise still read true.
    ResetCoreState();
    PumpedMainThread main;
    std::vector<Stage> got;
    std::string seen;
    SetInstallRoutine(Reports(c.stages, &seen));
    // A full path goes in, and the routine must receive only "lan.zip".
    ASSERT_TRUE(InstallDriver("C:\\Users\\Alex\\Documents\\Vantrix\\Drivers\\lan.zip",
                              [&](int stage, bool& answer, uint64_t first, uint64_t second) {
                                got.push_back({stage, answer, std::this_thread::get_id()});
                                // Stage 0 does not come from the scripted routine, so it is exempt
                                // from the 100/200 check.
                                if (stage != 0) {
                                  EXPECT_EQ(first, 100u);
                                  EXPECT_EQ(second, 200u);
                                }
                              },
                              main));
    // The flag is already set when InstallDriver returns, before any pumping.
    EXPECT_TRUE(IsInstallInProgress());
    ASSERT_TRUE(PumpInstall(main));
    ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
    EXPECT_EQ(seen, "lan.zip");  // the name part only
    std::vector<int> stages;
    for (const Stage& s : got) {
      stages.push_back(s.stage);
      EXPECT_EQ(s.thread, std::this_thread::get_id());
      EXPECT_FALSE(s.answer);  // cleared before every delivery
    }
    std::vector<int> expected{0};
    expected.insert(expected.end(), c.stages.begin(), c.stages.end());
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(IsRebootNeeded(), c.reboot_needed);
  }
}

// No ResetCoreState runs between the two installs, so the reboot need set by stage 7 must survive
// an install that ends in stage 6.
TEST_F(CoreTest, RebootNeededStaysForTheRestOfTheRun) {
  PumpedMainThread main;
  for (const auto& stages : {std::vector<int>{7}, std::vector<int>{6}}) {
    SetInstallRoutine(Reports(stages));
    ASSERT_TRUE(InstallDriver("a.zip", {}, main));
    ASSERT_TRUE(PumpInstall(main));
    ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
    EXPECT_TRUE(IsRebootNeeded());
  }
}

TEST_F(CoreTest, TheAnswerOfADeliveryGoesBackToThePipeline) {
  PumpedMainThread main;
  std::map<int, bool> answers;
  // The map records the answer the routine holds after each progress call returns; only stage 8 is
  // answered true.
  SetInstallRoutine([&](const std::string&, const InstallStageCallback& progress) {
    for (int s : {1, 8, 10}) {
      bool answer = false;
      progress(s, answer, 0, 0);
      answers[s] = answer;
    }
    return true;
  });
  ASSERT_TRUE(InstallDriver("a.zip", [](int stage, bool& answer, uint64_t, uint64_t) {
    answer = stage == 8;  // "yes, installed by hand"
  }, main));
  ASSERT_TRUE(PumpInstall(main));
  ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
  EXPECT_EQ(answers, (std::map<int, bool>{{1, false}, {8, true}, {10, false}}));
}

// Answering true at stage 0 cancels the install: InstallDriver returns false after delivering 0
// and 11 directly, with no pump, and the routine never runs.
TEST_F(CoreTest, CancelAtStageZeroStartsNoThread) {
  PumpedMainThread main;
  bool ran = false;
  SetInstallRoutine([&](const std::string&, const InstallStageCallback&) { return ran = true; });
  std::vector<int> stages;
  EXPECT_FALSE(InstallDriver("a.zip", [&](int stage, bool& answer, uint64_t, uint64_t) {
    stages.push_back(stage);
    answer = stage == 0;
  }, main));
  EXPECT_EQ(stages, (std::vector<int>{0, 11}));
  EXPECT_FALSE(IsInstallInProgress());
  ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
  EXPECT_FALSE(ran);
}

// A second install while one runs is logged and ignored, without a callback;
// the flag is cleared when the thread ends even when no final stage was
// delivered (an exception, or a pipeline that just returns).
TEST_F(CoreTest, OneInstallAtATimeAndTheFlagEndsWithTheThread) {
  struct Case {
    const char* name;
    bool throws;
  };
  // Both variants hold the routine until `release` is set, so the second InstallDriver call is
  // certain to find an install running.
  for (const Case c : {Case{"returns without a final stage", false}, Case{"throws", true}}) {
    SCOPED_TRACE(c.name);
    PumpedMainThread main;
    std::atomic<bool> release{false};
    SetInstallRoutine([&](const std::string&, const InstallStageCallback& progress) {
      bool answer = false;
      progress(4, answer, 0, 0);
      while (!release) std::this_thread::sleep_for(1ms);
      if (c.throws) throw std::runtime_error("pipeline broke");
      return false;
    });
    LogError("CoreTest", c.name);  // the log folds an error repeating the one before
    // Capture starts only now, so only this case's lines are counted.
    LogLines log;
    ASSERT_TRUE(InstallDriver("a.zip", {}, main));
    int second_calls = 0;
    // The rejected call returns false without invoking its callback even once, not even for stage
    // 0.
    EXPECT_FALSE(InstallDriver("b.zip", [&](int, bool&, uint64_t, uint64_t) { ++second_calls; },
                               main));
    EXPECT_EQ(second_calls, 0);
    release = true;
    ASSERT_TRUE(PumpInstall(main));
    ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
    EXPECT_FALSE(IsInstallInProgress());
    // Exactly one line is expected, written by the rejected call.
    EXPECT_EQ(log.Count("InstallDriver", "IsInstallInProgressVar"), 1);
    // The exception's message is logged from the install thread; the plain false return logs
    // nothing there.
    EXPECT_EQ(log.Count("TInstallThread.Execute", "pipeline broke"), c.throws ? 1 : 0);
  }
}

TEST_F(CoreTest, ForceFinishInstall) {
  // Nothing running: "begin", "success", at once.
  {
    LogLines log;
    // With nothing running, the forced finish succeeds at once.
    EXPECT_TRUE(ForceFinishInstall());
    EXPECT_EQ(log.Count("ForceFinishInstall", "begin"), 1);
    EXPECT_EQ(log.Count("ForceFinishInstall", "success"), 1);
  }
  // A pipeline that stops waiting when told, delivering a stage meanwhile;
  // it sends no closing stage after a forced finish.
  {
    PumpedMainThread main;
    std::atomic<bool> waiting{false};
    std::vector<int> stages;
    SetInstallRoutine([&](const std::string&, const InstallStageCallback& progress) {
      // The test waits on `waiting` so the forced finish finds the routine inside its loop, not
      // before it.
      waiting = true;
      while (!InstallWait().ForceStopWaiting) std::this_thread::sleep_for(1ms);
      bool answer = false;
      progress(5, answer, 0, 0);
      return false;
    });
    ASSERT_TRUE(InstallDriver("a.zip", [&](int stage, bool&, uint64_t, uint64_t) {
      stages.push_back(stage);
    }, main));
    EXPECT_FALSE(InstallWait().ForceStopWaiting);  // cleared by the start
    while (!waiting) std::this_thread::sleep_for(1ms);
    LogLines log;
    EXPECT_TRUE(ForceFinishInstall());
    EXPECT_FALSE(IsInstallInProgress());
    // No pump is driven here, yet stage 5 must already have reached the callback when
    // ForceFinishInstall returned.
    EXPECT_EQ(stages, (std::vector<int>{0, 5}));
    EXPECT_EQ(log.Count("ForceFinishInstall", "success"), 1);
  }
  // A pipeline that does not stop: the forced finish gives up at its limit.
  {
    PumpedMainThread main;
    std::atomic<bool> release{false};
    SetInstallRoutine([&](const std::string&, const InstallStageCallback&) {
      while (!release) std::this_thread::sleep_for(1ms);
      return false;
    });
    // This routine ignores ForceStopWaiting, so with a 100ms limit the forced finish returns false
    // and the install stays marked as running.
    SetForceFinishTiming(5ms, 100ms);
    ASSERT_TRUE(InstallDriver("a.zip", {}, main));
    LogLines log;
    EXPECT_FALSE(ForceFinishInstall());
    EXPECT_EQ(log.Count("ForceFinishInstall", "Did not wait"), 1);
    EXPECT_TRUE(IsInstallInProgress());
    release = true;
    // Releasing and waiting keeps the thread from outliving the test; only then does the flag
    // clear.
    ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
    EXPECT_FALSE(IsInstallInProgress());
  }
}

// --- Package deletion -------------------------------------------------------

TEST_F(CoreTest, DeletePackageRemovesThePackageAndItsBookkeeping) {
  const std::string package = "nvidia-gtx-531.18.zip";
  // The downloaded archive plus its ".pre" and ".status" files in the base folder; another
  // package's ".status" must survive.
  const fs::path files[] = {downloads_ / package, base_ / (package + ".pre"),
                            base_ / (package + ".status")};
  for (const fs::path& f : files) std::ofstream(f) << "x";
  fs::path other = base_ / "realtek-lan.zip.status";
  std::ofstream(other) << "x";
  LogLines log;
  // The argument is the download file name; its package name follows the "_".
  EXPECT_TRUE(DeletePackage("C:\\Users\\Alex\\Documents\\Vantrix\\Drivers\\AB12CD34_" + package));
  for (const fs::path& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(other));
  // All three files existed, so no missing-file line is logged.
  EXPECT_EQ(log.Count("Not exists"), 0);
}

TEST_F(CoreTest, DeletePackageOfANeverDownloadedPackageLogsThreeMissingFiles) {
  LogLines log;
  // None of the three files exists: false, and one "Not exists" line per file.
  EXPECT_FALSE(DeletePackage("AB12CD34_never.zip"));
  EXPECT_EQ(log.Count("InstallDriver", "Not exists"), 3);
}

TEST_F(CoreTest, DeletePackageRefusesHostileNamesAndThePackageBeingInstalled) {
  PumpedMainThread main;
  std::atomic<bool> release{false};
  // The routine blocks, so "busy.zip" stays installing while deletion is attempted.
  SetInstallRoutine([&](const std::string&, const InstallStageCallback&) {
    while (!release) std::this_thread::sleep_for(1ms);
    return false;
  });
  const std::string package = "busy.zip";
  std::ofstream(downloads_ / package) << "x";
  std::ofstream(base_ / (package + ".status")) << "x";
  ASSERT_TRUE(InstallDriver((downloads_ / package).string(), {}, main));
  // The file that "..\\victim" plus ".status" would reach from the base folder.
  const fs::path outside = base_.parent_path() / "victim.status";
  std::ofstream(outside) << "x";
  // Refused cases: the package being installed under two letter cases, a parent-directory name, a
  // reserved device name, a traversal, and a drive-relative name.
  for (const char* name : {"AB12CD34_busy.zip", "AB12CD34_BUSY.ZIP", "AB_..", "AB_CON",
                           "AB_..\\victim", "AB_c:victim"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DeletePackage(name));
  }
  // Every refusal leaves all three files in place.
  EXPECT_TRUE(fs::exists(downloads_ / package));
  EXPECT_TRUE(fs::exists(base_ / (package + ".status")));
  EXPECT_TRUE(fs::exists(outside));
  release = true;
  ASSERT_TRUE(PumpInstall(main));
  ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
  // Once the install has ended the package may go.
  LogLines log;
  // The return value is not checked; only the files' absence is.
  DeletePackage("AB12CD34_busy.zip");
  EXPECT_FALSE(fs::exists(downloads_ / package));
  EXPECT_FALSE(fs::exists(base_ / (package + ".status")));
}

// --- Start and stop ----------------------------------------------------------

TEST_F(CoreTest, TheOnceOnlyPartRunsOnceAndCoreDoneClosesTheProgram) {
  // SetUp already ran CoreInit once; resetting lets the first of the next two calls run the
  // once-only part again.
  ResetCoreState();
  LogMessage("CoreTest");  // the log folds a line repeating the one before
  LogLines log;
  ASSERT_TRUE(CoreInit(kProductFolderName, base_, downloads_, false));
  ASSERT_TRUE(CoreInit(kProductFolderName, base_, downloads_, false));
  EXPECT_EQ(log.Count("-----PROGRAM STARTED-----"), 1);
  CoreDone();
  EXPECT_TRUE(ProgramClosing());
  // Restores the closing flag that CoreDone set.
  SetProgramClosing(false);
}

// --- A scan on a sample PC ---------------------------------------------------

#ifndef _WIN32
const fs::path& SampleDatabase(int arch) {
  // The static folder and map build each architecture's database once for the whole test binary;
  // later calls return the cached path.
  static test::TempDir dir;
  static std::map<int, fs::path> made;
  auto it = made.find(arch);
  if (it != made.end()) return it->second;
  dbgen::DbOptions options;
  options.size = dbgen::DbSize::kSample;
  options.seed = dbgen::kSampleSeed;
  options.arch = arch;
  const fs::path file = dir.path() / ("Drivers" + std::to_string(arch) + ".db");
  std::string error;
  EXPECT_TRUE(dbgen::WriteDriverDatabase(options, file, &error)) << error;
  return made.emplace(arch, file).first->second;
}
#endif

class CoreScanTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
#ifdef _WIN32
    GTEST_SKIP() << "the scan's sample PCs are simulated machines; the Windows build tests the "
                    "facade's threads with scripted installs only";
#else
    const bool x64 = platform::Sys().IsWindows64();
    // The database for this machine's architecture is copied under the name the engine looks for,
    // replacing any earlier copy.
    fs::copy_file(SampleDatabase(x64 ? 64 : 32), base_ / DatabaseFileName(x64),
                  fs::copy_options::overwrite_existing);
#endif
  }

  struct Delivery {
    int status;
    int index;
    std::thread::id thread;
  };
};

TEST_F(CoreScanTest, AScanDeliversItsStatusesOnTheOwnersThread) {
  PumpedMainThread main;
  std::vector<Delivery> got;
  ASSERT_TRUE(GetDriverResult(0, [&](int status, const std::string&, bool&, int, int, int index) {
    got.push_back({status, index, std::this_thread::get_id()});
  }, main));
  EXPECT_TRUE(IsGenerateInProgress());
  ASSERT_TRUE(main.PumpUntil([] { return !IsGenerateInProgress(); }, kTestWait));
  ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
  // At least a start, one device, and a finish.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front().status, kScanStarting);
  EXPECT_EQ(got.back().status, kScanFinished);
  // Everything between the first and last delivery must be a device status.
  for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].status, kScanDevice);
  for (const Delivery& d : got) EXPECT_EQ(d.thread, std::this_thread::get_id());
  // The scan writes "Devices.ini" and a "Scan.ini" with at least one section.
  EXPECT_TRUE(fs::exists(base_ / "Devices.ini"));
  IniFile scan(base_ / "Scan.ini");
  EXPECT_FALSE(scan.ReadSections().empty());
}

TEST_F(CoreScanTest, CancelAtTheStartOrDuringTheScanEndsWithStatusThree) {
  struct Case {
    const char* name;
    int cancel_at;  // the status whose answer cancels
    bool thread_started;
  };
  // Cancelling at kScanStarting makes GetDriverResult return false with no thread; cancelling at
  // the first device happens inside a started thread. Both must end in kScanCancelled.
  for (const Case& c : {Case{"at status 0", kScanStarting, false},
                        Case{"at the first device", kScanDevice, true}}) {
    SCOPED_TRACE(c.name);
    PumpedMainThread main;
    std::vector<int> statuses;
    const bool started =
        GetDriverResult(0, [&](int status, const std::string&, bool& cancel, int, int, int) {
          statuses.push_back(status);
          if (status == c.cancel_at) cancel = true;
        }, main);
    EXPECT_EQ(started, c.thread_started);
    ASSERT_TRUE(main.PumpUntil([] { return !IsGenerateInProgress(); }, kTestWait));
    ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), kScanCancelled);
    if (!c.thread_started) {
      // Without a thread, exactly two statuses arrive: the start and the cancellation.
      EXPECT_EQ(statuses, (std::vector<int>{kScanStarting, kScanCancelled}));
    }
  }
}

TEST_F(CoreScanTest, ASecondScanWhileOneRunsChangesNothing) {
  PumpedMainThread main;
  int first = 0, second = 0;
  ASSERT_TRUE(GetDriverResult(0, [&](int, const std::string&, bool&, int, int, int) { ++first; },
                              main));
  LogLines log;
  // The first scan waits for its first delivery, so it still runs.
  EXPECT_FALSE(GetDriverResult(
      0, [&](int, const std::string&, bool&, int, int, int) { ++second; }, main));
  EXPECT_EQ(second, 0);
  // The rejected call logs one line naming the in-progress check.
  EXPECT_EQ(log.Count("GetDriverResult", "IsGenerateInProgress"), 1);
  ASSERT_TRUE(main.PumpUntil([] { return !IsGenerateInProgress(); }, kTestWait));
  ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
  // More than two deliveries shows the first scan ran to its end untouched.
  EXPECT_GT(first, 2);
}

// An owner that stops serving does not leave the scan marked as running.
TEST_F(CoreScanTest, TheScanFlagEndsWithTheThreadWhenNobodyServes) {
  auto main = std::make_unique<PumpedMainThread>();
  // No callback, and the owner stops before pumping at all; the worker must still end and clear
  // the scan flag.
  ASSERT_TRUE(GetDriverResult(0, {}, *main));
  main->Stop();
  ASSERT_TRUE(WaitForCoreWorkers(kTestWait));
  EXPECT_FALSE(IsGenerateInProgress());
}

}  // namespace
}  // namespace vx
