#include "ui/model/settings_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/params.h"
#include "common/settings.h"
#include "common/tray.h"
#include "platform/platform.h"
#include "support/test_machine.h"
#ifndef _WIN32
#include <unistd.h>

#include "platform/sim/desktop.h"
#include "platform/sim/machine.h"
#include "platform/sim/scheduled_tasks.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;

// A backslash is appended only when the text does not already end with one, so an empty choice
// becomes a single backslash.
TEST(SettingsPageRules, BrowseAddsABackslashOnlyWhenMissing) {
  struct Case {
    const char* chosen;
    const char* shown;
  } cases[] = {{"C:\\Drivers", "C:\\Drivers\\"},
               {"C:\\Drivers\\", "C:\\Drivers\\"},
               {"D:\\", "D:\\"},
               {"", "\\"}};
  for (const auto& c : cases) EXPECT_EQ(BrowsedFolderText(c.chosen), c.shown) << c.chosen;
}

// Ports must be plain decimal text in 1..65535. Zero, values above 65535, signs, letters, empty
// text and a leading space are all refused.
TEST(SettingsPageRules, ProxyPortsAndDownloadChoices) {
  struct Port {
    const char* text;
    bool valid;
  } ports[] = {{"1", true}, {"8080", true}, {"65535", true}, {"0", false},      {"65536", false},
               {"", false}, {"80a", false}, {"-1", false},   {"999999", false}, {" 80", false}};
  for (const auto& p : ports) EXPECT_EQ(ValidProxyPort(p.text), p.valid) << p.text;
  struct Choice {
    int stored, index;
  } choices[] = {{1, 0}, {3, 2}, {5, 4}, {0, 2}, {6, 2}, {-4, 2}, {99, 2}};
  // Stored limits 1 to 5 map to list index stored minus one (3 gives 2, 5 gives 4). Anything
  // outside, such as 0, 6, -4 or 99, selects index 2.
  for (const auto& c : choices) EXPECT_EQ(DownloadsChoiceFor(c.stored), c.index) << c.stored;
}

class SettingsPageTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    // Under Wine the registry outlives the test program: start from no
    // settings key, as a fresh simulated machine does.
    (void)platform::Reg().DeleteTree(kSettingsRoot, std::string(kSettingsKey));
    // Folders are computed before loading because LoadStartupSettings takes the program, data and
    // default folders from them. prefs_ is what every Model starts from.
    folders_ = ComputeStartupFolders();
    StartupSettingsInput in;
    in.program_dir = folders_.program_dir;
    in.data_dir = folders_.data_dir;
    in.default_backup_dir = folders_.default_backup_dir;
    in.default_download_dir = folders_.default_download_dir;
    prefs_ = LoadStartupSettings(in);
  }

  // With record_tray false, set_tray_startup stays unset and startup_calls_ records nothing for
  // that model.
  SettingsPageModel Model(bool record_tray = true) {
    SettingsEnvironment env;
    env.program_dir = folders_.program_dir;
    env.default_backup_dir = folders_.default_backup_dir;
    env.default_download_dir = folders_.default_download_dir;
    // Every download-folder change the model reports is kept in order, so tests can count the
    // notifications.
    env.download_dir_changed = [this](const fs::path& p) { download_changes_.push_back(p); };
    if (record_tray)
      env.set_tray_startup = [this](bool install) { startup_calls_.push_back(install); };
    return SettingsPageModel(SettingsMemoryFrom(prefs_), env);
  }

  static std::string S(const char* name) {
    return RegReadString(kSettingsRoot, kSettingsKey, name);
  }
  static bool B(const char* name) { return RegReadBool(kSettingsRoot, kSettingsKey, name); }
  static int I(const char* name) { return RegReadInteger(kSettingsRoot, kSettingsKey, name); }

  StartupFolders folders_;
  Preferences prefs_;
  std::vector<fs::path> download_changes_;
  std::vector<bool> startup_calls_;
};

TEST_F(SettingsPageTest, GeneralFillsFromMemoryAndApplyStoresEveryValue) {
  SettingsPageModel m = Model();
  GeneralValues v = m.General();
  EXPECT_EQ(v.backup_path, FolderText(folders_.default_backup_dir));
  EXPECT_EQ(v.download_path, FolderText(folders_.default_download_dir));
  EXPECT_TRUE(v.show_alert_messages);
  EXPECT_FALSE(v.notifications_off);

  const std::string docs = FolderText(folders_.documents_dir);
  // Typed without a trailing backslash, this path is expected back in the registry with one added.
  v.backup_path = docs + "Vantrix\\Saved";  // typed without the backslash
  v.download_path = docs + "Packages\\";
  v.show_alert_messages = false;
  v.show_reboot_message = false;
  v.show_feedback_message = true;
  v.notifications_off = true;
  ApplyResult r = m.ApplyGeneral(v);
  EXPECT_TRUE(r.saved);
  EXPECT_TRUE(r.go_home);
  EXPECT_EQ(r.message, "New settings have been successfully saved!");
  EXPECT_EQ(S("BackupPath"), docs + "Vantrix\\Saved\\");
  EXPECT_EQ(S("DownloadPath"), docs + "Packages\\");
  EXPECT_FALSE(B("ShowAlertMessages"));
  EXPECT_FALSE(B("ShowRebootMessage"));
  EXPECT_TRUE(B("ShowFeedbackMessage"));
  // notifications_off true is stored inverted, as TrayNotification false.
  EXPECT_FALSE(B("TrayNotification"));  // the box says "turn off"
  // Although both folders changed, only the download folder is reported, once, with the new path.
  ASSERT_EQ(download_changes_.size(), 1u);
  EXPECT_EQ(FolderText(download_changes_[0]), docs + "Packages\\");
  // The page shows memory, which Apply changed with the registry.
  EXPECT_EQ(m.General().download_path, docs + "Packages\\");
  EXPECT_TRUE(m.General().notifications_off);

  // An emptied folder is stored empty and puts the default back in force.
  v.download_path = "  ";
  m.ApplyGeneral(v);
  EXPECT_EQ(S("DownloadPath"), "");
  ASSERT_EQ(download_changes_.size(), 2u);
  // Whitespace-only text counts as empty: the registry gets "", while the reported folder is the
  // default download folder.
  EXPECT_EQ(download_changes_[1], folders_.default_download_dir);
  // Unchanged, the engine is not bothered again.
  m.ApplyGeneral(v);
  // A third Apply with the same values reports nothing, so a notification needs an actual change
  // of folder.
  EXPECT_EQ(download_changes_.size(), 2u);
}

TEST_F(SettingsPageTest, InternetRefusesAnIncompleteProxyAndStoresOnlyOneToFive) {
  SettingsPageModel m = Model();
  // This value is written directly so that each refused case can show ApplyInternet stored
  // nothing.
  RegWriteString(kSettingsRoot, kSettingsKey, "ProxyAddress", "kept");
  struct Refused {
    const char* address;
    const char* port;
  } refused[] = {{"", "8080"},         {"proxy.local", ""},
                 {"proxy.local", "0"}, {"proxy.local", "70000"},
                 {"  ", "80"},         {"proxy.local", "http"}};
  // Each case leaves saved and go_home false with the same message. The cases cover an empty or
  // whitespace-only address, a missing port, and a port that is out of range or not numeric.
  for (const auto& c : refused) {
    InternetValues v = m.Internet();
    v.use_proxy = true;
    v.address = c.address;
    v.port = c.port;
    ApplyResult r = m.ApplyInternet(v);
    EXPECT_FALSE(r.saved) << c.address << ":" << c.port;
    EXPECT_FALSE(r.go_home);
    EXPECT_EQ(r.message, "Please specify your proxy settings!");
    EXPECT_EQ(S("ProxyAddress"), "kept");
  }

  InternetValues v = m.Internet();
  EXPECT_EQ(v.downloads_choice, 2);
  v.use_proxy = true;
  // The address is stored trimmed: " proxy.local " becomes "proxy.local".
  v.address = " proxy.local ";
  v.port = "3128";
  v.login = "ann";
  v.password = "secret";
  // Choice index 4 is stored as limit 5 and read back as index 4.
  v.downloads_choice = 4;
  EXPECT_TRUE(m.ApplyInternet(v).saved);
  EXPECT_TRUE(B("UseProxy"));
  EXPECT_EQ(S("ProxyAddress"), "proxy.local");
  EXPECT_EQ(S("ProxyPort"), "3128");
  EXPECT_EQ(S("ProxyLogin"), "ann");
  EXPECT_EQ(S("ProxyPassword"), "secret");
  EXPECT_EQ(I("nDownloads"), 5);
  EXPECT_EQ(m.Internet().downloads_choice, 4);
  EXPECT_TRUE(startup_calls_.empty());  // Internet leaves the tray alone

  // Unticked, empty edits are no obstacle; a list without a choice stores 3.
  v = InternetValues{};
  v.downloads_choice = -1;
  EXPECT_TRUE(m.ApplyInternet(v).saved);
  EXPECT_FALSE(B("UseProxy"));
  EXPECT_EQ(I("nDownloads"), 3);
}

TEST_F(SettingsPageTest, AStoredLimitOutsideTheListSelectsThree) {
  for (int stored : {0, 7, -1}) {
    // The value is written after SetUp loaded prefs_, yet the new Model still picks it up.
    RegWriteInteger(kSettingsRoot, kSettingsKey, "nDownloads", stored);
    EXPECT_EQ(Model().Internet().downloads_choice, 2) << stored;
  }
  RegWriteInteger(kSettingsRoot, kSettingsKey, "nDownloads", 1);
  EXPECT_EQ(Model().Internet().downloads_choice, 0);
}

TEST_F(SettingsPageTest, ScheduleStoresItsValuesAndClearsExec) {
  // s_Exec is set true beforehand so the test can show that ApplySchedule stores false while
  // keeping the value present.
  RegWriteBool(kSettingsRoot, kSettingsKey, "s_Exec", true);
  SettingsPageModel m = Model();
  ScheduleValues v = m.Schedule();
  EXPECT_TRUE(v.s_smart_scan);  // first-start value
  v.start_with_windows = true;
  v.s_enable = true;
  v.s_time = 46000.75;
  v.s_mode = 1;
  v.s_smart_scan = false;
  v.s_smart_mode = 3;
  EXPECT_TRUE(m.ApplySchedule(v).saved);
  EXPECT_TRUE(B("StartWithWindows"));
  EXPECT_TRUE(B("s_Enable"));
  EXPECT_DOUBLE_EQ(RegReadDateTime(kSettingsRoot, kSettingsKey, "s_Time"), 46000.75);
  EXPECT_EQ(I("s_Mode"), 1);
  EXPECT_FALSE(B("s_SmartScan"));
  EXPECT_EQ(I("s_SmartMode"), 3);
  EXPECT_FALSE(B("s_Exec"));
  EXPECT_TRUE(RegValueExists(kSettingsRoot, kSettingsKey, "s_Exec"));
  // Exactly one tray startup request is expected, and it passes true.
  ASSERT_EQ(startup_calls_.size(), 1u);
  EXPECT_TRUE(startup_calls_[0]);

  // Choices outside the lists fall back to their first entry.
  v.s_mode = 5;
  v.s_smart_mode = -1;
  m.ApplySchedule(v);
  // Both out-of-list choices, 5 and -1, are stored as 0.
  EXPECT_EQ(I("s_Mode"), 0);
  EXPECT_EQ(I("s_SmartMode"), 0);
}

#ifndef _WIN32
// The whole coordination on the simulated machine: the schtasks command
// lines, the tray window's messages and the tray program's start.
class SimSettingsPageTest : public SettingsPageTest {
 protected:
  sim::Desktop Desktop() { return sim::Desktop(*sim::CurrentMachine()); }
};

// Each case sets the three options and whether a tray window exists, then checks the tray action,
// any message posted to that window and how many scheduled tasks remain. With smart scan or
// starting with Windows on, the task stays. With all three off, the task goes and a running tray
// is closed. With no tray window, nothing is posted.
TEST_F(SimSettingsPageTest, TrayFollowsTheThreeOptions) {
  struct Case {
    bool with_windows, s_enable, smart, tray_running;
    bool task_after;
    const char* posted;  // message name posted to the tray window, "" none
    TrayAction action;
  } cases[] = {
      {false, false, true, true, true, "RUVodoR", TrayAction::kReloaded},
      {true, false, false, false, true, "", TrayAction::kNotStarted},  // no RUVodo.exe
      {false, false, false, true, false, "RUVodoC", TrayAction::kClosed},
      {false, false, false, false, false, "", TrayAction::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.posted) + (c.with_windows ? " with-windows" : "") +
                 (c.tray_running ? " tray" : ""));
    std::optional<platform::WindowId> tray;
    // A window of class TForm1 titled RUVodo, owned by this process, stands for a running tray
    // program. It is closed at the end of the case, so the next case starts without it.
    if (c.tray_running) tray = *Desktop().OpenWindow("TForm1", "RUVodo", getpid());
    // Posted messages accumulate on the machine across cases, so only the growth beyond this count
    // is checked.
    const size_t posted_before = Desktop().Posted().size();
    SettingsPageModel m = Model(false);
    ScheduleValues v = m.Schedule();
    v.start_with_windows = c.with_windows;
    v.s_enable = c.s_enable;
    v.s_smart_scan = c.smart;
    ApplyResult r = m.ApplySchedule(v);
    EXPECT_EQ(r.tray, c.action);
    auto posted = Desktop().Posted();
    if (*c.posted) {
      ASSERT_EQ(posted.size(), posted_before + 1);
      EXPECT_EQ(posted.back().message_name, c.posted);
      EXPECT_EQ(posted.back().wparam, std::string(c.posted) == "RUVodoR" ? 1028u : 1029u);
    } else {
      EXPECT_EQ(posted.size(), posted_before);
    }
    auto tasks = sim::ScheduledTasks(*sim::CurrentMachine());
    EXPECT_EQ(tasks.size(), c.task_after ? 1u : 0u);
    if (tray) Desktop().CloseWindow(*tray);
  }
  // The four cases produce four schtasks command lines in total. Only the first and the third are
  // compared, character for character.
  auto calls = sim::SchtasksCalls(*sim::CurrentMachine());
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0],
            "\"C:\\Windows\\system32\\schtasks.exe\" /Create /TN \"Vantrix Schedule\" /TR "
            "\"\\\"C:\\Program Files (x86)\\Vantrix\\RUVodo.exe\\\"\" /SC ONLOGON /RL HIGHEST /F");
  EXPECT_EQ(calls[2],
            "\"C:\\Windows\\system32\\schtasks.exe\"  /Delete /TN \"Vantrix Schedule\" /F");
}

// With smart scan on, one task is expected that runs the quoted tray program at logon with the
// highest run level.
TEST_F(SimSettingsPageTest, TheTaskRunsTheTrayProgramAtLogonWithHighestRights) {
  SettingsPageModel m = Model(false);
  ScheduleValues v = m.Schedule();
  v.s_smart_scan = true;
  m.ApplySchedule(v);
  auto tasks = sim::ScheduledTasks(*sim::CurrentMachine());
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, "Vantrix Schedule");
  EXPECT_EQ(tasks[0].command, "\"C:\\Program Files (x86)\\Vantrix\\RUVodo.exe\"");
  EXPECT_EQ(tasks[0].trigger, "ONLOGON");
  EXPECT_EQ(tasks[0].run_level, "HIGHEST");
}

TEST_F(SimSettingsPageTest, GeneralStartsTheTrayProgramWhenItIsNotRunning) {
  // The file is placed at the path TrayProgramPath derives from the program folder, where the
  // start is expected.
  const fs::path exe = TrayProgramPath(folders_.program_dir);
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "stands for the tray program\n";  // not executable: recorded only
  SettingsPageModel m = Model();
  // Applying the unchanged General values is enough: with no tray window open, the result is
  // kStarted.
  ApplyResult r = m.ApplyGeneral(m.General());  // s_SmartScan is on after a first start
  EXPECT_EQ(r.tray, TrayAction::kStarted);
  auto started = Desktop().Started();
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.back().program, "C:\\Program Files (x86)\\Vantrix\\RUVodo.exe");
}

// Reruns the simulated-machine setup on another sample machine by overriding Sample.
class XpSettingsPageTest : public SimSettingsPageTest {
 protected:
  const char* Sample() const override { return "desktop-winxp-x86"; }
};

TEST_F(XpSettingsPageTest, OlderWindowsUseTheRunValue) {
  SettingsEnvironment env;
  env.program_dir = folders_.program_dir;
  // A major version of 5 makes the model use the Run value instead of scheduled tasks, as the
  // empty schtasks log at the end confirms.
  env.windows_major = 5;
  SettingsPageModel m(SettingsMemoryFrom(prefs_), env);
  ScheduleValues v = m.Schedule();
  v.start_with_windows = true;
  m.ApplySchedule(v);
  const std::string run = RegReadString(RegRoot::kCurrentUser, kRunKey, kRunValueName);
  EXPECT_NE(run.find("\\RUVodo.exe"), std::string::npos) << run;
  // Present already: left as it is.
  RegWriteString(RegRoot::kCurrentUser, kRunKey, kRunValueName, "C:\\mine.exe");
  m.ApplySchedule(v);
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, kRunKey, kRunValueName), "C:\\mine.exe");
  v.start_with_windows = v.s_enable = v.s_smart_scan = false;
  // With all three options off, the Run value is removed, even though it held another program's
  // path.
  m.ApplySchedule(v);
  EXPECT_FALSE(RegValueExists(RegRoot::kCurrentUser, kRunKey, kRunValueName));
  EXPECT_TRUE(sim::SchtasksCalls(*sim::CurrentMachine()).empty());
}
#endif

}  // namespace
}  // namespace vx
