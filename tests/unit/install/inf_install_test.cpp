/*
 * These tests drive InstallInfDriver through a FakeSystem that records every injected call. The
 * chain tries the methods in turn: UpdateDriverForPlugAndPlayDevices, DefaultInstall through
 * InstallHinfSection, DiInstallDriver, LaunchINFSectionEx and RunSetupCommand. It stops once
 * any_device_updated turns true, and the last log line states the outcome. On a 64-bit machine the
 * first and DiInstallDriver methods run the Tolmark64 helper instead, and read its HelperResult
 * from the shared block named kHelperBlockName. SetupErrorText and HresultOf, which supply the
 * logged code names, are checked at the end.
 */
#include "install/inf_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/logger.h"
#include "installhelper/helper_result.h"
#include "platform/shared_memory.h"
#include "support/test_machine.h"

namespace vx {
namespace {

// This is the only path the fake's file_exists accepts; its folder is what run_setup_command must
// receive.
constexpr char kInf[] = R"(C:\Pkg\net\e1d.inf)";

// A system whose calls are recorded; the device changes after the call
// named in changes_after.
struct FakeSystem {
  std::vector<std::string> calls;
  std::string changes_after;  // e.g. "di_install"
  bool manufacturer = true;
  // Zero means the DefaultInstall.NT section is found. 0xE0000100 reports an INF that did not
  // open; any other value reports an opened INF without the section.
  uint32_t section_error = 0;
  Result<bool> update_answer = true;
  Result<bool> di_answer = false;
  uint32_t launch_answer = 0;
  uint32_t setup_answer = 0;
  // Written to the pid out-parameter of run_setup_command, and later seen in the "wait <pid>"
  // call.
  uint32_t async_pid = 0;
  // Sets both started and exited of the fake helper run; false stands for a helper that could not
  // start.
  bool helper_starts = true;
  // Called with the shared block while the fake helper runs, to play the helper writing its
  // record.
  std::function<void(HelperResult&)> helper_writes;
  bool changed = false;

  // Setting changed here makes any_device_updated true from this call on, so the chain stops after
  // it. "none" matches no call, so every method runs.
  void Call(const std::string& name) {
    calls.push_back(name);
    if (name == changes_after) changed = true;
  }

  // Version 5 is used below to make the chain skip DiInstallDriver.
  InfInstallCalls Calls(bool windows64, int version = 10) {
    InfInstallCalls c;
    c.windows64 = windows64;
    c.windows_version = version;
    c.program_dir = "/prog";
    c.file_exists = [](const std::string& p) { return p == kInf; };
    c.has_manufacturer = [this](const std::string&) { return manufacturer; };
    c.update_driver = [this](const std::string&, const std::string&) {
      Call("update_driver");
      return update_answer;
    };
    c.di_install = [this](const std::string&) {
      Call("di_install");
      return di_answer;
    };
    c.default_install_section = [this](const std::string&, bool& opened, uint32_t& line) -> Result<std::string> {
      if (section_error == 0) return std::string("DefaultInstall.NT");
      opened = section_error != 0xE0000100;
      line = 7;
      return Result<std::string>::Fail(section_error);
    };
    c.install_hinf_section = [this](const std::string& text) {
      EXPECT_EQ(text, std::string("DefaultInstall 128 \"") + kInf + "\"");
      Call("install_hinf_section");
    };
    c.launch_inf_section_ex = [this](const std::string& text) {
      EXPECT_EQ(text, std::string("\"") + kInf + "\",,,16");
      Call("launch_inf_section_ex");
      return launch_answer;
    };
    c.run_setup_command = [this](const std::string& inf, const std::string& folder, uint32_t* pid) {
      EXPECT_EQ(folder, R"(C:\Pkg\net)");
      Call("run_setup_command");
      *pid = async_pid;
      return setup_answer;
    };
    c.wait_for_process = [this](uint32_t pid) {
      Call("wait " + std::to_string(pid));
      return true;
    };
    // Records "helper install" or "helper diinstall" from the first word of the parameters.
    // Opening the block by name while the run is in progress shows the chain created it before
    // starting the helper.
    c.run_helper = [this](const std::filesystem::path& program, const std::string& parameters) {
      EXPECT_EQ(program, std::filesystem::path("/prog") / "Tolmark64.exe");
      Call("helper " + parameters.substr(0, parameters.find(' ')));
      InfInstallCalls::HelperRun run;
      run.started = helper_starts;
      run.exited = helper_starts;
      if (helper_starts && helper_writes) {
        auto block = platform::OpenSharedMemory(kHelperBlockName, kHelperBlockSize);
        EXPECT_TRUE(block) << "the block exists while the helper runs";
        if (block) helper_writes(*static_cast<HelperResult*>((*block)->Data()));
      }
      return run;
    };
    c.any_device_updated = [this] { return changed; };
    return c;
  }
};

// Lines ends the capture and starts a new one, so each check sees only lines logged since the
// previous call.
class InfInstallTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    StartLog(machine_dir() / "log");
    BeginLogCapture();
  }
  void TearDown() override {
    EndLogCapture();
    StopLog();
    test::MachineFixture::TearDown();
  }
  std::vector<std::string> Lines() {
    auto lines = EndLogCapture();
    BeginLogCapture();
    return lines;
  }
  bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// On 64-bit the helper replaces the first and third methods. update_answer true shows as
// RebootRequired=1, while the helper, which writes nothing here, reports RebootRequired=0. With
// "none" all five methods run and the last line says nothing changed.
TEST_F(InfInstallTest, MethodsRunInOrderUntilOneChangesADevice) {
  struct Case {
    bool windows64;
    const char* changes_after;
    std::vector<std::string> calls;
    const char* last_line;
  } cases[] = {
      {false, "update_driver", {"update_driver"}, "UpdateDriverForPlugAndPlayDevices success, RebootRequired=1"},
      {true, "helper install", {"helper install"}, "UpdateDriverForPlugAndPlayDevices success, RebootRequired=0"},
      {false, "install_hinf_section", {"update_driver", "install_hinf_section"}, "InstallHinfSection success"},
      {true, "helper diinstall", {"helper install", "install_hinf_section", "helper diinstall"},
       "DiInstallDriver success, RebootRequired=0"},
      {false, "launch_inf_section_ex", {"update_driver", "install_hinf_section", "di_install", "launch_inf_section_ex"},
       "LaunchINFSectionEx success, for"},
      {false, "run_setup_command",
       {"update_driver", "install_hinf_section", "di_install", "launch_inf_section_ex", "run_setup_command"},
       "RunSetupCommand success, for"},
      {false, "none",
       {"update_driver", "install_hinf_section", "di_install", "launch_inf_section_ex", "run_setup_command"},
       "RunSetupCommand success but nothing changed"},
  };
  for (const auto& c : cases) {
    FakeSystem sys;
    sys.changes_after = c.changes_after;
    bool reboot = false;
    InstallInfDriver("PCI\\VEN_8086&DEV_15B8", kInf, reboot, sys.Calls(c.windows64));
    EXPECT_EQ(sys.calls, c.calls) << c.changes_after;
    auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.last_line), std::string::npos) << lines.back();
  }
}

TEST_F(InfInstallTest, SkipRules) {
  {  // no hardware id: DefaultInstall comes first
    FakeSystem sys;
    sys.changes_after = "install_hinf_section";
    // reboot starts true and comes back false, so InstallInfDriver resets it.
    bool reboot = true;
    InstallInfDriver("", kInf, reboot, sys.Calls(false));
    EXPECT_EQ(sys.calls, std::vector<std::string>{"install_hinf_section"});
    EXPECT_FALSE(reboot);
  }
  {  // no DefaultInstall section: skipped without an error
    FakeSystem sys;
    sys.changes_after = "di_install";
    sys.section_error = 0xE0000102;
    bool reboot = false;
    InstallInfDriver("X", kInf, reboot, sys.Calls(false));
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"update_driver", "di_install"}));
    EXPECT_FALSE(Logged(Lines(), "ERROR"));
  }
  {  // an INF that does not open is logged with its line
    FakeSystem sys;
    sys.section_error = 0xE0000100;
    sys.changes_after = "di_install";
    bool reboot = false;
    InstallInfDriver("X", kInf, reboot, sys.Calls(false));
    EXPECT_TRUE(Logged(Lines(), "SetupOpenInfFile fail PARAMS: C:\\Pkg\\net\\e1d.inf ErrCode=7"));
  }
  for (auto [version, manufacturer] : {std::pair{5, true}, std::pair{10, false}}) {
    FakeSystem sys;  // Windows XP, or no [Manufacturer]: no DiInstallDriver
    sys.manufacturer = manufacturer;
    sys.changes_after = "launch_inf_section_ex";
    bool reboot = false;
    InstallInfDriver("X", kInf, reboot, sys.Calls(false, version));
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"update_driver", "install_hinf_section", "launch_inf_section_ex"}));
  }
  {  // a missing INF runs nothing
    FakeSystem sys;
    bool reboot = false;
    InstallInfDriver("X", "C:\\missing.inf", reboot, sys.Calls(false));
    EXPECT_TRUE(sys.calls.empty());
    EXPECT_TRUE(Logged(Lines(), "File not found: C:\\missing.inf"));
  }
}

// A DiInstallDriver failure with 0xE0000244, whether from the direct call or the helper's record,
// does not stop the chain. The final line then names IncompatibleWindowsLogoError after
// RunSetupCommand.
TEST_F(InfInstallTest, IncompatibleLogoContinuesAndEndsWithItsEntry) {
  for (bool windows64 : {false, true}) {
    FakeSystem sys;
    sys.di_answer = Result<bool>::Fail(0xE0000244);
    sys.helper_writes = [](HelperResult& r) {
      r.ErrorCode = 0xE0000244;
      std::strcpy(r.Message, "DiInstallDriver fail");
    };
    sys.changes_after = "none";
    sys.launch_answer = 0x80004005;
    bool reboot = false;
    InstallInfDriver("X", kInf, reboot, sys.Calls(windows64));
    EXPECT_EQ(sys.calls.back(), "run_setup_command");
    auto lines = Lines();
    EXPECT_NE(lines.back().find("IncompatibleWindowsLogoError"), std::string::npos) << windows64;
    EXPECT_TRUE(Logged(lines, "LaunchINFSectionEx fail"));
  }
}

TEST_F(InfInstallTest, HelperRecordIsReadAfterTheHelperEnded) {
  FakeSystem sys;
  sys.changes_after = "helper install";
  // The record has no terminator and a Latin-1 first byte, so the reader must stop at the field's
  // end and convert é to UTF-8.
  sys.helper_writes = [](HelperResult& r) {
    r.ErrorCode = 0;
    std::memset(r.Message, 'm', kHelperMessageSize);  // no terminator
    r.Message[0] = '\xE9';                           // Latin-1 from the helper
    r.Reserved[kHelperRestartByte] = 1;
  };
  bool reboot = false;
  InstallInfDriver("X", kInf, reboot, sys.Calls(true));
  EXPECT_TRUE(reboot) << "the helper's restart report reaches the pipeline";
  auto lines = Lines();
  std::string expected = "UpdateDriverForPlugAndPlayDevices x64 message: \xC3\xA9" + std::string(260, 'm');
  EXPECT_TRUE(Logged(lines, expected));

  // Tolmark64 missing: its failure is logged and the chain goes on.
  FakeSystem missing;
  // A helper that does not start is logged with the INF path, and the chain moves on to
  // DefaultInstall.
  missing.helper_starts = false;
  missing.changes_after = "install_hinf_section";
  InstallInfDriver("X", kInf, reboot, missing.Calls(true));
  EXPECT_EQ(missing.calls, (std::vector<std::string>{"helper install", "install_hinf_section"}));
  EXPECT_TRUE(Logged(Lines(), "UpdateDriverForPlugAndPlayDevices x64 fail PARAMS: C:\\Pkg\\net\\e1d.inf"));

  // A hardware id with a quote cannot pass the command line.
  FakeSystem quoted;
  quoted.changes_after = "install_hinf_section";
  // The builder refuses the quote, so no helper runs and DefaultInstall is the first call.
  InstallInfDriver("PCI\\\"X", kInf, reboot, quoted.Calls(true));
  EXPECT_EQ(quoted.calls, std::vector<std::string>{"install_hinf_section"});
}

// Empty id, no section and no manufacturer leave LaunchINFSectionEx and RunSetupCommand to run.
// Each row maps the RunSetupCommand answer to the reboot flag, the logged text and whether the
// chain waited.
TEST_F(InfInstallTest, RunSetupCommandAnswers) {
  struct Case {
    uint32_t answer;
    bool reboot;
    const char* logged;
    bool waited;
  } cases[] = {
      {0, false, "RunSetupCommand success, RebootRequired=0", false},
      {3010, true, "RunSetupCommand success, RebootRequired=1", false},
      {0x000401E8, false, "RunSetupCommand success, S_ASYNCHRONOUS", true},
      {0x80070057, false, "RunSetupCommand E_INVALIDARG fail", false},
      {0x8007047E, false, "RunSetupCommand ERROR_OLD_WIN_VERSION fail", false},
      {0x8000FFFF, false, "RunSetupCommand E_UNEXPECTED fail", false},
      {0x80070005, false, "RunSetupCommand UNKNOWN fail", false},
  };
  for (const auto& c : cases) {
    FakeSystem sys;
    sys.manufacturer = false;
    sys.section_error = 0xE0000102;
    sys.setup_answer = c.answer;
    sys.async_pid = 4242;
    sys.changes_after = "run_setup_command";
    bool reboot = false;
    InstallInfDriver("", kInf, reboot, sys.Calls(false));
    EXPECT_EQ(reboot, c.reboot) << c.logged;
    EXPECT_TRUE(Logged(Lines(), c.logged)) << c.logged;
    // Only the S_ASYNCHRONOUS answer makes the chain wait on the pid the fake returned.
    EXPECT_EQ(sys.calls.back() == "wait 4242", c.waited) << c.logged;
  }
}

// HresultOf wraps a Win32 code in the 0x8007 form: 1150 is 0x47E, giving 0x8007047E, which the
// table above logs as ERROR_OLD_WIN_VERSION. Zero stays zero.
TEST(SetupErrorTextTest, NamesTheSetupCodes) {
  EXPECT_EQ(SetupErrorText(0xE000022F), "ERROR_NO_CATALOG_FOR_OEM_INF driver unsigned");
  EXPECT_EQ(SetupErrorText(0xE0000235), "ERROR_IN_WOW64");
  EXPECT_EQ(SetupErrorText(2), "ERROR_FILE_NOT_FOUND");
  EXPECT_EQ(HresultOf(0), 0u);
  EXPECT_EQ(HresultOf(1150), 0x8007047Eu);
}

}  // namespace
}  // namespace vx
