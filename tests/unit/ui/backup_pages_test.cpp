// The backup tab's model on a sample PC: selecting devices, naming and
// placing a backup, the run on its worker with progress, cancel and
// result, the restore with its questions, deleting, and the restore point
// button. The window is a recording host; the hand-over is a pump.
#include "ui/model/backup_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "common/ini_file.h"
#include "common/settings.h"
#include "engine/main_thread.h"
#include "install/restore_point.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Records every host call in order. Ask returns the scripted answers front first and says no once
// they run out; AskOtherWindows records "current/recorded" and returns one fixed answer;
// on_changed lets a test act from inside the model's change notification.
class RecordingHost : public BackupPagesHost {
 public:
  void Inform(std::string_view text) override { informed.emplace_back(text); }
  bool Ask(std::string_view text) override {
    asked.emplace_back(text);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  bool AskOtherWindows(std::string_view current, std::string_view recorded) override {
    other_windows.push_back(std::string(current) + "/" + std::string(recorded));
    return restore_other_windows;
  }
  std::optional<std::string> BrowseFolder(std::string_view title,
                                          std::string_view current) override {
    browsed.push_back(std::string(title) + "|" + std::string(current));
    return browse_answer;
  }
  void ShowDetails(std::string_view key) override { details.emplace_back(key); }
  void OpenUrl(std::string_view url) override { urls.emplace_back(url); }
  void Reboot() override { ++reboots; }
  void ShowPleaseWait(std::string_view text) override { please_wait.emplace_back(text); }
  void ClosePleaseWait() override { ++please_wait_closed; }
  void ShowSub(BackupSub sub) override { subs.push_back(sub); }
  void SetBusy(bool b) override {
    busy = b;
    busy_changes.push_back(b);
  }
  void Changed() override {
    ++changes;
    if (on_changed) on_changed();
  }

  std::vector<std::string> informed, asked, other_windows, browsed, details, urls, please_wait;
  std::deque<bool> answers;
  bool restore_other_windows = true;
  std::optional<std::string> browse_answer;
  int reboots = 0, please_wait_closed = 0, changes = 0;
  std::vector<BackupSub> subs;
  bool busy = false;
  std::vector<bool> busy_changes;
  std::function<void()> on_changed;
};

// The default backup folder as a Windows path on the simulated machine; Folder() maps it to the
// real path on the host.
constexpr char kFolderText[] = "C:\\Users\\Public\\Documents\\Vantrix\\Backup";

class BackupPagesTest : public test::MachineFixture {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the sample PC's devices and drivers exist on the simulated machine only "
                    "(under Wine the pages are driven by tests/wine/gui_backup.sh)";
#endif
    test::MachineFixture::SetUp();
    BackupTimings() = {10000, 0};
    (void)platform::Reg().DeleteTree(platform::RegRoot::kCurrentUser, std::string(kSettingsKey));
    // The settings key was just deleted, so BackupPath and the alert switches start from their
    // defaults; the model gets the recording host, the pumped main thread, a device list in the
    // temp folder and the default folder.
    model_ =
        std::make_unique<BackupPagesModel>(host_, main_, work_.path() / "Devices.ini", kFolderText);
  }
  void TearDown() override {
#ifdef _WIN32
    // GoogleTest runs TearDown even after SetUp skips, so it returns early on Windows, where
    // nothing was set up.
    return;
#endif
    model_.reset();
    test::MachineFixture::TearDown();
  }
  fs::path Folder() const { return platform::Sys().HostPath(kFolderText); }
  bool WaitIdle() {
    // Work handed to the main thread runs only while it is pumped, so this pumps until the model
    // stops running and returns false after 60 seconds instead of hanging.
    return main_.PumpUntil([&] { return !model_->Running(); }, std::chrono::seconds(60));
  }
  // Two devices whose drivers have files of their own ticked, then the
  // settings page.
  void TickTwoAndNext() {
    // Ticks the first two devices, across all groups, whose inf_path is oem2.inf or oem5.inf
    // compared case-insensitively; finding fewer than two fails the test.
    ASSERT_TRUE(model_->OpenSelection());
    int ticked = 0;
    for (size_t g = 0; g < model_->Groups().size() && ticked < 2; ++g)
      for (size_t i = 0; i < model_->Groups()[g].items.size() && ticked < 2; ++i)
        if (SameText(model_->Groups()[g].items[i].device.inf_path, "oem2.inf") ||
            SameText(model_->Groups()[g].items[i].device.inf_path, "oem5.inf")) {
          model_->Check(g, i, true);
          ++ticked;
        }
    ASSERT_EQ(ticked, 2);
    model_->SelectionNext();
    ASSERT_EQ(model_->Sub(), BackupSub::kSettings);
  }
  void BackUp(const std::string& name) {
    model_->SetName(name);
    model_->CreateBackupClick();
    ASSERT_TRUE(WaitIdle());
  }

  test::TempDir work_;
  RecordingHost host_;
  PumpedMainThread main_;
  std::unique_ptr<BackupPagesModel> model_;
};

TEST(BackupPageTexts, SmallRules) {
  struct Case {
    int64_t seconds;
    const char* text;
  } times[] = {{0, "00:00"},    {59, "00:59"},    {61, "01:01"},
               {3600, "60:00"}, {6000, "100:00"}, {-5, "00:00"}};
  // Minutes and seconds with at least two digits each; minutes are not capped (3600 seconds gives
  // 60:00, 6000 gives 100:00) and negative times show 00:00.
  for (const auto& c : times) EXPECT_EQ(ElapsedText(c.seconds), c.text) << c.seconds;
  struct Folder {
    const char* in;
    const char* out;
  } folders[] = {{"C:\\B", "C:\\B\\"}, {"C:\\B\\", "C:\\B\\"}, {"D:\\", "D:\\"}, {"", ""}};
  // A backslash is added only when missing; an empty path stays empty.
  for (const auto& c : folders) EXPECT_EQ(WithTrailingBackslash(c.in), c.out) << c.in;
  // The text is trimmed, inner blanks become +, and parentheses and other reserved characters are
  // percent-encoded while letters, digits and hyphens stay.
  EXPECT_EQ(WebSearchUrl(" Intel(R) Wi-Fi 6 AX201 "),
            "https://www.google.com/search?q=Intel%28R%29+Wi-Fi+6+AX201");
  EXPECT_EQ(WebSearchUrl("a&b=c#\"<x>"), "https://www.google.com/search?q=a%26b%3Dc%23%22%3Cx%3E");
}

TEST_F(BackupPagesTest, SelectionGroupsByClassAndRemembersPositions) {
  ASSERT_TRUE(model_->OpenSelection());
  EXPECT_EQ(host_.subs.back(), BackupSub::kSelect);
  // Every group holds at least one device, all of its own class, and the found count is the sum
  // over all groups.
  ASSERT_GE(model_->Groups().size(), 2u);
  size_t n = 0;
  for (const auto& g : model_->Groups()) {
    EXPECT_FALSE(g.items.empty());
    for (const auto& i : g.items) EXPECT_EQ(i.device.class_name, g.class_name);
    n += g.items.size();
  }
  EXPECT_EQ(model_->FoundText(), "Total drivers found: " + std::to_string(n));
  // The positions are written back into the list.
  IniFile list;
  ASSERT_TRUE(list.LoadFromFile(work_.path() / "Devices.ini"));
  const auto& first = model_->Groups()[0].items[0].device;
  // The first item of the first group gets nGroup 0 and nItem 0 in its section of Devices.ini.
  EXPECT_EQ(list.ReadString(first.section, "nGroup"), "0");
  EXPECT_EQ(list.ReadString(first.section, "nItem"), "0");

  // Without a selection every action asks for one.
  model_->MoreInfo();
  model_->WebSearch();
  model_->SelectionNext();
  // Details, search and next each inform once, and the page stays on the selection.
  EXPECT_EQ(host_.informed, std::vector<std::string>(3, "Please select a device!"));
  EXPECT_EQ(model_->Sub(), BackupSub::kSelect);

  model_->Select(0, 0);
  model_->MoreInfo();
  model_->WebSearch();
  ASSERT_EQ(host_.details.size(), 1u);
  // Details are keyed by the device's registry path under Enum; the search URL is built from the
  // description.
  EXPECT_EQ(host_.details[0], "SYSTEM\\CurrentControlSet\\Enum\\" + first.enum_key);
  ASSERT_EQ(host_.urls.size(), 1u);
  EXPECT_EQ(host_.urls[0], WebSearchUrl(first.description));

  model_->CheckAll(true);
  EXPECT_EQ(model_->CheckedCount(), n);
  model_->CheckAll(false);
  EXPECT_EQ(model_->CheckedCount(), 0u);
}

TEST_F(BackupPagesTest, SettingsRefuseBadNamesAndStoreTheChosenFolder) {
  TickTwoAndNext();
  EXPECT_EQ(model_->SelectedText(), "Total drivers selected for backup: 2");
  // Defaults on the settings page: a name starting with "Backup ", the default folder with a
  // trailing backslash, and kind 0.
  EXPECT_TRUE(StartsWithText(model_->Name(), "Backup ")) << model_->Name();
  EXPECT_EQ(model_->Folder(), std::string(kFolderText) + "\\");
  EXPECT_EQ(model_->Kind(), 0);

  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"", "Please specify a name of backup!"},
               {"a*b", "Please specify valid name of backup!"},
               {"c:x", "Please specify valid name of backup!"},
               {"x?", "Please specify valid name of backup!"}};
  // Each bad name informs once and starts nothing: the empty name, and names holding *, : or ?.
  for (const auto& c : cases) {
    host_.informed.clear();
    model_->SetName(c.name);
    model_->CreateBackupClick();
    EXPECT_EQ(host_.informed, std::vector<std::string>{c.message}) << c.name;
    EXPECT_FALSE(model_->Running());
  }

  // The browser: cancelled changes nothing; a choice gets one backslash.
  model_->BrowseFolder();
  // With no browse answer set, the dialog counts as cancelled and the folder stays; the dialog
  // opens at the current folder.
  EXPECT_EQ(model_->Folder(), std::string(kFolderText) + "\\");
  EXPECT_EQ(host_.browsed[0], std::string("Choose folder|") + kFolderText + "\\");
  struct Browse {
    const char* chosen;
    const char* stored;
  } browses[] = {{"C:\\Other", "C:\\Other\\"}, {"C:\\Third\\", "C:\\Third\\"}};
  for (const auto& b : browses) {
    host_.browse_answer = b.chosen;
    model_->BrowseFolder();
    EXPECT_EQ(model_->Folder(), b.stored);
    // The chosen folder, with one trailing backslash, is also written to BackupPath.
    EXPECT_EQ(RegReadString(kSettingsRoot, kSettingsKey, "BackupPath"), b.stored);
  }
  // A folder chosen on the settings page meanwhile is the one used next.
  ASSERT_TRUE(RegWriteString(kSettingsRoot, kSettingsKey, "BackupPath", "C:\\Fourth"));
  // SelectionNext rereads BackupPath and adds the trailing backslash.
  model_->SelectionNext();
  EXPECT_EQ(model_->Folder(), "C:\\Fourth\\");
}

TEST_F(BackupPagesTest, BackupRunsOnItsWorkerThenRestoresAndDeletes) {
  TickTwoAndNext();
  // The run reports two drivers, a file count matching FilesCopied, 100 percent and a Complete row
  // per device, and the host saw busy set and then cleared.
  BackUp("Two devices");
  EXPECT_EQ(model_->Sub(), BackupSub::kResult);
  EXPECT_EQ(model_->ResultText(), "Driver backup successfully completed!");
  EXPECT_EQ(model_->LastBackup().drivers, 2);
  EXPECT_GT(model_->FilesCopied(), 0);
  EXPECT_EQ(model_->FilesCopied(), model_->LastBackup().files);
  EXPECT_EQ(model_->ProgressPercent(), 100);
  ASSERT_EQ(model_->Rows().size(), 2u);
  EXPECT_EQ(model_->Rows()[0].status, "Complete");
  EXPECT_EQ(host_.busy_changes.front(), true);
  EXPECT_FALSE(host_.busy);
  EXPECT_TRUE(fs::is_directory(Folder() / "Two devices"));
  model_->ResultClose();
  EXPECT_EQ(model_->Sub(), BackupSub::kStart);

  // The same name again asks; "no" leaves the backup as it was.
  host_.answers = {false};
  // A backup of that name exists, so the click asks first; the scripted no stops it before any
  // work starts.
  model_->SetName("Two devices");
  model_->CreateBackupClick();
  EXPECT_FALSE(model_->Running());
  ASSERT_EQ(host_.asked.size(), 1u);
  EXPECT_EQ(host_.asked[0],
            "Backup folder already exists! Are you sure you wish to rewrite this backup?");

  // Restore: the list, its refusals, then the selected driver.
  model_->OpenRestoreList();
  // Next without a selected backup informs; with one it lists the backup's drivers, kind 0 shown
  // as Folder, and Restore without a selected driver informs again.
  ASSERT_EQ(model_->Backups().size(), 1u);
  EXPECT_EQ(model_->Backups()[0].shown, std::string(kFolderText) + "\\Two devices");
  host_.informed.clear();
  model_->RestoreListNext();
  EXPECT_EQ(host_.informed,
            std::vector<std::string>{"Select the driver backup file you wish to restore"});
  model_->SelectBackup(0);
  model_->RestoreListNext();
  ASSERT_EQ(model_->Sub(), BackupSub::kRestoreDrivers);
  ASSERT_EQ(model_->Drivers().size(), 2u);
  EXPECT_EQ(model_->Drivers()[0].kind_text, "Folder");
  host_.informed.clear();
  model_->RestoreClick();
  EXPECT_EQ(host_.informed, std::vector<std::string>{"Please select a device!"});

  model_->SelectDriver(1);
  host_.informed.clear();
  host_.asked.clear();
  host_.answers = {true, false};  // restore: yes; reboot: no
  // Selecting driver 1 ticks it; the restore asks to confirm, runs on the worker, informs the
  // count and then asks about rebooting, which is declined here.
  model_->RestoreClick();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(model_->Drivers()[1].checked);
  EXPECT_EQ(model_->LastRestore().restored, 1);
  EXPECT_EQ(host_.informed, std::vector<std::string>{"1 driver(s) was successfully restored!"});
  EXPECT_EQ(host_.asked,
            (std::vector<std::string>{"Are you sure to wish you restore the driver(s)?",
                                      "Would you like to reboot your PC now?"}));
  EXPECT_EQ(host_.reboots, 0);
  EXPECT_EQ(model_->Sub(), BackupSub::kStart);
  ASSERT_EQ(model_->Rows().size(), 1u);
  EXPECT_EQ(model_->Rows()[0].status, "Restored");

  // Delete: nothing chosen, then the selected row; the empty list goes
  // back to the first page.
  model_->OpenDeleteList();
  // Delete without a selection informs with the name message; after a confirmed delete the list is
  // empty and the pages return to the start.
  host_.informed.clear();
  model_->DeleteClick();
  EXPECT_EQ(host_.informed, std::vector<std::string>{"Please specify a name of backup!"});
  model_->SelectBackup(0);
  host_.informed.clear();
  host_.answers = {true};
  model_->DeleteClick();
  EXPECT_EQ(host_.informed, std::vector<std::string>{"1 backup(s) was successfully removed!"});
  EXPECT_TRUE(model_->Backups().empty());
  EXPECT_EQ(model_->Sub(), BackupSub::kStart);
  EXPECT_FALSE(fs::exists(Folder() / "Two devices"));
}

TEST_F(BackupPagesTest, ConfirmedCancelStopsTheRemainingDevices) {
  TickTwoAndNext();
  host_.answers = {true};
  // Changed fires as the run moves on; as soon as the progress page shows while running this
  // cancels, the scripted yes confirms, and fewer than two devices end up backed up.
  host_.on_changed = [&] {
    if (model_->Running() && model_->Sub() == BackupSub::kProgress) model_->CancelClick();
  };
  BackUp("Stopped");
  EXPECT_EQ(host_.asked, std::vector<std::string>{"Are you sure you wish to stop backup?"});
  EXPECT_TRUE(model_->LastBackup().cancelled);
  EXPECT_LT(model_->LastBackup().drivers, 2);
  EXPECT_EQ(model_->ResultText(), "Driver backup was cancelled by user!");
  EXPECT_FALSE(host_.busy);
}

TEST_F(BackupPagesTest, RestoreOnOtherWindowsAsksAndCanSkip) {
  TickTwoAndNext();
  BackUp("Older");
  // The record says the drivers came from Windows XP.
  for (const auto& d : model_->LastBackup().driver_names) {
    const fs::path log = Folder() / "Older" / fs::u8path(d) / "Log.txt";
    std::ifstream in(log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    in.close();
    std::string text = ss.str();
    auto at = text.find("WinVersion=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find_first_of("\r\n", at) - at, "WinVersion=5");
    std::ofstream(log, std::ios::binary) << text;
  }
  model_->OpenRestoreList();
  model_->SelectBackup(0);
  model_->RestoreListNext();
  model_->CheckAllDrivers(true);
  host_.restore_other_windows = false;
  host_.answers = {true};
  host_.informed.clear();
  model_->RestoreClick();
  ASSERT_TRUE(WaitIdle());
  // The host is asked once per driver as "current/recorded" and declines, so both drivers are
  // skipped, none is restored and the reboot question never comes.
  EXPECT_EQ(host_.other_windows, (std::vector<std::string>{"10/5", "10/5"}));
  EXPECT_EQ(model_->LastRestore().skipped, 2);
  EXPECT_EQ(host_.informed, std::vector<std::string>{"0 driver(s) was successfully restored!"});
  EXPECT_EQ(host_.asked.size(), 1u);  // no reboot question without a restored driver
  ASSERT_EQ(model_->Rows().size(), 2u);
  EXPECT_EQ(model_->Rows()[0].status, "Skipped");

  // With the alerts off nothing is asked.
  ASSERT_TRUE(RegWriteBool(kSettingsRoot, kSettingsKey, "ShowAlertMessages", false));
  ASSERT_TRUE(RegWriteBool(kSettingsRoot, kSettingsKey, "ShowRebootMessage", false));
  host_.other_windows.clear();
  host_.asked.clear();
  host_.answers = {true};
  model_->OpenRestoreList();
  model_->SelectBackup(0);
  model_->RestoreListNext();
  model_->CheckAllDrivers(true);
  model_->RestoreClick();
  ASSERT_TRUE(WaitIdle());
  // With both alert switches off the other-Windows question is not asked, both drivers are
  // restored, and only one question reaches the host.
  EXPECT_TRUE(host_.other_windows.empty());
  EXPECT_EQ(model_->LastRestore().restored, 2);
  EXPECT_EQ(host_.asked.size(), 1u);
}

TEST_F(BackupPagesTest, TheChosenKindIsWhatTheRestoreListShows) {
  TickTwoAndNext();
  struct Case {
    int kind;
    const char* name;
    const char* shown;
  } cases[] = {{1, "Zipped", "Zip arc"}, {2, "Self-extracting", ""}, {7, "Unknown kind", "Folder"}};
  // Kind 1 is shown as Zip arc, kind 2 with an empty kind text, and the unknown kind 7 is backed
  // up and shown like kind 0 as Folder; backups are looked up by name because the list grows with
  // each case.
  for (const auto& c : cases) {
    model_->SetKind(c.kind);
    BackUp(c.name);
    EXPECT_EQ(model_->ResultText(), "Driver backup successfully completed!") << c.name;
    model_->OpenRestoreList();
    auto it = std::find_if(model_->Backups().begin(), model_->Backups().end(),
                           [&](const auto& b) { return b.name == c.name; });
    ASSERT_NE(it, model_->Backups().end()) << c.name;
    model_->SelectBackup(static_cast<size_t>(it - model_->Backups().begin()));
    model_->RestoreListNext();
    ASSERT_EQ(model_->Drivers().size(), 2u) << c.name;
    for (const auto& d : model_->Drivers()) EXPECT_EQ(d.kind_text, c.shown) << c.name;
  }
}

TEST_F(BackupPagesTest, FailuresOfTheEngineShowTheirMessages) {
  TickTwoAndNext();
  BackUp("Gone soon");
  model_->OpenRestoreList();
  ASSERT_EQ(model_->Backups().size(), 1u);
  // The folder goes while the list is shown.
  fs::remove_all(Folder() / "Gone soon");
  // The folder was removed after the list was read, so Next informs "Folder not found!" and stays
  // on the list.
  model_->SelectBackup(0);
  host_.informed.clear();
  model_->RestoreListNext();
  EXPECT_EQ(host_.informed, std::vector<std::string>{"Folder not found!"});
  EXPECT_EQ(model_->Sub(), BackupSub::kRestoreList);

  // A backup folder that cannot be made: the result page says so.
  std::ofstream(platform::Sys().HostPath("C:\\blocker")) << "x";
  // A plain file at C:\blocker means no folder can be created beneath it, so the backup fails with
  // its own result text and busy is cleared.
  host_.browse_answer = "C:\\blocker\\inside";
  model_->BrowseFolder();
  BackUp("Nowhere");
  EXPECT_FALSE(model_->LastBackup().ok);
  EXPECT_EQ(model_->ResultText(), "Driver backup failed: the backup folder cannot be created!");
  EXPECT_FALSE(host_.busy);
}

TEST_F(BackupPagesTest, RestorePointButton) {
  using platform::RegRoot;
  // DisableSR set to 1 refuses at once: one message, no please-wait window and no busy change.
  ASSERT_EQ(platform::WriteRegDword(platform::Reg(), RegRoot::kLocalMachine,
                                    std::string(kSystemRestorePolicyKey),
                                    std::string(kDisableSrValue), 1),
            kErrorSuccess);
  model_->RestorePointClick();
  EXPECT_EQ(host_.informed, std::vector<std::string>{"System restore point function is disabled!"});
  EXPECT_TRUE(host_.please_wait.empty());
  EXPECT_TRUE(host_.busy_changes.empty());

  ASSERT_EQ(platform::WriteRegDword(platform::Reg(), RegRoot::kLocalMachine,
                                    std::string(kSystemRestorePolicyKey),
                                    std::string(kDisableSrValue), 0),
            kErrorSuccess);
  host_.informed.clear();
  // With DisableSR at 0 the point is created on the worker: busy and please-wait come first, and
  // pumping closes both and informs success.
  model_->RestorePointClick();
  EXPECT_TRUE(model_->Running());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(host_.please_wait, std::vector<std::string>{"Creating system restore point ..."});
  EXPECT_EQ(host_.please_wait_closed, 1);
  EXPECT_EQ(host_.informed, std::vector<std::string>{"System restore point successfully created!"});
  EXPECT_EQ(host_.busy_changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace vx
