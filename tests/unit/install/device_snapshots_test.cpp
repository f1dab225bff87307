// Device snapshots on the sample PCs: a real scan writes the ".pre" records,
// the devices are collected from them, the machine is changed the way an
// install changes it, and the comparison must see exactly that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "base/text.h"
#include "common/archive.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "dbgen/dbgen_lib.h"
#include "engine/core_devices.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "install/device_snapshots.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "support/test_machine.h"
#ifndef _WIN32
#include "platform/sim/driver_store.h"
#include "platform/sim/machine.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

// The sample PCs are simulated machines; the Windows build runs the record
// tests below only.
#ifndef _WIN32
bool Logged(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The sample database new machines ship, written once per architecture.
const fs::path& SampleDatabase(int arch) {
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

class SnapshotTest : public test::MachineFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  const char* Sample() const override { return GetParam(); }

  void SetUp() override {
    test::MachineFixture::SetUp();
    InitParams(kProductFolderName, {}, {}, false);
    base_ = Params().base_dir;
    fs::create_directories(base_);
    SetSnapshotRetryDelay(std::chrono::milliseconds(1));
    const bool x64 = platform::Sys().IsWindows64();
    fs::copy_file(SampleDatabase(x64 ? 64 : 32), base_ / DatabaseFileName(x64));
    ASSERT_TRUE(GenerateDevicesList());
    ScanRequest request;
    request.diagnostic_archive = false;
    ASSERT_EQ(GenerateDriverResult(request, {}), kScanFinished);
    IniFile scan(base_ / "Scan.ini");
    for (const auto& s : scan.ReadSections()) {
      const std::string p = scan.ReadString(s, "PackageName");
      if (!p.empty() && std::find(packages_.begin(), packages_.end(), p) == packages_.end())
        packages_.push_back(p);
    }
    ASSERT_FALSE(packages_.empty()) << "the sample database offers nothing for " << Sample();
  }
  void TearDown() override {
    SetSnapshotRetryDelay(std::chrono::milliseconds(1000));
    test::MachineFixture::TearDown();
  }

  std::string ClassKeyPath(const TDevice& d) {
    return "SYSTEM\\CurrentControlSet\\Control\\Class\\" + d.DriverKey;
  }

  fs::path base_;
  std::vector<std::string> packages_;
};

// Before anything is installed every device reads as it did at the scan,
// whatever decimal separator the user's locale writes dates with.
TEST_P(SnapshotTest, NoChangeWithoutAnInstall) {
  for (const auto& package : packages_) {
    SCOPED_TRACE(package);
    CollectResult c = CollectDevices(package);
    ASSERT_FALSE(c.devices.empty());
    EXPECT_FALSE(c.any_changed);
    EXPECT_FALSE(IsAnyDeviceUpdated(c.devices));
    for (const auto& d : c.devices) {
      EXPECT_TRUE(d->Found) << d->EnumKey;
      EXPECT_EQ(d->DetectedUpdate, "") << d->Name;
      EXPECT_EQ(d->DateHashInitial, d->DateHashCurrent);
      EXPECT_FALSE(d->BeforeLines.empty());
      EXPECT_EQ(d->Dump("before").front(), "[" + d->DeviceIniSection + "-before]");
    }
  }
}

// The machine changed the way installs change it; each change is seen by
// its own word, and only on the device it touched.
TEST_P(SnapshotTest, ChangesAreDetectedByTheirWords) {
  CollectResult c = CollectDevices(packages_.front());
  ASSERT_FALSE(c.devices.empty());
  TDevice& d = *c.devices.front();
  ASSERT_FALSE(d.DriverKey.empty());
  const std::string key = ClassKeyPath(d);

  // Another process writes the class key: the next snapshot sees it.
  ASSERT_EQ(test::RunChild("reg-set \"" + sim::CurrentMachine()->dir().string() + "\" \"" + key +
                           "\" ProviderName \"Someone Else\""),
            0);
  ASSERT_TRUE(IsAnyDeviceUpdated(c.devices));
  EXPECT_NE(d.DetectedUpdate.find("Provider "), std::string::npos) << d.DetectedUpdate;
  EXPECT_TRUE(d.IsInstalled);
  for (size_t i = 1; i < c.devices.size(); ++i) EXPECT_EQ(c.devices[i]->DetectedUpdate, "");

  // The words accumulate over repeated checks.
  const std::string once = d.DetectedUpdate;
  ASSERT_TRUE(IsAnyDeviceUpdated(c.devices));
  EXPECT_EQ(d.DetectedUpdate, once + once);
}

TEST_P(SnapshotTest, MissingReadingsKeepTheirValuesFromBefore) {
  CollectResult c = CollectDevices(packages_.front());
  ASSERT_FALSE(c.devices.empty());
  TDevice& d = *c.devices.front();
  const std::string key = ClassKeyPath(d);
  for (const char* value : {"DriverVersion", "InfPath", "InfSection"})
    platform::DeleteRegValue(platform::Reg(), RegRoot::kLocalMachine, key, value);
  BeginLogCapture();
  const bool changed = IsAnyDeviceUpdated(c.devices);
  const auto log = EndLogCapture();
  // Without its INF the driver node names the device's manufacturer
  // instead of the INF's, a real difference; the missing readings are none.
  (void)changed;
  for (const char* word : {"Version ", "InfPath ", "InfSection ", "Files "})
    EXPECT_EQ(d.DetectedUpdate.find(word), std::string::npos) << word << " in " << d.DetectedUpdate;
  if (!d.DrvDriverVersion.empty()) {
    EXPECT_TRUE(Logged(log, "new DrvDriverVersion empty")) << d.Name;
  }
  EXPECT_EQ(d.InfPathCurrent, d.InfPathInitial);
  EXPECT_EQ(d.InfSectionCurrent, d.InfSectionInitial);
}

TEST_P(SnapshotTest, FilesChangedOnlyByTheirContent) {
  CollectResult c = CollectDevices(packages_.front());
  ASSERT_FALSE(c.devices.empty());
  TDevice& d = *c.devices.front();
  ASSERT_FALSE(d.FilesBefore.empty());
  // The last file line is the INF itself: "path hash".
  const std::string line = d.FilesBefore[d.FilesBefore.size() - 2];
  const std::string path = line.substr(0, line.rfind(' '));
  std::ofstream(platform::Sys().HostPath(path), std::ios::app) << "; touched\r\n";
  ASSERT_TRUE(IsAnyDeviceUpdated(c.devices));
  EXPECT_EQ(d.DetectedUpdate, "Files ");
}

TEST_P(SnapshotTest, DeviceGoneIsComparedThroughItsClassKey) {
  CollectResult c = CollectDevices(packages_.front());
  ASSERT_FALSE(c.devices.empty());
  TDevice& d = *c.devices.front();
  ASSERT_EQ(sim::RemoveDevice(d.EnumKey, true), 0u);
  BeginLogCapture();
  EXPECT_FALSE(IsAnyDeviceUpdated(c.devices)) << d.DetectedUpdate;
  const auto log = EndLogCapture();
  EXPECT_FALSE(d.Found);
  EXPECT_TRUE(Logged(log, "FindDevice fail"));
  ASSERT_EQ(platform::WriteRegString(platform::Reg(), RegRoot::kLocalMachine, ClassKeyPath(d),
                                     "DriverVersion", "99.1.2.3"),
            0u);
  ASSERT_TRUE(IsAnyDeviceUpdated(c.devices));
  EXPECT_EQ(d.DetectedUpdate, "Version ");

  // Without a class key name there is nothing to read: logged, no change.
  d.DriverKey.clear();
  d.DetectedUpdate.clear();
  BeginLogCapture();
  IsAnyDeviceUpdated(c.devices);
  EXPECT_TRUE(Logged(EndLogCapture(), "DriverKey empty"));
}

TEST_P(SnapshotTest, InstallingTheOfferedDriverIsDetected) {
  CollectResult c = CollectDevices(packages_.front());
  ASSERT_FALSE(c.devices.empty());
  TDevice& d = *c.devices.front();
  sim::DriverValues v;
  v.date = "6/30/2031";
  v.version = "99.0.0.1";
  v.inf_path = "oem90.inf";
  v.section = "New_Section";
  ASSERT_EQ(sim::SetDriverValues(d.EnumKey, v), 0u);
  ASSERT_TRUE(IsAnyDeviceUpdated(c.devices));
  for (const char* word : {"Date ", "Version ", "Install ", "InfPath ", "InfSection "})
    EXPECT_NE(d.DetectedUpdate.find(word), std::string::npos) << word << " in " << d.DetectedUpdate;
  const auto& dump = d.Dump("after");
  EXPECT_NE(std::find(dump.begin(), dump.end(), "IsInstalled=1"), dump.end());
}

TEST_P(SnapshotTest, NoDeviceSetMeansNoChange) {
  CollectResult c = CollectDevices(packages_.front());
  ASSERT_EQ(platform::Reg().DeleteTree(RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Enum"), 0u);
  EXPECT_FALSE(GetCurrentSnapshot(c.devices, true, true));
  EXPECT_FALSE(IsAnyDeviceUpdated(c.devices));
}
// Every offered sample package, run the way its kind is run, changes the
// devices it is for and no others; the do-nothing package changes none,
// and the one that waits for a restart changes its device only then.
class SamplePackageTest : public SnapshotTest {};

int RunScript(const fs::path& script) {
  const std::string cmd = "VANTRIX_MACHINE='" + sim::CurrentMachine()->dir().string() +
                          "' VANTRIX_VXSIM='" VX_VXSIM_EXE "' sh '" + script.string() + "' >/dev/null";
  return std::system(cmd.c_str());
}

TEST_P(SamplePackageTest, ChangesExactlyItsDevices) {
  dbgen::DbOptions options;
  options.size = dbgen::DbSize::kSample;
  options.arch = platform::Sys().IsWindows64() ? 64 : 32;
  const auto packages = dbgen::SamplePackages(options);
  IniFile scan(base_ / "Scan.ini");
  std::vector<std::pair<const dbgen::SamplePackage*, CollectResult>> offered;
  for (const auto& name : packages_) {
    std::string file;
    for (const auto& s : scan.ReadSections())
      if (scan.ReadString(s, "PackageName") == name) file = scan.ReadString(s, "FName");
    auto it = std::find_if(packages.begin(), packages.end(),
                           [&](const dbgen::SamplePackage& p) { return p.file_name == file; });
    if (it == packages.end()) continue;  // a generated offer: no package behind it
    offered.emplace_back(&*it, CollectDevices(name));
    ASSERT_FALSE(offered.back().second.any_changed) << name;
  }
  ASSERT_FALSE(offered.empty());
  for (size_t k = 0; k < offered.size(); ++k) {
    const dbgen::SamplePackage& p = *offered[k].first;
    SCOPED_TRACE(p.file_name);
    // Downloaded and unpacked as the install does it.
    const fs::path archive = base_ / U8Path(p.file_name);
    std::ofstream(archive, std::ios::binary) << dbgen::PackageArchive(p.file_name, p.files);
    const fs::path dir = base_ / ("unpacked-" + std::to_string(k));
    ASSERT_TRUE(UnZipFile(archive, dir));
    fs::path inf, installer;
    for (const auto& f : p.files) {
      const fs::path path = dir / U8Path(f.path);
      ASSERT_TRUE(fs::is_regular_file(path)) << f.path;
      if (f.executable) installer = path;
      if (path.extension() == ".inf") inf = path;
    }
    TDeviceList& devices = offered[k].second.devices;
    if (p.kind == dbgen::PackageKind::kInf) {
      auto r = sim::InstallInfForHardwareId(devices.front()->HardwareIDRaw, inf.string());
      ASSERT_TRUE(r) << std::hex << r.error();
    } else {
      ASSERT_EQ(RunScript(installer), 0);
    }
    if (p.kind == dbgen::PackageKind::kAfterRestart) {
      EXPECT_FALSE(IsAnyDeviceUpdated(devices));
      EXPECT_TRUE(devices.front()->NeedRestart);
      ASSERT_TRUE(sim::Reboot(*sim::CurrentMachine()));
    }
    EXPECT_EQ(IsAnyDeviceUpdated(devices), p.kind != dbgen::PackageKind::kNothing);
    for (size_t j = k + 1; j < offered.size(); ++j)
      EXPECT_FALSE(IsAnyDeviceUpdated(offered[j].second.devices)) << offered[j].first->file_name;
  }
}

INSTANTIATE_TEST_SUITE_P(SamplePcs, SamplePackageTest,
                         ::testing::Values("desktop-win10-x64", "laptop-win7-x86", "desktop-winxp-x86"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
INSTANTIATE_TEST_SUITE_P(SamplePcs, SnapshotTest,
                         ::testing::Values("desktop-win10-x64", "laptop-win7-x86"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
#endif  // _WIN32

// The one form of date and version readings.
TEST(SnapshotReadings, OneFormForBothSides) {
  struct Case {
    const char* in;
    const char* date;
  };
  const Case dates[] = {{"", ""},         {"0", ""},           {"0,0", ""},
                        {"44000,5", "44000.5"}, {"44000.5", "44000.5"}, {" 44000 ", "44000"},
                        {"n/a", "n/a"}};
  for (const auto& c : dates) EXPECT_EQ(DateReadingText(c.in), c.date) << c.in;
  EXPECT_EQ(VersionReadingText("10.0.19041.1"), "10.0.19041.1");
  EXPECT_EQ(VersionReadingText(""), "");
  EXPECT_EQ(VersionReadingText("0.0.0.0"), "");
  EXPECT_EQ(VersionReadingText("1,02"), VersionReadingText("1.2"));
}

// Records built by hand: the edge cases of the record itself.
TEST(SnapshotRecord, ExtractIsBoundedByTheSectionsPresent) {
  IniFile pre;
  pre.LoadFromText(
      "[Dev1]\r\nDeviceDescRaw=Pad\r\nCount=2000000000\r\nRegDriverDate=0\r\nDrvDriverDate=44000,5\r\n"
      "DevDriverDate=0\r\nRegDriverVersion=1.0\r\nDrvDriverVersion=\r\nDevDriverVersion=\r\n"
      "DevInstallDateRaw=43000,25\r\n\r\n[Dev1-drv-0]\r\nVersion=2.0\r\n\r\n");
  TDevice d;
  d.DeviceIniSection = "Dev1";
  ExtractSnapshot(pre, d);
  EXPECT_EQ(d.Name, "Pad");
  EXPECT_EQ(d.CandidateLines, (std::vector<std::string>{"[Dev1-drv-0]", "Version=2.0", ""}));
  EXPECT_EQ(d.DateHashInitial, "44000.5|");
  EXPECT_EQ(d.VersionHashInitial, "1.0");  // neither Drv nor Dev: the registry reading
  EXPECT_DOUBLE_EQ(d.InstallInitial, 43000.25);
}

}  // namespace
}  // namespace vx
