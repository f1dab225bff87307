/*
 * Checks the uninstall clean-up run by RunUninstallCleanup. The fixture removes the settings key,
 * computes the startup folders, and shortens the polling and waiting limits in UninstallTiming. It
 * also wires UninstallHooks so that reports and backup questions are counted and each question
 * returns answer_. Installed writes the settings and backup path that make the clean-up treat the
 * program as installed. Each test then checks the returned UninstallReport along with what remains
 * in the registry and on disk. Off Windows, the simulated desktop and scheduled-task log show
 * which windows were told to close, in what order, and which task was removed.
 */
#include "app/lifecycle/uninstall_cleanup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/params.h"
#include "common/settings.h"
#include "common/tray.h"
#include "platform/named_mutex.h"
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
using namespace std::chrono_literals;

// Parent folders are created first, so a file can be placed at any depth.
void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

class UninstallTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    // On Windows the machine is the host: start without the program's key.
    platform::Reg().DeleteTree(kSettingsRoot, kSettingsKey);
    folders_ = ComputeStartupFolders();  // creates the data folder
    // Short limits keep the window waits brief; the test of a main window that stays open relies
    // on the 300 ms limit.
    timing_.poll = 10ms;
    timing_.tray_limit = 300ms;
    timing_.main_window_limit = 300ms;
    hooks_.send_report = [this] { ++reports_; };
    // The comma expression counts the question and returns whatever answer_ holds at that moment.
    hooks_.ask_delete_backups = [this] { return ++questions_, answer_; };
  }
  // What a run of the program leaves: its settings and a backup folder.
  void Installed(const fs::path& backup) {
    RegWriteInteger(kSettingsRoot, kSettingsKey, "AppStart", 3);
    // BackupPath tells the clean-up which folder holds backups; the tests vary it to check which
    // folders may be deleted.
    RegWriteString(kSettingsRoot, kSettingsKey, "BackupPath", FolderText(backup));
    fs::create_directories(backup);
    Touch(folders_.data_dir / "program.log");
  }
  static bool Exists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link still counts as existing even when its
    // target is gone or was never touched.
    return fs::exists(fs::symlink_status(p, ec));
  }

  StartupFolders folders_;
  UninstallTiming timing_;
  UninstallHooks hooks_;
  int reports_ = 0, questions_ = 0;
  bool answer_ = true;
};

TEST_F(UninstallTest, WithoutTheSettingsKeyNothingChangesAndNoReportGoes) {
  Touch(folders_.data_dir / "program.log");
  // This Run entry must survive as well, since without the settings key the clean-up changes
  // nothing.
  RegWriteString(RegRoot::kCurrentUser, kRunKey, kRunValueName, "C:\\x.exe");
  UninstallReport r = RunUninstallCleanup(hooks_, timing_);
  EXPECT_EQ(r.outcome, UninstallOutcome::kNotInstalled);
  EXPECT_EQ(reports_, 0);
  EXPECT_TRUE(Exists(folders_.data_dir / "program.log"));
  EXPECT_TRUE(RegValueExists(RegRoot::kCurrentUser, kRunKey, kRunValueName));
}

TEST_F(UninstallTest, ASecondCleanUpAtTheSameTimeDoesNothing) {
  Installed(folders_.default_backup_dir);
  // Holding the uninstall mutex here makes the clean-up see another run in progress.
  auto running = platform::CreateOrOpenNamedMutex(kUninstallMutexName);
  ASSERT_EQ(running.outcome, platform::MutexOpen::kCreated);
  EXPECT_EQ(RunUninstallCleanup(hooks_, timing_).outcome, UninstallOutcome::kAlreadyRunning);
  EXPECT_EQ(reports_, 0);
  EXPECT_TRUE(RegKeyExists(kSettingsRoot, kSettingsKey));
}

TEST_F(UninstallTest, CleansSettingsDataAndAnEmptyBackupFolderWithoutAsking) {
  Installed(folders_.default_backup_dir);
  // Empty subfolders hold no file, so the backup folder still counts as empty and is deleted
  // without a question.
  fs::create_directories(folders_.default_backup_dir / "Drivers" / "empty");
  RegWriteString(RegRoot::kCurrentUser, kRunKey, kRunValueName, "C:\\x.exe");
  UninstallReport r = RunUninstallCleanup(hooks_, timing_);
  EXPECT_EQ(r.outcome, UninstallOutcome::kCleaned);
  EXPECT_EQ(reports_, 1);
  EXPECT_EQ(questions_, 0);
  EXPECT_TRUE(r.backups_deleted);
  EXPECT_FALSE(RegKeyExists(kSettingsRoot, kSettingsKey));
  EXPECT_FALSE(RegValueExists(RegRoot::kCurrentUser, kRunKey, kRunValueName));
  EXPECT_FALSE(Exists(folders_.data_dir));
  EXPECT_FALSE(Exists(folders_.default_backup_dir));
  // Done once: a second run finds no key and does nothing.
  EXPECT_EQ(RunUninstallCleanup(hooks_, timing_).outcome, UninstallOutcome::kNotInstalled);
  EXPECT_EQ(reports_, 1);
}

TEST_F(UninstallTest, AnyFileBelowTheBackupFolderIsAskedAbout) {
  // Each case places one file somewhere below the backup folder. Any such file brings exactly one
  // question, and the answer decides whether the folder stays.
  struct Case {
    const char* file;  // below the backup folder
    bool answer;
    bool kept;
  } cases[] = {
      {"Mine\\Backups.ini", false, true},  // deep below, not only in "Backup"/"Drivers"
      {"Mine\\nested\\x.sys", true, false},
      {"Backup\\Log.txt", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // This backup path names the product; the next test shows that a folder without the product's
    // name is never deleted.
    const fs::path backup = folders_.documents_dir / "Vantrix" / "Backup";
    Installed(backup);
    // Appending the relative name directly relies on FolderText ending with a separator; HostPath
    // maps the Windows path onto the test machine.
    Touch(platform::Sys().HostPath(FolderText(backup) + c.file));
    questions_ = 0;
    answer_ = c.answer;
    UninstallReport r = RunUninstallCleanup(hooks_, timing_);
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(r.backups_asked);
    EXPECT_EQ(Exists(backup), c.kept);
    // Removed so the next case starts from a fresh backup folder.
    fs::remove_all(backup);
  }
}

TEST_F(UninstallTest, ABackupFolderNotNamingTheProductIsNeverDeleted) {
  const fs::path backup = folders_.documents_dir / "My Driver Saves";
  Installed(backup);
  Touch(backup / "x.sys");
  // No question is asked and the file stays, whatever answer_ holds.
  RunUninstallCleanup(hooks_, timing_);
  EXPECT_EQ(questions_, 0);
  EXPECT_TRUE(Exists(backup / "x.sys"));
}

#ifndef _WIN32
TEST_F(UninstallTest, LinksAreRemovedNeverFollowed) {
  // Elsewhere on drive C: what a link inside the data and backup folders
  // points at.
  const fs::path outside = platform::Sys().HostPath("C:\\Keep");
  Touch(outside / "precious.txt");
  const fs::path backup = folders_.documents_dir / "Vantrix" / "Backup";
  Installed(backup);
  // A directory link and a file link inside the data folder must be removed as links, without
  // deleting what they point to.
  fs::create_directory_symlink(outside, folders_.data_dir / "junction");
  fs::create_symlink(outside / "precious.txt", folders_.data_dir / "file-link");
  // This link is the only entry below backup, so the folder still holds no file and goes without a
  // question.
  fs::create_directory_symlink(outside, backup / "linked");  // no file of its own below
  UninstallReport r = RunUninstallCleanup(hooks_, timing_);
  EXPECT_EQ(questions_, 0);  // a link is not a backup
  EXPECT_TRUE(r.backups_deleted);
  EXPECT_FALSE(Exists(folders_.data_dir));
  EXPECT_FALSE(Exists(backup));
  EXPECT_TRUE(Exists(outside / "precious.txt"));

  // A backup folder that is itself a link: the link goes, the target stays.
  const fs::path linked_backup = folders_.documents_dir / "Vantrix" / "LinkedBackup";
  // The settings are written again so that the clean-up runs a second time.
  Installed(backup);
  // Installed recreated backup; it is removed again so that only the linked folder is in play.
  fs::remove_all(backup);
  fs::create_directory_symlink(outside, linked_backup);
  RegWriteString(kSettingsRoot, kSettingsKey, "BackupPath", FolderText(linked_backup));
  RunUninstallCleanup(hooks_, timing_);
  EXPECT_FALSE(Exists(linked_backup));
  EXPECT_TRUE(Exists(outside / "precious.txt"));
}

class SimUninstallTest : public UninstallTest {
 protected:
  // Each call wraps the current simulated machine, so the test thread and the worker thread see
  // the same windows and posted messages.
  sim::Desktop Desktop() { return sim::Desktop(*sim::CurrentMachine()); }
};

TEST_F(SimUninstallTest, TheTrayAndTheMainWindowAreClosedBeforeFilesGo) {
  Installed(folders_.default_backup_dir);
  auto tray = Desktop().OpenWindow("TForm1", "RUVodo", 0);
  auto main = Desktop().OpenWindow("TForm1a", "Vantrix", 0);
  ASSERT_TRUE(tray && main);
  // Stand-ins for the two programs: each closes its window when told, the
  // main window only after a while.
  std::thread programs([&] {
    sim::Desktop d(*sim::CurrentMachine());
    for (int i = 0; i < 200; ++i) {
      for (const auto& p : d.Posted()) {
        if (p.message_name == "RUVodoC") d.CloseWindow(*tray);
        if (p.message_name == "VXUninstall") {
          std::this_thread::sleep_for(50ms);
          EXPECT_TRUE(fs::exists(folders_.data_dir));  // nothing deleted yet
          d.CloseWindow(*main);
          return;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  UninstallReport r = RunUninstallCleanup(hooks_, timing_);
  programs.join();
  EXPECT_TRUE(r.tray_closed);
  EXPECT_TRUE(r.main_window_closed);
  auto posted = Desktop().Posted();
  // Exactly two messages are posted: the tray's first, then the main window's, each with the
  // wparam checked below.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].wparam, 1029u);
  EXPECT_EQ(posted[1].message_name, "VXUninstall");
  EXPECT_EQ(posted[1].wparam, 1027u);
  // One schtasks call removes the scheduled task; /F suppresses the confirmation prompt.
  auto calls = sim::SchtasksCalls(*sim::CurrentMachine());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("/Delete /TN \"Vantrix Schedule\" /F"), std::string::npos);
}

TEST_F(SimUninstallTest, AMainWindowThatStaysIsWaitedForOnlySoLong) {
  Installed(folders_.default_backup_dir);
  ASSERT_TRUE(Desktop().OpenWindow("TForm1a", "Vantrix", 0));
  // Nobody closes the window, so the run waits out main_window_limit (300 ms). The check asks only
  // for 250 ms, leaving room for timer coarseness.
  const auto t0 = std::chrono::steady_clock::now();
  UninstallReport r = RunUninstallCleanup(hooks_, timing_);
  EXPECT_FALSE(r.main_window_closed);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
  EXPECT_FALSE(RegKeyExists(kSettingsRoot, kSettingsKey));  // the clean-up went on
}
#endif

}  // namespace
}  // namespace vx
