// The helper channel with the real Tolmark64 on the simulated 64-bit PC:
// started from the program folder (a path with blanks), its record read
// back after it ended, and the driver it installed in the machine.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/text.h"
#include "common/logger.h"
#include "common/params.h"
#include "install/inf_install.h"
#include "install/install_wait_state.h"
#include "install/wait_timing.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGpuClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";
constexpr const char* kInf = "C:\\Pakete\\Grafik \xC3\xA4\\nv.inf";  // "Grafik ä"

class HelperChannelTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    InitParams("Vantrix", {}, {}, false);
    StartLog(machine_dir() / "log");
    InstallerWaitTiming fast;
    fast.cycle_ms = 20;
    SetInstallerWaitTiming(fast);
    // A forced finish left by an earlier test would end the wait for the
    // helper before it wrote its record.
    InstallWait().ForceStopWaiting = false;
    InstallWait().CancelScanning = false;
    // The helper runs inside an install: a forced stop left by an earlier
    // test would end its wait at once.
    BeginInstallWait({});
    program_ = platform::Sys().Folder(platform::KnownFolder::kProgram);
    fs::create_directories(program_);
    fs::create_symlink(VX_TOLMARK64_EXE, program_ / "Tolmark64.exe");
    const fs::path inf = platform::Sys().HostPath(kInf);
    fs::create_directories(inf.parent_path());
    std::ofstream(inf, std::ios::binary)
        << "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Display\r\n"
           "ClassGuid={4d36e968-e325-11ce-bfc1-08002be10318}\r\nProvider=%Prov%\r\n"
           "DriverVer=03/15/2024,31.0.15.5222\r\n"
           "[Manufacturer]\r\n%Prov%=Acme,NTamd64\r\n[Acme.NTamd64]\r\n"
           "\"Acme GTX\"=Gfx,PCI\\VEN_10DE&DEV_1C03\r\n[Gfx]\r\n[Strings]\r\nProv=Acme Graphics\r\n";
    BeginLogCapture();
  }
  void TearDown() override {
    EndLogCapture();
    StopLog();
    SetInstallerWaitTiming(kInstallerWaitTiming);
    MachineFixture::TearDown();
  }
  bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::string GpuVersion() {
    return platform::ReadRegString(platform::Reg(), platform::RegRoot::kLocalMachine, kGpuClassKey,
                                   "DriverVersion")
        .value_or("");
  }
  // Stops the chain after the first method, so only the helper runs.
  InfInstallCalls FirstMethodOnly() {
    InfInstallCalls calls = SystemInfInstallCalls();
    calls.windows64 = true;  // as the 32-bit program sees this 64-bit PC
    calls.any_device_updated = [] { return true; };
    return calls;
  }
  fs::path program_;
};

TEST_F(HelperChannelTest, TolmarkInstallsAndReportsThroughTheRecord) {
  ASSERT_NE(GpuVersion(), "31.0.15.5222");
  bool reboot = false;
  InstallInfDriver("PCI\\VEN_10DE&DEV_1C03", kInf, reboot, FirstMethodOnly());
  auto lines = EndLogCapture();
  BeginLogCapture();
  EXPECT_TRUE(Logged(lines, "UpdateDriverForPlugAndPlayDevices x64 message: "
                            "UpdateDriverForPlugAndPlayDevices success"));
  EXPECT_EQ(GpuVersion(), "31.0.15.5222") << "installed by the helper process";
}

TEST_F(HelperChannelTest, FailuresComeBackWithTheirCode) {
  bool reboot = false;
  InfInstallCalls calls = FirstMethodOnly();
  InstallInfDriver("PCI\\VEN_DEAD&DEV_BEEF", kInf, reboot, calls);
  auto lines = EndLogCapture();
  BeginLogCapture();
  EXPECT_TRUE(Logged(lines, "UpdateDriverForPlugAndPlayDevices x64 fail PARAMS: Tolmark64 error"));
  EXPECT_TRUE(Logged(lines, "UpdateDriverForPlugAndPlayDevices x64 message: "
                            "UpdateDriverForPlugAndPlayDevices fail"));

  // DiInstallDriver with a path the helper cannot find: the message keeps
  // the path's letters as single bytes (Latin-1 read back as UTF-8 here).
  calls.any_device_updated = [] { return false; };
  calls.file_exists = [](const std::string&) { return true; };
  calls.has_manufacturer = [](const std::string&) { return true; };
  InstallInfDriver("", "C:\\fehlt \xC3\xA4.inf", reboot, calls);
  lines = EndLogCapture();
  BeginLogCapture();
  EXPECT_TRUE(Logged(lines, "DiInstallDriver x64 message: File not exists: C:\\fehlt \xC3\xA4.inf"));
}

TEST_F(HelperChannelTest, MissingHelperLetsTheChainGoOn) {
  fs::remove(program_ / "Tolmark64.exe");
  bool reboot = false;
  InfInstallCalls calls = SystemInfInstallCalls();
  calls.windows64 = true;
  int checks = 0;
  calls.any_device_updated = [&] { return ++checks == 2; };  // DefaultInstall "changes" it
  InstallInfDriver("PCI\\VEN_10DE&DEV_1C03", kInf, reboot, calls);
  auto lines = EndLogCapture();
  BeginLogCapture();
  EXPECT_TRUE(Logged(lines, std::string("UpdateDriverForPlugAndPlayDevices x64 fail PARAMS: ") + kInf));
  EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace vx

#endif  // _WIN32
