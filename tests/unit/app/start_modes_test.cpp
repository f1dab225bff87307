/*
 * Checks how start-up picks a mode from the command line and what each mode then does. The first
 * test feeds argument lists to StartModeOf and StartParameterOf. The fixture tests build the
 * startup folders on the test machine and drive RunStart with StartHooks, whose run_main_window
 * callback records whether a window would open. TearDown calls CoreDone and clears the closing
 * flag, because the install and check modes stop the engine and set ProgramClosing, and that state
 * would otherwise carry into the next test.
 */
#include "app/lifecycle/start_modes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/logger.h"
#include "common/params.h"
#include "common/settings.h"
#include "install/core.h"
#include "platform/platform.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Only the first parameter counts. StartParameterOf trims and upper-cases it, while StartModeOf
// needs an exact spelling: "/install" gives kNormal with parameter "/INSTALL", and only lower-case
// "/uninstall" uninstalls. A later "/uninstall" after "/START" is ignored.
TEST(StartModeTest, TheFirstParameterPicksTheMode) {
  struct Case {
    std::vector<std::string> args;
    StartMode mode;
    const char* parameter;
  } cases[] = {
      {{"Vantrix.exe"}, StartMode::kNormal, ""},
      {{"Vantrix.exe", "/uninstall"}, StartMode::kUninstall, "/UNINSTALL"},
      {{"Vantrix.exe", "/CHECKINSTALL"}, StartMode::kCheckInstall, "/CHECKINSTALL"},
      {{"Vantrix.exe", "/INSTALL"}, StartMode::kInstall, "/INSTALL"},
      // The service modes are spelled exactly; anything else starts the window.
      {{"Vantrix.exe", "/install"}, StartMode::kNormal, "/INSTALL"},
      {{"Vantrix.exe", "/UNINSTALL"}, StartMode::kNormal, "/UNINSTALL"},
      {{"Vantrix.exe", " /INSTALL"}, StartMode::kNormal, "/INSTALL"},
      {{"Vantrix.exe", " /start "}, StartMode::kNormal, "/START"},
      {{"Vantrix.exe", "/START", "/uninstall"}, StartMode::kNormal, "/START"},
  };
  for (const auto& c : cases) {
    // The last argument is streamed into the failure message, so a failing case names itself.
    EXPECT_EQ(StartModeOf(c.args), c.mode) << c.args.back();
    EXPECT_EQ(StartParameterOf(c.args), c.parameter) << c.args.back();
  }
}

class StartModesTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    // ComputeStartupFolders gives program_dir, data_dir and the other folders the tests check.
    // Only the program's folder is created; the program file itself is never written.
    folders_ = ComputeStartupFolders();
    program_ = folders_.program_dir / "Vantrix.exe";
    fs::create_directories(folders_.program_dir);
  }
  void TearDown() override {
    // Undoes the engine start and the closing flag that install and check modes leave behind.
    CoreDone();
    SetProgramClosing(false);
    test::MachineFixture::TearDown();
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  StartupFolders folders_;
  fs::path program_;
};

TEST_F(StartModesTest, InstallGivesAShortShortcutTheProgramsIcon) {
  const fs::path url = folders_.program_dir / "HomePage.url";
  // The shortcut starts with two CRLF lines. The icon lines must be appended after them in the
  // order IconIndex then IconFile, with the program path in its Windows spelling.
  std::ofstream(url, std::ios::binary) << "[InternetShortcut]\r\nURL=https://example.invalid/\r\n";
  EXPECT_TRUE(AddIconToHomePageShortcut(url, program_));
  const std::string program_text = platform::Sys().WindowsPath(program_);
  EXPECT_EQ(Read(url),
            "[InternetShortcut]\r\nURL=https://example.invalid/\r\nIconIndex=0\r\nIconFile=" +
                program_text + "\r\n");
  // No sibling file named with ".new" appended may be left behind after the rewrite.
  EXPECT_FALSE(fs::exists(fs::path(url) += ".new"));
  // Four lines now: a second run leaves it alone.
  const std::string once = Read(url);
  // Returns false both when the icon lines are already present and when the shortcut does not
  // exist, and in the first case the file is left untouched.
  EXPECT_FALSE(AddIconToHomePageShortcut(url, program_));
  EXPECT_EQ(Read(url), once);
  EXPECT_FALSE(AddIconToHomePageShortcut(folders_.program_dir / "Missing.url", program_));
}

TEST_F(StartModesTest, InstallModeBuildsTheIndexesAndStopsTheEngine) {
  // This shortcut uses bare LF line ends, and the install run must still add the icon lines to it.
  std::ofstream(folders_.program_dir / "HomePage.url") << "[InternetShortcut]\nURL=x\n";
  StartHooks hooks;
  hooks.program_file = program_;
  bool window = false;
  // The comma expression records that a window was asked for and still returns 0.
  hooks.run_main_window = [&](const std::string&) { return window = true, 0; };
  EXPECT_EQ(RunStart({"Vantrix.exe", "/INSTALL"}, hooks), 0);
  EXPECT_FALSE(window);
  EXPECT_TRUE(ProgramClosing());  // the engine was stopped
  EXPECT_NE(Read(folders_.program_dir / "HomePage.url").find("IconIndex=0"), std::string::npos);
  // The install mode also starts the log in the data folder, which shows as program.log there.
  EXPECT_TRUE(fs::exists(folders_.data_dir / "program.log"));
}

TEST_F(StartModesTest, CheckInstallStartsAndStopsTheEngineWithoutAWindow) {
  StartHooks hooks;
  hooks.program_file = program_;
  bool window = false;
  hooks.run_main_window = [&](const std::string&) { return window = true, 0; };
  EXPECT_EQ(RunStart({"Vantrix.exe", "/CHECKINSTALL"}, hooks), 0);
  EXPECT_FALSE(window);
  EXPECT_TRUE(ProgramClosing());
  EXPECT_EQ(Params().base_dir, folders_.data_dir);          // the engine ran on the data folder
  EXPECT_FALSE(RegKeyExists(kSettingsRoot, kSettingsKey));  // the settings are the window's
}

TEST_F(StartModesTest, UninstallCleansUpWithoutAWindow) {
  // With no settings key the first uninstall run has nothing to clean and sends no report.
  platform::Reg().DeleteTree(kSettingsRoot, kSettingsKey);
  StartHooks hooks;
  int reports = 0;
  hooks.uninstall.send_report = [&] { ++reports; };
  bool window = false;
  hooks.run_main_window = [&](const std::string&) { return window = true, 0; };
  EXPECT_EQ(RunStart({"Vantrix.exe", "/uninstall"}, hooks), 0);  // never installed: nothing
  EXPECT_EQ(reports, 0);
  // Any value under the settings key counts as installed, so the second run sends one report and
  // removes the key.
  RegWriteInteger(kSettingsRoot, kSettingsKey, "AppStart", 2);
  EXPECT_EQ(RunStart({"Vantrix.exe", "/uninstall"}, hooks), 0);
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(RegKeyExists(kSettingsRoot, kSettingsKey));
  EXPECT_FALSE(window);
}

TEST_F(StartModesTest, NormalStartOpensTheWindowOnceAndHandsOverAfterwards) {
  StartHooks hooks;
  // The nested start below looks for the running copy within find_limit, polling every find_poll;
  // these values keep that search to about 50 ms.
  hooks.hand_over.find_limit = std::chrono::milliseconds(50);
  hooks.hand_over.find_poll = std::chrono::milliseconds(10);
  std::vector<std::string> windows;
  hooks.run_main_window = [&](const std::string& parameter) {
    windows.push_back(parameter);
    // A second start while this one runs makes no window.
    EXPECT_EQ(RunStart({"Vantrix.exe", "/START"}, hooks), 0);
    return 7;
  };
  // RunStart returns whatever run_main_window returns (7 here), and the window gets the
  // upper-cased parameter.
  EXPECT_EQ(RunStart({"Vantrix.exe", "/start"}, hooks), 7);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], "/START");
  // The first copy has ended: the next start is first again.
  hooks.run_main_window = [&](const std::string& parameter) {
    return windows.push_back(parameter), 0;
  };
  // Lower-case "/install" is a normal start, so once the first run has returned a window opens
  // again.
  EXPECT_EQ(RunStart({"Vantrix.exe", "/install"}, hooks), 0);
  EXPECT_EQ(windows.size(), 2u);
}

}  // namespace
}  // namespace vx
