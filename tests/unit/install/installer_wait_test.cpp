// Running setup programs and waiting for their whole process tree, with
// the timing table scaled down: on the simulated machine the setups are
// installer scripts; the process-tree test at the end runs our own setup
// program on both backends (under Wine against real Windows calls).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "base/text.h"
#include "common/closing.h"
#include "common/date_time.h"
#include "common/logger.h"
#include "common/params.h"
#include "install/install_wait_state.h"
#include "install/installer_launch.h"
#include "install/process_wait.h"
#include "install/wait_timing.h"
#include "platform/platform.h"
#include "platform/process_create.h"
#include "support/test_machine.h"
#ifndef _WIN32
#include <signal.h>

#include "platform/sim/desktop.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// About a hundredth of the product's times; the rules stay the same.
InstallerWaitTiming FastTiming() {
  InstallerWaitTiming t;
  t.cycle_ms = 20;
  t.max_cycles = 400;
  t.window_check_after_cycle = 5;
  t.no_window_cycles = 5;
  t.tree_poll_ms = 20;
  t.tree_quiet_ms = 200;
  t.no_visible_ms = 600;
  t.tree_limit_ms = 6000;
  return t;
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class InstallerWaitTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    StartLog(logs_.path());
    InitParams("Vantrix", logs_.path() / "data", {}, false);
    SetInstallerWaitTiming(FastTiming());
    SetProgramClosing(false);
    BeginWait();
  }
  void TearDown() override {
    SetProgramClosing(false);
    SetInstallerWaitTiming(kInstallerWaitTiming);
    StopLog();
#ifndef _WIN32
    // Whatever a script left running ends with the test.
    if (auto* m = sim::CurrentMachine())
      for (const auto& [pid, record] : sim::LiveProcessRecords(*m))
        if (sim::HostStartTicks(pid) == record.ticks) kill(static_cast<pid_t>(pid), SIGKILL);
#endif
    MachineFixture::TearDown();
  }

  // A fresh install: start time now, flags clear, stage 4 counted; on_stage
  // may cancel.
  void BeginWait(std::function<void(int, std::atomic<bool>&)> on_stage = {}) {
    BeginInstallWait([this, on_stage](int stage, std::atomic<bool>& cancel) {
      if (stage == 4) ++stage4_;
      if (on_stage) on_stage(stage, cancel);
    });
  }

  bool Logged(std::string_view text) {
    FlushLog();
    for (const auto& line : AllLogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string LogText() {
    FlushLog();
    std::string all;
    for (const auto& line : AllLogLines()) all += line + "\n";
    return all;
  }

  test::TempDir logs_;
  std::atomic<int> stage4_{0};
};

#ifndef _WIN32

// The simulated machine's installer scripts.
class ScriptWaitTest : public InstallerWaitTest {
 protected:
  fs::path Package(const std::string& folder = "pkg") {
    return sim::CurrentMachine()->drive_c() / "Drivers" / folder;
  }
  fs::path Script(const std::string& name, const std::string& body, const std::string& folder = "pkg") {
    fs::path file = Package(folder) / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "#!vxsim\n" << body;
    return file;
  }
  // Runs setup.exe of the package folder as an EXE package is run.
  bool RunSetup(bool& closed, int& elapsed, const InstallerTarget& device = {}) {
    return InstallExeOrMsiDriver(Package() / "setup.exe", Package(), device, closed, elapsed);
  }
};

TEST_F(ScriptWaitTest, LauncherThatExitsAtOnceHasItsSetupAdoptedAndWaitedFor) {
  Script("setup.exe", "start \"data\\real setup.exe\"\nexit 0\n");
  Script("real setup.exe", "window main 640 480 \"Driver Setup\"\nstart helper.exe\nsleep 600\n",
         "pkg/data");
  Script("helper.exe", "sleep 900\n", "pkg/data");
  // The helper outlives the only window; under load its end may come later
  // than the short no-window limit, which is not what this test is about.
  InstallerWaitTiming timing = FastTiming();
  timing.no_visible_ms = 5000;
  SetInstallerWaitTiming(timing);
  bool closed = false;
  int elapsed = 0;
  auto start = Clock::now();
  ASSERT_TRUE(RunSetup(closed, elapsed));
  EXPECT_TRUE(closed);
  EXPECT_GE(MsSince(start), 900);
  EXPECT_GE(elapsed, 900);
  EXPECT_TRUE(Logged("Found real setup.exe ")) << LogText();
  EXPECT_TRUE(Logged("Found helper.exe ")) << LogText();
  EXPECT_TRUE(Logged("It is a son: c:\\drivers\\pkg\\data\\")) << LogText();
  EXPECT_TRUE(Logged("All child processes stopped")) << LogText();
  EXPECT_GT(stage4_.load(), 0);
  EXPECT_FALSE(InstallWait().ProcessList.empty());
}

// The snapshot keeps the machine's process table between polls; every
// start recorded since, by this thread, another thread or another process,
// shows in the next snapshot under its Windows name and creator.
TEST_F(ScriptWaitTest, SnapshotSeesEveryStartRecordedSinceTheLastOne) {
  Script("setup.exe", "start child.exe\nwait-file done 10000\n");
  Script("child.exe", "wait-file done 10000\n");
  Script("other.exe", "wait-file done 10000\n");
  auto entry = [](std::string_view name) -> std::optional<platform::ProcessEntry> {
    for (int i = 0; i < 400; ++i) {
      auto snapshot = platform::ProcessSnapshot();
      if (snapshot) {
        for (const auto& e : *snapshot) {
          if (e.exe_name == name) return e;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  };
  ASSERT_TRUE(platform::ProcessSnapshot().ok());  // the table is now kept
  auto* m = sim::CurrentMachine();
  auto setup = sim::LaunchProgram(*m, Package() / "setup.exe", {}, Package(), getpid());
  ASSERT_TRUE(setup.ok());
  auto own = entry("setup.exe");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->parent_pid, static_cast<platform::ProcessId>(getpid()));
  auto child = entry("child.exe");  // recorded by the script's process
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->parent_pid, own->pid);
  std::optional<Result<platform::LaunchedProcess>> other;
  std::thread([&] {
    other.emplace(sim::LaunchProgram(*m, Package() / "other.exe", {}, Package(), 4242));
  }).join();
  ASSERT_TRUE(other && other->ok());
  auto third = entry("other.exe");  // recorded through another thread's connection
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->parent_pid, 4242u);
  std::ofstream(Package() / "done") << "";
}

// The snapshot keeps each process's stat file open between polls; a
// process that has ended (a zombie not yet reaped, then gone) must drop out
// of the very next snapshot all the same.
TEST_F(ScriptWaitTest, SnapshotDropsAProcessOnceItHasEnded) {
  Script("setup.exe", "sleep 60000\n");
  auto setup =
      sim::LaunchProgram(*sim::CurrentMachine(), Package() / "setup.exe", {}, Package(), getpid());
  ASSERT_TRUE(setup.ok());
  auto listed = [&] {
    auto snapshot = platform::ProcessSnapshot();
    return snapshot && std::any_of(snapshot->begin(), snapshot->end(),
                                   [&](const auto& e) { return e.pid == setup->pid; });
  };
  for (int i = 0; i < 400 && !listed(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(listed());
  ASSERT_EQ(kill(static_cast<pid_t>(setup->pid), SIGKILL), 0);
  platform::WaitForProcessEnd(setup->handle, 5000);  // ended, not reaped by anyone here
  EXPECT_FALSE(listed());
}

// Shapes of setups whose every window fails to count: the main process
// runs hidden and the window rule ends the wait, reported as not closed.
struct HiddenCase {
  const char* name;
  const char* window;  // the script's window line, empty for none
  const char* logged;  // why the window did not count
};

class HiddenSetupTest : public ScriptWaitTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenSetupTest, EndsByTheWindowRuleAndReportsNotClosed) {
  const HiddenCase& c = GetParam();
  Script("setup.exe", std::string(c.window) + "\nsleep 60000\n");
  bool closed = true;
  int elapsed = 0;
  auto start = Clock::now();
  ASSERT_TRUE(RunSetup(closed, elapsed));
  EXPECT_FALSE(closed);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(Logged("No visible windows")) << LogText();
  if (*c.logged) {
    EXPECT_TRUE(Logged(c.logged)) << LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HiddenSetupTest,
    ::testing::Values(HiddenCase{"none", "", "Still invisible working: setup.exe"},
                      HiddenCase{"hidden", "window w 640 480 --hidden", ""},
                      HiddenCase{"small", "window w 640 99", "Small window: PID="},
                      HiddenCase{"narrow", "window w 99 480", "Small window: PID="},
                      HiddenCase{"off_screen", "window w 640 480 --at 5000 5000",
                                 "No monitor assigned: PID="},
                      HiddenCase{"transparent_topmost", "window w 640 480 --topmost --transparent",
                                 "Transparent topmost window"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptWaitTest, ShownWindowsKeepTheWaitGoingUntilTheSetupEnds) {
  // Top-most alone or transparent alone still counts.
  Script("setup.exe",
         "window a 640 480 --transparent\nsleep 300\nclose-window a\n"
         "window b 640 480 --topmost\nsleep 300\n");
  bool closed = false;
  int elapsed = 0;
  ASSERT_TRUE(RunSetup(closed, elapsed));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(Logged("No visible windows"));
  EXPECT_TRUE(Logged("Found window, Handle="));
}

TEST_F(ScriptWaitTest, BrowserAndExplorerStartedBySetupAreNotWaitedFor) {
  Script("setup.exe", "window w 640 480\nstart firefox.exe\nstart explorer.exe\nstart readme.exe\nsleep 500\n");
  Script("firefox.exe", "window w 800 600\nsleep 60000\n", "web");
  Script("explorer.exe", "window w 800 600\nsleep 60000\n", "web");
  Script("readme.exe", "sleep 1500\n");
  fs::copy_file(Package("web") / "firefox.exe", Package() / "firefox.exe");
  fs::copy_file(Package("web") / "explorer.exe", Package() / "explorer.exe");
  bool closed = false;
  int elapsed = 0;
  auto start = Clock::now();
  ASSERT_TRUE(InstallExeOrMsiDriver(Package() / "setup.exe", {}, {}, closed, elapsed));
  EXPECT_TRUE(closed);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_FALSE(Logged("Found firefox.exe"));
  EXPECT_FALSE(Logged("Found explorer.exe"));
  EXPECT_TRUE(Logged("Found readme.exe"));
}

TEST_F(ScriptWaitTest, ProcessStartedBeforeTheInstallIsNeverAdopted) {
  // Already running from the package folder and named like a system
  // installer host: neither rule adopts it.
  Script("msiexec.exe", "sleep 60000\n");
  auto early = sim::LaunchProgram(*sim::CurrentMachine(), Package() / "msiexec.exe", {}, Package(), 1);
  ASSERT_TRUE(early);
  std::this_thread::sleep_for(20ms);
  BeginWait();
  Script("setup.exe", "window w 640 480\nsleep 300\n");
  bool closed = false;
  int elapsed = 0;
  auto start = Clock::now();
  ASSERT_TRUE(RunSetup(closed, elapsed));
  EXPECT_TRUE(closed);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(Logged("Ext found msiexec.exe " + std::to_string(early->pid))) << LogText();
  EXPECT_TRUE(Logged("Ignore because started earlier"));
  EXPECT_EQ(InstallWait().ProcessStartTimes.count(early->pid), 0u);
}

TEST_F(ScriptWaitTest, FolderRuleComparesWholeFolderNames) {
  // Started by nobody we track, from a folder whose name begins like the
  // package's: not adopted. From the package folder itself: adopted.
  Script("setup.exe", "start-service \"C:\\Drivers\\pkg2\\other.exe\"\n"
                      "start-service \"C:\\Drivers\\pkg\\sub\\tool.exe\"\nsleep 200\n");
  Script("other.exe", "sleep 60000\n", "pkg2");
  Script("tool.exe", "sleep 700\n", "pkg/sub");
  // Nothing here shows a window; under load the window rules could end the
  // wait before the tool does, which is not what this test is about.
  InstallerWaitTiming timing = FastTiming();
  timing.no_window_cycles = 250;
  timing.no_visible_ms = 5000;
  SetInstallerWaitTiming(timing);
  bool closed = false;
  int elapsed = 0;
  auto start = Clock::now();
  ASSERT_TRUE(RunSetup(closed, elapsed));
  EXPECT_TRUE(closed) << LogText();
  EXPECT_GE(MsSince(start), 700);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(Logged("Ext found tool.exe")) << LogText();
  EXPECT_FALSE(Logged("other.exe"));
}

TEST_F(ScriptWaitTest, CompanionIsFollowedWhenAServiceStartsIt) {
  Script("setup.exe", "start-service installmanagerapp.exe\nexit 0\n");
  Script("installmanagerapp.exe", "window w 640 480\nsleep 700\n");
  bool closed = false;
  int elapsed = 0;
  auto start = Clock::now();
  // Not from the package folder, so only the companion rule can find it.
  ASSERT_TRUE(InstallExeOrMsiDriver(Package() / "setup.exe", {}, {"ATI", "", ""}, closed, elapsed));
  EXPECT_TRUE(closed);
  EXPECT_GE(MsSince(start), 700);
  EXPECT_TRUE(Logged("Found installmanagerapp.exe")) << LogText();
}

TEST_F(ScriptWaitTest, MsiPackageRunsThroughMsiexecAndIsWaitedFor) {
  Script("driver.msi", "window w 640 480\nstart child.exe\nsleep 200\n");
  Script("child.exe", "sleep 600\n");
  bool closed = false;
  int elapsed = 0;
  auto start = Clock::now();
  ASSERT_TRUE(InstallExeOrMsiDriver(Package() / "driver.msi", Package(), {}, closed, elapsed));
  EXPECT_TRUE(closed);
  EXPECT_GE(MsSince(start), 600);
  EXPECT_TRUE(Logged("msiexec.exe, Param=/i \"C:\\Drivers\\pkg\\driver.msi\"")) << LogText();
  EXPECT_TRUE(Logged("Found child.exe"));
}

TEST_F(ScriptWaitTest, MsiFallbackThroughTheShellDoesNotRepeatTheInstallSwitch) {
  // Shell launch of a package: msiexec gets "/i PACKAGE" exactly once.
  Script("driver.msi", "sleep 100\n");
  bool closed = false;
  ASSERT_TRUE(ShellExecuteAndWait(Package() / "driver.msi", "", false, "", {}, false, closed));
  EXPECT_TRUE(closed);
  auto started = sim::Desktop(*sim::CurrentMachine()).Started();
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.back().args, "/i C:\\Drivers\\pkg\\driver.msi");
}

TEST_F(ScriptWaitTest, PathWithBlanksIsStartedWhole) {
  Script("setup.exe", "sleep 50\n", "My Driver");
  Script("My.exe", "exit 0\n", "");  // what an unquoted command line would run
  bool closed = false;
  ASSERT_TRUE(CreateProcessAndWait(Package("My Driver") / "setup.exe", "", false, "", {}, false, closed));
  EXPECT_TRUE(closed);
  auto started = sim::Desktop(*sim::CurrentMachine()).Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "C:\\Drivers\\My Driver\\setup.exe");
}

TEST_F(ScriptWaitTest, MainProcessOutlivingTheCyclesIsATimeout) {
  auto timing = FastTiming();
  timing.max_cycles = 10;
  SetInstallerWaitTiming(timing);
  Script("setup.exe", "window w 640 480\nsleep 60000\n");
  bool closed = true;
  int elapsed = 0;
  ASSERT_TRUE(RunSetup(closed, elapsed));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(Logged("WAIT_TIMEOUT"));
}

// Cancel, forced stop and program closing, in the main wait and in the
// tree wait: each ends the wait within one poll.
struct StopCase {
  const char* name;
  bool in_tree_wait;  // the launcher exits, its child keeps running
  std::function<void()> stop;
  const char* logged;
};

class StopTest : public ScriptWaitTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsTheWaitWithinOnePoll) {
  const StopCase& c = GetParam();
  std::atomic<bool> cancel_now{false};
  BeginWait([&](int, std::atomic<bool>& cancel) {
    if (cancel_now) cancel = true;
  });
  auto timing = FastTiming();
  timing.cycle_ms = timing.tree_poll_ms = 200;  // one poll is long enough to tell
  SetInstallerWaitTiming(timing);
  if (c.in_tree_wait) {
    Script("setup.exe", "start child.exe\nexit 0\n");
    Script("child.exe", "window w 640 480\nsleep 60000\n");
  } else {
    Script("setup.exe", "window w 640 480\nsleep 60000\n");
  }
  Clock::time_point stopped;
  std::thread stopper([&] {
    // Well past the launcher's 20 cycles when it exits at once.
    std::this_thread::sleep_for(c.in_tree_wait ? 5000ms : 700ms);
    stopped = Clock::now();
    if (c.stop) c.stop(); else cancel_now = true;
  });
  bool closed = true;
  int elapsed = 0;
  RunSetup(closed, elapsed);
  auto returned = Clock::now();
  stopper.join();
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(returned - stopped).count(), 450);
  if (*c.logged) {
    EXPECT_TRUE(Logged(c.logged)) << LogText();
  }
  if (!c.in_tree_wait) {
    EXPECT_EQ(closed, c.stop == nullptr);  // a cancel leaves it as it was
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, StopTest,
    ::testing::Values(
        StopCase{"cancel_main", false, nullptr, "WaitForProcess: Cancelled"},
        StopCase{"cancel_tree", true, nullptr, "WaitForChildProcessesEx PARAMS: Cancelled"},
        StopCase{"force_main", false, [] { InstallWait().ForceStopWaiting = true; },
                 "ForceStopWaiting"},
        StopCase{"force_tree", true, [] { InstallWait().ForceStopWaiting = true; },
                 "ForceStopWaiting"},
        // The event log itself stops when the program closes: no line to see.
        StopCase{"closing_main", false, [] { SetProgramClosing(true); }, ""},
        StopCase{"closing_tree", true, [] { SetProgramClosing(true); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptWaitTest, ReusedIdsNeitherAdoptNorHoldTheWait) {
  // A running parent whose recorded start differs from its real one stands
  // for a tracked id that a later process took over.
  Script("parent.exe", "start kid.exe\nsleep 60000\n");
  Script("kid.exe", "sleep 60000\n");
  auto parent = sim::LaunchProgram(*sim::CurrentMachine(), Package() / "parent.exe", {}, Package(),
                                   platform::CurrentProcessId());
  ASSERT_TRUE(parent);
  std::this_thread::sleep_for(300ms);
  InstallWait().ProcessStartTimes[parent->pid] = NowDateTime() - 1;
  ProcessWaitLists lists;
  lists.TrackedProcesses = {parent->pid};
  CollectChildren(lists, parent->pid);
  EXPECT_EQ(lists.TrackedProcesses.size(), 1u);
  EXPECT_TRUE(Logged("Wrong start time")) << LogText();
  uint32_t tick = 0;
  EXPECT_FALSE(IsThereAnyRunningProcess(lists.TrackedProcesses, tick));
}

TEST_F(ScriptWaitTest, ZeroHandleEndsTheWaitAtOnce) {
  bool closed = true;
  auto start = Clock::now();
  EXPECT_FALSE(WaitForProcess(platform::ProcessHandle(), 1234, true, "", {}, true, closed));
  EXPECT_FALSE(closed);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_TRUE(Logged("hProcess = 0"));
}

TEST_F(ScriptWaitTest, MissingPackageFileIsReported) {
  bool closed = false;
  int elapsed = 0;
  EXPECT_FALSE(InstallExeOrMsiDriver(Package() / "nothing.exe", {}, {}, closed, elapsed));
  EXPECT_TRUE(Logged("InstallExeOrMsiDriver: File not found: C:\\Drivers\\pkg\\nothing.exe"));
}

#endif  // !_WIN32

TEST(InstallerRulesTest, CompanionProcess) {
  struct Case {
    InstallerTarget device;
    const char* expected;
  };
  const Case cases[] = {
      {{"AMD", "Some device", ""}, "installmanagerapp.exe"},
      {{"ATI", "", ""}, "installmanagerapp.exe"},
      {{"Advanced", "AMD Radeon HD 7700 Series", ""}, "installmanagerapp.exe"},
      {{"", "", "Radeon Display"}, ""},  // " Radeon " needs a blank on each side
      {{"", "", "The Radeon driver"}, "installmanagerapp.exe"},
      {{"NVIDIA", "GeForce GTX 1060", ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CompanionProcessFor(c.device), c.expected) << c.device.name;
}

TEST(InstallerRulesTest, FolderTexts) {
  EXPECT_EQ(InstallerFolderText("C:\\Drivers\\Pkg"), "c:\\drivers\\pkg\\");
  EXPECT_EQ(InstallerFolderText("c:\\drivers\\pkg\\"), "c:\\drivers\\pkg\\");
  EXPECT_EQ(FolderOfPath("C:\\A\\setup.exe"), "C:\\A\\");
  EXPECT_EQ(FolderOfPath("setup.exe"), "");
  EXPECT_NE(std::string("c:\\drivers\\pkg2\\x.exe").rfind(InstallerFolderText("c:\\drivers\\pkg"), 0), 0u);
}

TEST(InstallerRulesTest, OverwriteSwitchFromReadme) {
  test::TempDir dir;
  struct Case {
    const char* setup;
    const char* readme_name;
    const char* readme;
    const char* expected;
  };
  const Case cases[] = {
      {"setup.exe", "readme.txt", "Run with -OVERWRITE to replace.", "-overall -overwrite"},
      {"setup.exe", "ReadMe.TXT", "-OVERWRITE", "-overall -overwrite"},
      {"setup.exe", "readme.txt", "run with -overwrite", ""},  // the switch is case-sensitive
      {"Autorun.exe", "readme.txt", "-OVERWRITE", ""},
      {"setup.exe", "", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path folder = dir.path() / std::to_string(n++);
    fs::create_directories(folder);
    if (*c.readme_name) std::ofstream(folder / c.readme_name) << c.readme;
    EXPECT_EQ(SetupParameters(folder / c.setup), c.expected) << c.readme_name << " " << c.readme;
  }
}

// The process tree of our own setup program: it starts its child and exits
// at once; the child is adopted and waited for. Runs natively on the
// simulated machine and under Wine on the Windows calls.
TEST_F(InstallerWaitTest, RealSetupProgramThatLeavesItsChildRunning) {
  const fs::path program = test::ProgramDir() / (platform::IsSimulated() ? "vx_test_setup" : "vx_test_setup.exe");
  ASSERT_TRUE(fs::exists(program)) << program;
  fs::path package;
#ifdef _WIN32
  package = logs_.path() / "package";
#else
  package = sim::CurrentMachine()->drive_c() / "Drivers" / "tree";
#endif
  fs::create_directories(package);
  fs::copy_file(program, package / "setup.exe");
  fs::copy_file(program, package / "child.exe");
  const std::string child = platform::Sys().WindowsPath(package / "child.exe");
  bool closed = false;
  auto start = Clock::now();
  ASSERT_TRUE(CreateProcessAndWait(package / "setup.exe", "launch \"" + child + "\" 1500", false, "",
                                   package, true, closed));
  EXPECT_TRUE(closed);
  EXPECT_GE(MsSince(start), 1500);
  EXPECT_TRUE(Logged("Found child.exe ")) << LogText();
  EXPECT_TRUE(Logged("All child processes stopped")) << LogText();
  EXPECT_FALSE(Logged("Wrong start time")) << LogText();
}

}  // namespace
}  // namespace vx
