// The install pipeline on the sample PCs: a real scan writes the ".pre"
// records, the sample packages are "downloaded" into the download folder
// and installed end to end; the outcome, the status file, the registry
// record and the report must all agree with what the package really did.
#include "install/install_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "base/text.h"
#include "common/closing.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/settings.h"
#include "dbgen/dbgen_lib.h"
#include "engine/core_devices.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "engine/main_thread.h"
#include "engine/package_status.h"
#include "install/core.h"
#include "install/device_snapshots.h"
#include "install/install_report.h"
#include "install/install_wait_state.h"
#include "install/wait_timing.h"
#include "platform/platform.h"
#include "support/test_machine.h"
#ifndef _WIN32
#include "platform/sim/device_changes.h"
#include "platform/sim/machine.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

#ifndef _WIN32
const fs::path& PipelineDatabase(int arch) {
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

struct Offered {
  std::string package;  // local name in the download folder
  const dbgen::SamplePackage* sample = nullptr;
};

// What one install showed through its callback.
struct Seen {
  std::vector<int> stages;
  int cancel_at = -1;  // the stage whose callback cancels
  bool manual_answer = false;
  std::function<void(int)> on_stage;
  InstallStageCallback Callback() {
    return [this](int stage, bool& answer, uint64_t, uint64_t) {
      stages.push_back(stage);
      if (on_stage) on_stage(stage);
      if (stage == 8) answer = manual_answer;
      else if (stage == cancel_at) answer = true;
    };
  }
  int Last() const { return stages.empty() ? -1 : stages.back(); }
  bool Saw(int stage) const { return std::count(stages.begin(), stages.end(), stage) > 0; }
};

class PipelineTest : public test::MachineFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  const char* Sample() const override { return GetParam(); }

  void SetUp() override {
    test::MachineFixture::SetUp();
    setenv("VANTRIX_VXSIM", VX_VXSIM_EXE, 1);
    InitParams(kProductFolderName, {}, {}, false);
    base_ = Params().base_dir;
    fs::create_directories(base_);
    fs::create_directories(Params().download_dir);
    SetSnapshotRetryDelay(std::chrono::milliseconds(1));
    SetInstallCheckPause(std::chrono::milliseconds(1));
    InstallerWaitTiming t;
    t.cycle_ms = 20;
    t.max_cycles = 100;
    t.window_check_after_cycle = 5;
    t.no_window_cycles = 5;
    t.tree_poll_ms = 20;
    t.tree_quiet_ms = 100;
    t.no_visible_ms = 300;
    t.tree_limit_ms = 2000;
    SetInstallerWaitTiming(t);
    SetProgramClosing(false);
    const bool x64 = platform::Sys().IsWindows64();
    fs::copy_file(PipelineDatabase(x64 ? 64 : 32), base_ / DatabaseFileName(x64));
    ASSERT_TRUE(GenerateDevicesList());
    ScanRequest request;
    request.diagnostic_archive = false;
    ASSERT_EQ(GenerateDriverResult(request, {}), kScanFinished);

    dbgen::DbOptions options;
    options.size = dbgen::DbSize::kSample;
    options.arch = x64 ? 64 : 32;
    samples_ = dbgen::SamplePackages(options);
    IniFile scan(base_ / "Scan.ini");
    for (const auto& s : scan.ReadSections()) {
      const std::string name = scan.ReadString(s, "PackageName");
      const std::string file = scan.ReadString(s, "FName");
      if (name.empty()) continue;
      if (std::any_of(offered_.begin(), offered_.end(),
                      [&](const Offered& o) { return o.package == name; }))
        continue;
      auto it = std::find_if(samples_.begin(), samples_.end(),
                             [&](const dbgen::SamplePackage& p) { return p.file_name == file; });
      if (it == samples_.end()) continue;  // a generated offer: no package behind it
      offered_.push_back({name, &*it});
    }
    ASSERT_FALSE(offered_.empty()) << "no sample package offered on " << Sample();
  }
  void TearDown() override {
    ReleaseInstallers();
    EXPECT_TRUE(WaitForInstallStatUploads(std::chrono::seconds(20)));
    SetInstallerWaitTiming(kInstallerWaitTiming);
    SetSnapshotRetryDelay(std::chrono::milliseconds(1000));
    SetInstallCheckPause(std::chrono::milliseconds(500));
    StopLog();
    test::MachineFixture::TearDown();
  }

  void Download(const Offered& o) {
    std::ofstream(Params().download_dir / U8Path(o.package), std::ios::binary)
        << dbgen::PackageArchive(o.sample->file_name, o.sample->files);
  }
  // The package with its installer replaced by one that opens a window and
  // does not end until a file named "release" appears beside it (or 60 s
  // pass). Returns the folder the package unpacks to.
  fs::path DownloadHanging(const Offered& o) {
    std::vector<dbgen::PackageFile> files = o.sample->files;
    for (auto& f : files)
      if (f.executable)
        f.bytes = "#!vxsim\nwindow main 640 480 \"Driver Setup\"\nwait-file release 60000\n";
    std::ofstream(Params().download_dir / U8Path(o.package), std::ios::binary)
        << dbgen::PackageArchive(o.sample->file_name, files);
    const fs::path folder = Params().download_dir / U8Path(o.package).stem();
    for (const auto& f : files)
      if (f.executable) release_.push_back((folder / U8Path(f.path)).parent_path() / "release");
    return folder;
  }
  // Lets every hanging installer of the test end.
  void ReleaseInstallers() {
    for (const auto& r : release_) {
      std::error_code ec;
      if (fs::is_directory(r.parent_path(), ec)) std::ofstream(r) << "";
    }
    release_.clear();
  }
  const Offered* OfKind(dbgen::PackageKind kind) const {
    for (const auto& o : offered_)
      if (o.sample->kind == kind) return &o;
    return nullptr;
  }
  PackageStatus Status(const std::string& package) {
    return ReadPackageStatus(PackageStatusPath(base_, package), 0);
  }
  // The per-device record of the package's first device.
  std::string Record(const std::string& package, const char* value) {
    CollectResult c = CollectDevices(package);
    if (c.devices.empty()) return "?";
    return RegReadString(RegRoot::kLocalMachine,
                         std::string(kDriverSettingsKey) + c.devices.front()->EnumKey, value);
  }
  bool Exists(const std::string& file) { return fs::exists(base_ / U8Path(file)); }

  fs::path base_;
  std::vector<fs::path> release_;
  std::vector<dbgen::SamplePackage> samples_;
  std::vector<Offered> offered_;
};

// Every kind of sample package ends in the outcome it earns, and every
// record says the same. Nothing is judged installed that did not change.
TEST_P(PipelineTest, OutcomeMatrix) {
  for (const auto& o : offered_) {
    SCOPED_TRACE(o.package);
    Download(o);
    Seen seen;
    const bool ok = InstallDriverLL(o.package, seen.Callback());
    const auto kind = o.sample->kind;
    const PackageStatus status = Status(o.package);
    ASSERT_TRUE(status.file_found);
    ASSERT_TRUE(Exists(o.package + ".dul"));
    if (::testing::Test::HasFailure() || getenv("VX_SHOW_DUL")) {
      std::ifstream dul(base_ / U8Path(o.package + ".dul"));
      std::string l;
      bool logs = false;
      while (std::getline(dul, l)) {
        if (l.rfind("[Logs]", 0) == 0) logs = true;
        if (logs) std::printf("%s\n", l.c_str());
      }
    }
    EXPECT_FALSE(fs::exists(Params().download_dir / U8Path(o.package).stem()))
        << "extraction folder left";
    switch (kind) {
      case dbgen::PackageKind::kInf:
      case dbgen::PackageKind::kScript:
      case dbgen::PackageKind::kMsi:
        EXPECT_TRUE(ok);
        EXPECT_EQ(status.status, "Installed");
        EXPECT_FALSE(status.check_after_restart);
        EXPECT_TRUE(seen.Last() == 6 || seen.Last() == 7) << seen.Last();
        EXPECT_EQ(Record(o.package, "InstalledStatus"), "1");
        break;
      case dbgen::PackageKind::kAfterRestart:
        EXPECT_FALSE(ok);
        EXPECT_EQ(status.status, "Pending");
        EXPECT_TRUE(status.check_after_restart);
        EXPECT_TRUE(Exists(o.package + ".restart"));
        EXPECT_EQ(seen.Last(), 9);
        EXPECT_EQ(Record(o.package, "InstalledStatus"), "0");
        break;
      case dbgen::PackageKind::kNothing:
        EXPECT_FALSE(ok);
        EXPECT_EQ(status.status, "Pending");
        EXPECT_FALSE(status.check_after_restart);
        EXPECT_TRUE(seen.Saw(8));
        EXPECT_EQ(seen.Last(), 10);
        EXPECT_EQ(Record(o.package, "InstalledStatus"), "0");
        break;
    }
    EXPECT_TRUE(seen.Saw(4));
    EXPECT_TRUE(seen.Saw(5));
  }
  // Before the restart the pending ones stay pending.
  BeginLogCapture();
  EXPECT_FALSE(CheckInstallationAfterReboot());
  const auto before = EndLogCapture();
  for (const auto& o : offered_)
    if (o.sample->kind == dbgen::PackageKind::kAfterRestart) {
      EXPECT_TRUE(Status(o.package).check_after_restart);
      EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](const std::string& l) {
        return l.find("Start before reboot") != std::string::npos;
      }));
    }
  // The restart carries out what waited for it and removes the markers;
  // the next start settles every pending package.
  ASSERT_TRUE(sim::Reboot(*sim::CurrentMachine()));
  CheckInstallationAfterReboot();
  for (const auto& o : offered_) {
    SCOPED_TRACE(o.package);
    EXPECT_FALSE(Exists(o.package + ".restart"));
    const PackageStatus status = Status(o.package);
    EXPECT_FALSE(status.check_after_restart);
    const bool changed = o.sample->kind != dbgen::PackageKind::kNothing;
    EXPECT_EQ(status.status, changed ? "Installed" : "Pending");
    if (o.sample->kind == dbgen::PackageKind::kAfterRestart) {
      EXPECT_EQ(Record(o.package, "InstalledStatus"), "1");
      IniFile dul(base_ / U8Path(o.package + ".dul"));
      dul.LoadFromFile(dul.FileName());
      EXPECT_EQ(dul.ReadString("Settings", "DetectedAfterRestart", ""), "1");
    }
  }
}

// A cancel at each stage: "Install cancelled", stage 11, never "Installed".
// Cancelled while the devices are checked, the installers did run, so the
// package waits for the restart to be judged.
TEST_P(PipelineTest, CancelAtEachStage) {
  const Offered* o = OfKind(dbgen::PackageKind::kInf);
  if (!o) GTEST_SKIP() << "no INF sample package offered on " << Sample();
  struct Case {
    int stage;
    bool status_written;
  };
  for (const Case c : {Case{3, false}, Case{4, false}, Case{5, true}}) {
    SCOPED_TRACE(c.stage);
    fs::remove(PackageStatusPath(base_, o->package));
    Download(*o);
    Seen seen;
    seen.cancel_at = c.stage;
    BeginLogCapture();
    EXPECT_FALSE(InstallDriverLL(o->package, seen.Callback()));
    const auto log = EndLogCapture();
    EXPECT_EQ(seen.Last(), 11);
    const PackageStatus status = Status(o->package);
    EXPECT_EQ(status.file_found, c.status_written);
    if (c.status_written) {
      EXPECT_EQ(status.status, "Pending");
      EXPECT_TRUE(status.check_after_restart);
    }
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
      return l.find("Install cancelled") != std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(Params().download_dir / U8Path(o->package).stem()));
  }
}

// Early ends count as cancelled and write no status: a package not
// downloaded, and a name that would leave the download folder.
TEST_P(PipelineTest, MissingOrUnsafePackageIsCancelled) {
  for (const std::string& name : {offered_.front().package, std::string("..\\evil.zip"),
                                 std::string("../evil.zip")}) {
    SCOPED_TRACE(name);
    Seen seen;
    EXPECT_FALSE(InstallDriverLL(name, seen.Callback()));
    EXPECT_EQ(seen.Last(), 11);
    EXPECT_FALSE(Status(name).file_found && Status(name).status == "Installed");
  }
}

// The device leaves while its package installs: judged after the restart.
TEST_P(PipelineTest, DeviceRemovedDuringInstall) {
  const Offered* o = OfKind(dbgen::PackageKind::kNothing);
  if (!o) GTEST_SKIP() << "no do-nothing sample package offered on " << Sample();
  Download(*o);
  CollectResult c = CollectDevices(o->package);
  ASSERT_FALSE(c.devices.empty());
  const std::string device = c.devices.front()->EnumKey;
  Seen seen;
  seen.on_stage = [&](int stage) {
    if (stage == 4) sim::RemoveDevice(device, true);
  };
  EXPECT_FALSE(InstallDriverLL(o->package, seen.Callback()));
  EXPECT_EQ(seen.Last(), 9);
  EXPECT_FALSE(seen.Saw(8));
  const PackageStatus status = Status(o->package);
  EXPECT_EQ(status.status, "Pending");
  EXPECT_TRUE(status.check_after_restart);
  EXPECT_TRUE(Exists(o->package + ".restart"));
}

// The user says the driver was installed by hand: true, but the status
// stays "Pending" and the closing stage is the failure's.
TEST_P(PipelineTest, ManualSuccessAnswer) {
  const Offered* o = OfKind(dbgen::PackageKind::kNothing);
  if (!o) GTEST_SKIP() << "no do-nothing sample package offered on " << Sample();
  Download(*o);
  Seen seen;
  seen.manual_answer = true;
  EXPECT_TRUE(InstallDriverLL(o->package, seen.Callback()));
  EXPECT_EQ(seen.Last(), 10);
  EXPECT_EQ(Status(o->package).status, "Pending");
}

// An installer that never ends: the bounded waits give up on it, the
// device did not change, so nothing is judged installed; its files stay
// while it runs and the report is not sent as final.
TEST_P(PipelineTest, HangingInstallerIsGivenUpOn) {
  const Offered* o = OfKind(dbgen::PackageKind::kNothing);
  if (!o) GTEST_SKIP() << "no do-nothing sample package offered on " << Sample();
  const fs::path folder = DownloadHanging(*o);
  Seen seen;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(InstallDriverLL(o->package, seen.Callback()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(seen.Last(), 10);
  const PackageStatus status = Status(o->package);
  EXPECT_EQ(status.status, "Pending");
  EXPECT_EQ(Record(o->package, "InstalledStatus"), "0");
  EXPECT_TRUE(fs::is_directory(folder)) << "extraction folder removed under a running installer";
  IniFile dul(base_ / U8Path(o->package + ".dul"));
  EXPECT_EQ(dul.ReadString("Settings", "AllowUpload", ""), "0");
  EXPECT_EQ(dul.ReadString("Settings", "AllowUploadNow", ""), "0");
  EXPECT_TRUE(dul.SectionExists("Processes"));
  // The next install of the package clears what the hanging one left. Its
  // installer ends at once but shows no window: on a loaded machine the
  // short window rules could give up on it before it ends, and a running
  // installer keeps its folder.
  ReleaseInstallers();
  InstallerWaitTiming roomy = WaitTiming();
  roomy.no_window_cycles = 250;
  roomy.max_cycles = 500;
  SetInstallerWaitTiming(roomy);
  Download(*o);
  Seen again;
  InstallDriverLL(o->package, again.Callback());
  EXPECT_FALSE(fs::exists(folder));
}

// A forced finish while the installer runs (the window closing mid-install):
// the install thread ends at once, sends no closing stage, decides nothing
// as installed and leaves a report that is not sent now.
TEST_P(PipelineTest, ForcedFinishWhileTheInstallerRuns) {
  const Offered* o = OfKind(dbgen::PackageKind::kNothing);
  if (!o) GTEST_SKIP() << "no do-nothing sample package offered on " << Sample();
  DownloadHanging(*o);
  // Waits long enough that only the forced finish can end it in time.
  InstallerWaitTiming t = kInstallerWaitTiming;
  t.cycle_ms = 50;
  SetInstallerWaitTiming(t);
  ResetCoreState();
  PumpedMainThread main;
  Seen seen;
  ASSERT_TRUE(InstallDriver(o->package, seen.Callback(), main));
  ASSERT_TRUE(main.PumpUntil([&] { return seen.Saw(4); }, std::chrono::seconds(30)));
  main.PumpFor(std::chrono::milliseconds(300));  // the installer is up
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ForceFinishInstall());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(IsInstallInProgress());
  for (const int closing : {6, 7, 9, 10, 11}) EXPECT_FALSE(seen.Saw(closing)) << closing;
  const PackageStatus status = Status(o->package);
  EXPECT_NE(status.status, "Installed");
  EXPECT_EQ(Record(o->package, "InstalledStatus"), "0");
  IniFile dul(base_ / U8Path(o->package + ".dul"));
  EXPECT_EQ(dul.ReadString("Settings", "AllowUploadNow", ""), "0");
  InstallWait().ForceStopWaiting = false;
}

INSTANTIATE_TEST_SUITE_P(SamplePcs, PipelineTest,
                         ::testing::Values("desktop-win10-x64", "laptop-win7-x86"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
#endif  // _WIN32

}  // namespace
}  // namespace vx
