// Driver installation on the simulated machine: INF model choice, file
// copies, the class key, staging, the error codes of the newdev and advpack
// calls, fault switches, restarts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/text.h"
#include "platform/devices.h"
#include "platform/driver_install.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/sim/driver_store.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_devices.h"
#include "support/test_machine.h"

namespace vx::sim {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

// Instance path of the sample machine's display device; kGpuId and kGpuShortId are prefixes of it.
// SelectDevices, SetDriverValues and the Control helper address the device by this full path.
constexpr const char* kGpu = "PCI\\VEN_10DE&DEV_1C03&SUBSYS_37311462&REV_A1\\4&1d5c7e1a&0&0019";
constexpr const char* kGpuId = "PCI\\VEN_10DE&DEV_1C03&SUBSYS_37311462&REV_A1";
constexpr const char* kGpuShortId = "PCI\\VEN_10DE&DEV_1C03";  // a compatible id of it
// Driver key of that device: subkey 0000 under the class GUID that Package writes as ClassGuid, so
// installs through kModels land here and ClassValue reads from it.
constexpr const char* kGpuClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";

// --- Model choice: no machine needed ------------------------------------------

InfText Inf(std::string_view text) {
  // A parse failure is only recorded, not fatal, so the caller still gets an object and the case
  // loop goes on to report its own mismatch.
  InfText inf;
  EXPECT_TRUE(inf.Parse(text));
  return inf;
}

TEST(ChooseModel, DecorationsRanksAndTokens) {
  // Ids in the order instance path, hardware ids, compatible ids; the first hardware id is the
  // more specific one, which the "more specific hardware id" case relies on.
  const DeviceIds device{"X\\1\\2", {"PCI\\VEN_1&DEV_2&SUBSYS_3", "PCI\\VEN_1&DEV_2"},
                         {"PCI\\CC_0300"}};
  struct Case {
    const char* name;
    const char* models;  // [Manufacturer] and models sections
    bool is64;
    uint32_t major;
    // The install section named on the model line; actual, below, is the one ChooseModel settles
    // on after trying platform decorations, as the "decorated install section" case shows with
    // Inst and Inst.NTamd64.
    const char* section;  // expected install section ("" = no model)
    const char* actual;
  };
  const Case cases[] = {
      {"undecorated", "[Manufacturer]\nA=M\n[M]\nD=Plain,PCI\\VEN_1&DEV_2\n", true, 10, "Plain", "Plain"},
      {"amd64 over undecorated",
       "[Manufacturer]\nA=M,NTamd64\n[M]\nD=Plain,PCI\\VEN_1&DEV_2\n[M.NTamd64]\nD=Wide,PCI\\VEN_1&DEV_2\n",
       true, 10, "Wide", "Wide"},
      {"x86 on 32-bit",
       "[Manufacturer]\nA=M,NTamd64,NTx86\n[M.NTamd64]\nD=Wide,PCI\\VEN_1&DEV_2\n[M.NTx86]\nD=Narrow,PCI\\VEN_1&DEV_2\n",
       false, 6, "Narrow", "Narrow"},
      {"amd64 only, 32-bit machine", "[Manufacturer]\nA=M,NTamd64\n[M.NTamd64]\nD=Wide,PCI\\VEN_1&DEV_2\n",
       false, 10, "", ""},
      {"version decoration wins when the system is new enough",
       "[Manufacturer]\nA=M,NTamd64,NTamd64.10.0\n[M.NTamd64]\nD=Old,PCI\\VEN_1&DEV_2\n"
       "[M.NTamd64.10.0]\nD=New,PCI\\VEN_1&DEV_2\n",
       true, 10, "New", "New"},
      {"version decoration skipped on an older system",
       "[Manufacturer]\nA=M,NTamd64,NTamd64.10.0\n[M.NTamd64]\nD=Old,PCI\\VEN_1&DEV_2\n"
       "[M.NTamd64.10.0]\nD=New,PCI\\VEN_1&DEV_2\n",
       true, 6, "Old", "Old"},
      {"more specific hardware id wins over file order",
       "[Manufacturer]\nA=M\n[M]\nD=Generic,PCI\\VEN_1&DEV_2\nD=Exact,PCI\\VEN_1&DEV_2&SUBSYS_3\n", true, 10,
       "Exact", "Exact"},
      {"hardware id beats compatible id",
       "[Manufacturer]\nA=M\n[M]\nD=Compat,PCI\\CC_0300\nD=Hw,PCI\\VEN_9,PCI\\VEN_1&DEV_2\n", true, 10,
       "Hw", "Hw"},
      {"decorated install section",
       "[Manufacturer]\nA=M\n[M]\nD=Inst,PCI\\VEN_1&DEV_2\n[Inst.NTamd64]\nCopyFiles=C\n[Inst]\n", true,
       10, "Inst", "Inst.NTamd64"},
      {"string tokens", "[Manufacturer]\n%Mfg%=%Models%\n[Strings]\nMfg=Acme\nModels=M\nId=PCI\\VEN_1&DEV_2\n"
                        "[M]\n%Desc%=Tok,%Id%\n",
       true, 10, "Tok", "Tok"},
      {"no model for the device", "[Manufacturer]\nA=M\n[M]\nD=Other,PCI\\VEN_7\n", true, 10, "", ""},
  };
  for (const auto& c : cases) {
    // The install sections the models name exist (empty).
    const InfText inf = Inf(std::string("[Version]\nSignature=\"$Windows NT$\"\n") + c.models +
                            "\n[Plain]\n[Wide]\n[Narrow]\n[Old]\n[New]\n[Generic]\n[Exact]\n[Compat]\n"
                            "[Hw]\n[Tok]\n[Other]\n");
    // Bitness and major version come from the case; the last argument is 0 in every call here.
    auto m = ChooseModel(inf, device, c.is64, c.major, 0);
    // An empty expected section means no model may match, as with a 32-bit machine and only
    // NTamd64 models, or with ids the device does not have.
    if (!*c.section) {
      EXPECT_FALSE(m) << c.name;
      continue;
    }
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->section, c.section) << c.name;
    EXPECT_EQ(m->actual_section, c.actual) << c.name;
  }
  // Tokens in the manufacturer and model names are expanded through [Strings], and the quotes
  // around "Acme Display" are dropped in the description.
  const InfText tokens = Inf("[Version]\nSignature=\"$Windows NT$\"\n[Manufacturer]\n%Mfg%=M\n"
                             "[Strings]\nMfg=Acme\nDesc=\"Acme Display\"\n[M]\n%Desc%=S,PCI\\VEN_1&DEV_2\n[S]\n");
  auto m = ChooseModel(tokens, device, true, 10, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->manufacturer, "Acme");
  EXPECT_EQ(m->description, "Acme Display");
  EXPECT_EQ(m->matching_id, "PCI\\VEN_1&DEV_2");
  // The match came through PCI\VEN_1&DEV_2, the device's second hardware id, and the rank reported
  // for it is 1.
  EXPECT_EQ(m->rank, 1u);
}

// --- Installs on the sample PC -------------------------------------------------

class DriverStoreTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    // The fixture's SetUp must run first because it sets up the machine that CurrentMachine
    // returns; the package folder then sits inside that machine's directory.
    MachineFixture::SetUp();
    machine_ = CurrentMachine();
    ASSERT_NE(machine_, nullptr);
    package_ = machine_->dir() / "package";
    fs::create_directories(package_);
  }
  void TearDown() override {
    // Clears the 32-bit flag even when the WOW64 test stops at a failed assertion before its own
    // reset, so later tests do not run as a 32-bit process.
    SetProcessIs32Bit(false);
    MachineFixture::TearDown();
  }

  // Writes the package's INF (after a [Version] header) and files.
  fs::path Package(std::string_view body, const std::map<std::string, std::string>& files = {},
                   std::string_view name = "drv.inf") {
    const fs::path inf = package_ / U8Path(name);
    // Lines end in CR LF. DriverVer here is read back as DriverVersion 31.0.15.5222 and DriverDate
    // 3-15-2024. The Prov token is defined in a [Strings] section appended after the body, so a
    // body may add its own [Strings], as the source-disks case does.
    std::ofstream(inf, std::ios::binary | std::ios::trunc)
        << "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Display\r\n"
           "ClassGuid={4d36e968-e325-11ce-bfc1-08002be10318}\r\nProvider=%Prov%\r\n"
           "DriverVer=03/15/2024,31.0.15.5222\r\n"
        << body << "\r\n[Strings]\r\nProv=Acme Graphics\r\n";
    // Keys are paths relative to the package; parent folders are created so a file such as
    // disk1/x64/gfx.sys can be placed.
    for (const auto& [rel, content] : files) {
      fs::path p = package_ / U8Path(rel);
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
    }
    return inf;
  }

  std::string ClassValue(const char* name) {
    // A missing value reads as "", which differs from every expected text.
    return platform::ReadRegString(platform::Reg(), RegRoot::kLocalMachine, kGpuClassKey, name)
        .value_or("");
  }
  bool OnDrive(std::string_view windows_path) {
    // Maps the Windows path into the machine's host folder; the error_code overload makes a
    // missing folder read as false instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(machine_->HostPath(windows_path), ec);
  }
  uint32_t Control(const char* name) {
    // Reads the device's Control subkey under the enum key; a missing value gives 0xFFFFFFFF, so
    // it cannot pass for the 0 that a reboot leaves in ProblemCode.
    return platform::ReadRegDword(platform::Reg(), RegRoot::kLocalMachine,
                                  std::string(kEnumKey) + "\\" + kGpu + "\\Control", name)
        .value_or(0xFFFFFFFF);
  }

  Machine* machine_ = nullptr;
  fs::path package_;
};

// One manufacturer, decorated for NTamd64 only, with a model that matches the GPU through
// kGpuShortId's id and installs section Gfx; each test appends the Gfx section and its directives.
constexpr const char* kModels =
    "[Manufacturer]\r\n%Prov%=Acme,NTamd64\r\n[Acme.NTamd64]\r\n\"Acme GTX\"=Gfx,PCI\\VEN_10DE&DEV_1C03\r\n";

TEST_F(DriverStoreTest, CopiesFilesAndWritesTheClassKey) {
  struct Case {
    const char* name;
    std::string body;
    std::map<std::string, std::string> files;
    std::vector<const char*> expect_files;  // Windows paths
  };
  // Dirid 10 maps to C:\Windows, 11 to system32, 12 to system32\drivers and 13 to
  // DriverStore\FileRepository, with an optional sub-folder after the comma;
  // "acme64.dll,acme_src.dll" copies the source acme_src.dll under the name acme64.dll.
  const Case cases[] = {
      {"default destination (12)",
       std::string(kModels) + "[DestinationDirs]\r\nDefaultDestDir=12\r\n[Gfx]\r\nCopyFiles=Gfx.Copy\r\n"
                              "[Gfx.Copy]\r\ngfx.sys\r\n",
       {{"gfx.sys", "driver"}},
       {"C:\\Windows\\system32\\drivers\\gfx.sys"}},
      {"dirids 10, 11, 13 with sub-folders and a renamed copy",
       std::string(kModels) +
           "[DestinationDirs]\r\nWin.Copy=10,Acme\r\nSys.Copy=11\r\nStore.Copy=13,acme_pkg\r\n"
           "[Gfx]\r\nCopyFiles=Win.Copy,Sys.Copy\r\nCopyFiles=Store.Copy\r\n"
           "[Win.Copy]\r\nacme.ini\r\n[Sys.Copy]\r\nacme64.dll,acme_src.dll\r\n[Store.Copy]\r\ngfx.cat\r\n",
       {{"acme.ini", "ini"}, {"acme_src.dll", "dll"}, {"gfx.cat", "cat"}},
       {"C:\\Windows\\Acme\\acme.ini", "C:\\Windows\\system32\\acme64.dll",
        "C:\\Windows\\system32\\DriverStore\\FileRepository\\acme_pkg\\gfx.cat"}},
      {"source disks with paths, single-file copy",
       std::string(kModels) +
           "[SourceDisksNames.amd64]\r\n1=%Disk%,,,\\disk1\r\n[SourceDisksFiles.amd64]\r\ngfx.sys=1,x64\r\n"
           "[DestinationDirs]\r\nDefaultDestDir=12\r\n[Gfx.NTamd64]\r\nCopyFiles=@gfx.sys\r\n[Gfx]\r\n"
           "[Strings]\r\nDisk=\"Disk 1\"\r\n",
       {{"disk1/x64/gfx.sys", "driver"}},
       {"C:\\Windows\\system32\\drivers\\gfx.sys"}},
      {"Needs of the same INF",
       std::string(kModels) + "[DestinationDirs]\r\nDefaultDestDir=11\r\n[Gfx]\r\nNeeds=Extra.Install\r\n"
                              "[Extra.Install]\r\nCopyFiles=Extra.Copy\r\n[Extra.Copy]\r\nextra.dll\r\n",
       {{"extra.dll", "x"}},
       {"C:\\Windows\\system32\\extra.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file name built from its index in cases, so no case overwrites an
    // earlier case's INF.
    const fs::path inf = Package(c.body, c.files, std::string("case") + std::to_string(&c - cases) + ".inf");
    auto r = platform::UpdateDriverForPlugAndPlayDevices(kGpuShortId, inf.string(), platform::kInstallFlagForce);
    ASSERT_TRUE(r) << std::hex << r.error();
    // The result is false here, meaning no restart is needed; the restart test gets true.
    EXPECT_FALSE(*r);
    for (const char* f : c.expect_files) EXPECT_TRUE(OnDrive(f)) << f;
    EXPECT_EQ(ClassValue("DriverVersion"), "31.0.15.5222");
    EXPECT_EQ(ClassValue("DriverDate"), "3-15-2024");
    EXPECT_EQ(ClassValue("ProviderName"), "Acme Graphics");
    EXPECT_EQ(ClassValue("InfSection"), "Gfx");
    // Stored lower-cased, from the model line's PCI\VEN_10DE&DEV_1C03.
    EXPECT_EQ(ClassValue("MatchingDeviceId"), "pci\\ven_10de&dev_1c03");
    // InfPath holds the oem name given to the installed INF, and the INF's copy must exist under
    // that name in C:\Windows\INF.
    const std::string oem = ClassValue("InfPath");
    EXPECT_TRUE(OnDrive("C:\\Windows\\INF\\" + oem)) << oem;
  }
}

TEST_F(DriverStoreTest, SameInfKeepsItsOemName) {
  const std::string body = std::string(kModels) + "[Gfx]\r\n";
  const fs::path a = Package(body, {}, "a.inf");
  // Installing the same file again must reuse its oem name.
  ASSERT_TRUE(platform::UpdateDriverForPlugAndPlayDevices(kGpuId, a.string(), 1));
  const std::string first = ClassValue("InfPath");
  ASSERT_TRUE(platform::UpdateDriverForPlugAndPlayDevices(kGpuId, a.string(), 1));
  EXPECT_EQ(ClassValue("InfPath"), first);
  // b.inf differs by a comment and an extra section, so it counts as a different INF and gets a
  // new name.
  const fs::path b = Package(body + "; another\r\n[Other]\r\n", {}, "b.inf");
  ASSERT_TRUE(platform::UpdateDriverForPlugAndPlayDevices(kGpuId, b.string(), 1));
  EXPECT_NE(ClassValue("InfPath"), first);
  // The sample's own oem12.inf is taken by a class key even without its file.
  EXPECT_NE(ClassValue("InfPath"), "oem12.inf");
}

TEST_F(DriverStoreTest, ErrorCodesLeaveTheDeviceAlone) {
  struct Case {
    const char* name;
    std::string inf_text;  // "" = no file at all
    const char* hardware_id;
    uint32_t code;
  };
  // Texts starting with '*' are written through Package with the '*' removed, which adds the
  // [Version] header and an x.sys source file; other texts are written byte for byte, and an empty
  // text leaves no file at all.
  const std::string ok = std::string(kModels) + "[Gfx]\r\n";
  const Case cases[] = {
      {"missing INF", "", kGpuId, kErrorFileNotFound},
      {"syntax error", "[Version\r\n", kGpuId, platform::kErrorGeneralSyntax},
      {"no signature", "[Version]\r\nClass=Display\r\n", kGpuId, platform::kErrorWrongInfStyle},
      {"no such device", "*" + ok, "PCI\\VEN_FFFF&DEV_0000", platform::kErrorNoSuchDevinst},
      {"no driver for the device", "*[Manufacturer]\r\nA=M\r\n[M]\r\nD=S,PCI\\VEN_1\r\n", kGpuId,
       kErrorNoMoreItems},
      {"missing source file",
       "*" + std::string(kModels) + "[DestinationDirs]\r\nDefaultDestDir=12\r\n[Gfx]\r\nCopyFiles=@absent.sys\r\n",
       kGpuId, kErrorFileNotFound},
      {"destination leaves its folder",
       "*" + std::string(kModels) + "[DestinationDirs]\r\nDefaultDestDir=12,..\\..\\..\r\n[Gfx]\r\nCopyFiles=@x.sys\r\n",
       kGpuId, kErrorBadPathname},
      {"source leaves the package",
       "*" + std::string(kModels) + "[DestinationDirs]\r\nDefaultDestDir=12\r\n[Gfx]\r\nCopyFiles=C\r\n[C]\r\nx.sys,..\\x.sys\r\n",
       kGpuId, kErrorBadPathname},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path inf = package_ / "case.inf";
    // Deleting first means every case starts without a file left by the previous case, which the
    // missing-INF case needs.
    fs::remove(inf);
    if (!c.inf_text.empty()) {
      if (c.inf_text[0] == '*')
        inf = Package(c.inf_text.substr(1), {{"x.sys", "x"}}, "case.inf");
      else
        std::ofstream(inf, std::ios::binary) << c.inf_text;
    }
    auto r = platform::UpdateDriverForPlugAndPlayDevices(c.hardware_id, inf.string(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.code) << std::hex << r.error();
    // After every failure the device still has the sample machine's own driver values.
    EXPECT_EQ(ClassValue("DriverVersion"), "27.21.14.5671");
    EXPECT_EQ(ClassValue("InfPath"), "oem12.inf");
  }
}

TEST_F(DriverStoreTest, NewdevCallsFromA32BitProcessOn64BitWindows) {
  const fs::path inf = Package(std::string(kModels) + "[Gfx]\r\n");
  // Both newdev entry points refuse from a 32-bit process; once the flag is cleared,
  // DiInstallDriver installs the same INF, shown by the new DriverVersion.
  SetProcessIs32Bit(true);
  auto r = platform::UpdateDriverForPlugAndPlayDevices(kGpuId, inf.string(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), platform::kErrorInWow64);
  auto d = platform::DiInstallDriver(inf.string(), platform::kDiirFlagForceInf);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), platform::kErrorInWow64);
  SetProcessIs32Bit(false);
  EXPECT_TRUE(platform::DiInstallDriver(inf.string(), platform::kDiirFlagForceInf));
  EXPECT_EQ(ClassValue("DriverVersion"), "31.0.15.5222");
}

TEST_F(DriverStoreTest, FaultsSwitchedByAnotherProcess) {
  const fs::path inf = Package(std::string(kModels) + "[DestinationDirs]\r\nDefaultDestDir=12\r\n"
                                                      "[Gfx]\r\nCopyFiles=@gfx.sys\r\n",
                               {{"gfx.sys", "x"}});
  struct Case {
    const char* fault;
    const char* code_arg;
    uint32_t code;
    bool files_copied;  // the registry fails only after the copies
  };
  // The optional code argument replaces the fault's default error, as the second inf-rejected case
  // shows.
  const Case cases[] = {
      {"inf-rejected", "", platform::kErrorNoCatalogForOemInf, false},
      {"inf-rejected", "0xE0000244", platform::kErrorAuthenticodeTrustNotEstablished, false},
      {"disk-full", "", kErrorDiskFull, false},
      {"registry-write", "", kErrorAccessDenied, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.code_arg);
    // A child process switches the fault through the machine's directory, so this process sees a
    // change it did not make itself.
    ASSERT_EQ(test::RunChild("sim-fault \"" + machine_->dir().string() + "\" " + c.fault + " on " + c.code_arg), 0);
    auto r = platform::UpdateDriverForPlugAndPlayDevices(kGpuId, inf.string(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.code);
    EXPECT_EQ(ClassValue("DriverVersion"), "27.21.14.5671");
    EXPECT_EQ(OnDrive("C:\\Windows\\system32\\drivers\\gfx.sys"), c.files_copied);
    // Switching the fault off after each case keeps it out of the next case and out of the final
    // install.
    ASSERT_EQ(test::RunChild("sim-fault \"" + machine_->dir().string() + "\" " + c.fault + " off"), 0);
  }
  // With every fault off, the same INF installs and its file arrives.
  EXPECT_TRUE(platform::UpdateDriverForPlugAndPlayDevices(kGpuId, inf.string(), 1));
  EXPECT_TRUE(OnDrive("C:\\Windows\\system32\\drivers\\gfx.sys"));
}

TEST_F(DriverStoreTest, RestartNeededUntilReboot) {
  const fs::path inf = Package(std::string(kModels) + "[Gfx]\r\n");
  std::string error;
  // With kNeedsRestart on, the install succeeds but reports that a restart is needed, and the
  // device shows the need-restart problem code and status bit.
  ASSERT_TRUE(SetFault(*machine_, Fault::kNeedsRestart, true, 0, error)) << error;
  auto r = platform::UpdateDriverForPlugAndPlayDevices(kGpuId, inf.string(), 1);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(Control("ProblemCode"), platform::kProbNeedRestart);
  EXPECT_TRUE(Control("DevNodeStatus") & platform::kDnNeedRestart);
  ASSERT_TRUE(SetFault(*machine_, Fault::kNeedsRestart, false, 0, error));

  // A restart also performs what waits for it.
  const std::string pending_file = "C:\\Windows\\Temp\\old.dll";
  fs::create_directories(machine_->HostPath("C:\\Windows\\Temp"));
  std::ofstream(machine_->HostPath(pending_file)) << "old";
  // The pair is a source path and an empty destination, which the reboot treats as deleting
  // old.dll.
  ASSERT_EQ(platform::WriteRegMultiString(platform::Reg(), RegRoot::kLocalMachine,
                                          "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                          "PendingFileRenameOperations",
                                          {"\\??\\" + pending_file, ""}),
            0u);
  DriverValues later;
  later.version = "32.0.0.1";
  // Deferred values wait for the reboot, so the version installed above still shows.
  ASSERT_EQ(SetDriverValuesAfterReboot(kGpu, later), 0u);
  EXPECT_EQ(ClassValue("DriverVersion"), "31.0.15.5222");
  const int64_t boot_before = machine_->facts().boot_time_ms;

  // Reboot clears the restart problem, carries out the pending deletion and applies the deferred
  // driver values.
  auto n = Reboot(*machine_);
  ASSERT_TRUE(n);
  EXPECT_EQ(Control("ProblemCode"), 0u);
  EXPECT_FALSE(Control("DevNodeStatus") & platform::kDnNeedRestart);
  EXPECT_FALSE(OnDrive(pending_file));
  EXPECT_EQ(ClassValue("DriverVersion"), "32.0.0.1");
  // Reopening from the directory shows the new boot time was stored; GE allows for a clock that
  // has not moved.
  auto reopened = Machine::Open(machine_->dir(), error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_GE(reopened->facts().boot_time_ms, boot_before);
  EXPECT_EQ(*Reboot(*machine_), 1);  // nothing left but the new boot time
}

TEST_F(DriverStoreTest, DefaultInstallSections) {
  // Only the NTamd64-decorated DefaultInstall exists, and the flags 0x00010001 make Level a DWORD,
  // as the ReadRegDword check below confirms.
  const fs::path inf = Package(
      "[DestinationDirs]\r\nDefaultDestDir=11\r\n[DefaultInstall.NTamd64]\r\nCopyFiles=@tool.dll\r\n"
      "AddReg=Tool.Reg\r\n[Tool.Reg]\r\nHKLM,SOFTWARE\\Acme,Version,,\"2.0\"\r\n"
      "HKLM,SOFTWARE\\Acme,Level,0x00010001,7\r\n",
      {{"tool.dll", "t"}});
  EXPECT_EQ(platform::InstallHinfSection("DefaultInstall 128 \"" + inf.string() + "\""), 0u);
  EXPECT_TRUE(OnDrive("C:\\Windows\\system32\\tool.dll"));
  EXPECT_EQ(platform::ReadRegString(platform::Reg(), RegRoot::kLocalMachine, "SOFTWARE\\Acme", "Version")
                .value_or(""),
            "2.0");
  EXPECT_EQ(platform::ReadRegDword(platform::Reg(), RegRoot::kLocalMachine, "SOFTWARE\\Acme", "Level")
                .value_or(0),
            7u);
  // LaunchInfSectionEx and RunSetupCommand run the same INF again and return S_OK.
  EXPECT_EQ(platform::LaunchInfSectionEx("\"" + inf.string() + "\",,,16"), platform::kSOk);
  EXPECT_EQ(platform::RunSetupCommand(inf.string(), "", package_.string(), platform::kRscFlagInf, nullptr),
            platform::kSOk);
  std::string error;
  ASSERT_TRUE(SetFault(*machine_, Fault::kNeedsRestart, true, 0, error));
  // A bare drv.inf is found through the directory argument, the package folder that holds
  // Package's default file; with the restart fault on, the result is the reboot-required code.
  EXPECT_EQ(platform::RunSetupCommand("drv.inf", "", package_.string(), platform::kRscFlagInf, nullptr),
            platform::kErrorSuccessRebootRequired);
  ASSERT_TRUE(SetFault(*machine_, Fault::kNeedsRestart, false, 0, error));

  // none.inf has only a model section, so each entry point reports the missing DefaultInstall in
  // its own error form; a missing file comes back as the HRESULT for file not found.
  const fs::path none = Package(std::string(kModels) + "[Gfx]\r\n", {}, "none.inf");
  EXPECT_EQ(platform::InstallHinfSection("DefaultInstall 128 \"" + none.string() + "\""),
            platform::kErrorLineNotFound);
  EXPECT_EQ(platform::LaunchInfSectionEx("\"" + none.string() + "\",,,16"), platform::kEFail);
  EXPECT_EQ(platform::RunSetupCommand((package_ / "absent.inf").string(), "", "", platform::kRscFlagInf,
                                      nullptr),
            platform::HresultFromWin32(kErrorFileNotFound));
}

TEST_F(DriverStoreTest, DeviceChanges) {
  DriverValues v;
  v.date = "1/2/2023";
  v.version = "1.2.3.4";
  v.provider = "Someone";
  // Only the fields that are set are written; the date's slashes are stored as dashes.
  ASSERT_EQ(SetDriverValues(kGpu, v), 0u);
  EXPECT_EQ(ClassValue("DriverDate"), "1-2-2023");
  EXPECT_EQ(ClassValue("DriverVersion"), "1.2.3.4");
  EXPECT_EQ(ClassValue("ProviderName"), "Someone");
  EXPECT_EQ(ClassValue("InfPath"), "oem12.inf");  // untouched when not given

  EXPECT_EQ(SelectDevices(kGpuShortId), std::vector<std::string>{kGpu});
  // After RemoveDevice with false, SelectDevices finds the device only when asked to include
  // removed ones; ReconnectDevice brings it back, and RemoveDevice with true drops it from both
  // lists.
  ASSERT_EQ(RemoveDevice(kGpu, false), 0u);
  EXPECT_TRUE(SelectDevices(kGpuShortId).empty());
  EXPECT_EQ(SelectDevices(kGpuShortId, true), std::vector<std::string>{kGpu});
  ASSERT_EQ(ReconnectDevice(kGpu), 0u);
  EXPECT_EQ(SelectDevices(kGpuShortId), std::vector<std::string>{kGpu});
  ASSERT_EQ(RemoveDevice(kGpu, true), 0u);
  EXPECT_TRUE(SelectDevices(kGpuShortId, true).empty());
}

}  // namespace
}  // namespace vx::sim
