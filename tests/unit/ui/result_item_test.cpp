/*
 * Tests TResultItem, the row of the result and history lists. It covers the state a row derives
 * from the package status and the file on disk, the view elements each state shows, and how
 * requests move the row between states. It also covers the questions asked before ticking or
 * installing, the device list, download captions and bar scaling. Its largest part is
 * RowInstallStage, which takes an install through numbered stages while updating the host, the row
 * and the settings counters. RowTestHost records what the row asks of the window as event strings
 * and feeds queued answers to questions. Rows look for their files in a temporary download folder.
 */
#include "ui/model/result_item.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/closing.h"
#include "common/logger.h"
#include "common/settings.h"
#include "engine/package_status.h"
#include "support/test_machine.h"
#include "row_test_host.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::MakePackage;
using test::RowTestHost;

class ResultItemTest : public ::testing::Test {
 protected:
  // Each test points the host at its own temporary folder and clears the program-closing flag,
  // which a later test sets and stage handling checks.
  void SetUp() override {
    host_.download_dir = dir_.path();
    SetProgramClosing(false);
  }
  // Writing a file under the name lets the row find its package on disk.
  void Download(const std::string& name) { std::ofstream(dir_.path() / name) << "package"; }

  test::TempDir dir_;
  RowTestHost host_;
};

// Every state a row reaches from its files, with what it shows: exactly
// one status text or none, and the elements of that state.
TEST_F(ResultItemTest, RecomputedStatesShowTheirElementsAndOneStatusText) {
  struct Case {
    const char* why;
    bool history;
    uint8_t package_state;
    bool file;
    bool connected;
    bool install_enabled;
    RowState state;
    RowStatusText status;
    bool tick, install, warning;
  } cases[] = {
      {"new offer", false, kPackageNew, false, true, true, RowState::kNotDownloaded,
       RowStatusText::kNone, true, false, false},
      {"offer for a detached device", false, kPackageNew, false, false, true,
       RowState::kNotDownloaded, RowStatusText::kDisconnected, true, false, true},
      {"downloaded", false, kPackageDownloaded, true, true, true, RowState::kDownloaded,
       RowStatusText::kNone, false, true, false},
      {"downloaded while downloads run", false, kPackageDownloaded, true, true, false,
       RowState::kDownloaded, RowStatusText::kWaiting, false, false, false},
      {"pending", false, kPackagePending, true, true, true, RowState::kPending,
       RowStatusText::kPending, false, false, false},
      {"reboot required", false, kPackageCheckAfterRestart, true, true, true,
       RowState::kRebootRequired, RowStatusText::kRebootRequired, false, false, false},
      {"status says downloaded, file gone", false, kPackageDownloaded, false, true, true,
       RowState::kNotDownloaded, RowStatusText::kNone, true, false, false},
      {"history: downloaded", true, kPackageDownloaded, true, true, true, RowState::kDownloaded,
       RowStatusText::kDownloaded, false, false, false},
      {"history: installed", true, kPackageInstalled, true, true, true, RowState::kInstalled,
       RowStatusText::kInstalled, false, false, false},
      {"history: reboot required", true, kPackageCheckAfterRestart, true, true, true,
       RowState::kRebootRequired, RowStatusText::kRebootRequired, false, false, false},
      {"history: pending", true, kPackagePending, true, false, true, RowState::kPending,
       RowStatusText::kPending, false, false, false},
      {"result row of an installed package keeps its file state", false, kPackageInstalled, true,
       true, true, RowState::kDownloaded, RowStatusText::kNone, false, true, false},
  };
  // Each case gets its own file name, so a file written for one case cannot make another look
  // downloaded.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = "pkg" + std::to_string(n++) + ".zip";
    if (c.file) Download(name);
    // On the result page the file decides more than the stored status. A downloaded status without
    // a file gives kNotDownloaded. An installed package with its file gives kDownloaded with an
    // install button. History rows take their state from the stored status and show its text.
    TResultItem& row = host_.Add(MakePackage(name, 1, c.connected, c.package_state), c.history);
    // With installs disabled, a downloaded row shows the waiting text and no install button.
    row.SetInstallEnabled(c.install_enabled);
    EXPECT_EQ(row.State(), c.state);
    const RowView v = row.View();
    EXPECT_EQ(v.status, c.status);
    // The status text is empty only for kNone.
    EXPECT_EQ(v.status_text.empty(), c.status == RowStatusText::kNone);
    EXPECT_EQ(v.tick_box, c.tick);
    EXPECT_EQ(v.install_button, c.install);
    EXPECT_EQ(v.warning_icon, c.warning);
    // No recomputed state shows a cancel button or download bar; those appear only once a download
    // is queued.
    EXPECT_FALSE(v.cancel_button || v.download_bar);
  }
}

TEST_F(ResultItemTest, RequestsMoveTheRowAsItsTableSays) {
  TResultItem& row = host_.Add(MakePackage("a.zip"));
  ASSERT_EQ(row.State(), RowState::kNotDownloaded);

  // Queue: only from not downloaded; the bar says "Queued".
  row.UpdateState(RowRequest::kQueue);
  EXPECT_EQ(row.State(), RowState::kDownloading);
  EXPECT_TRUE(row.Downloading());
  EXPECT_TRUE(host_.Saw("queue a.zip"));
  RowView v = row.View();
  EXPECT_TRUE(v.cancel_button && v.download_bar);
  EXPECT_FALSE(v.tick_box || v.install_button);
  EXPECT_EQ(v.bar_caption, "Queued");
  EXPECT_EQ(v.status, RowStatusText::kNone);
  // The events are cleared so the check after the repeat request can confirm it adds none.
  host_.events.clear();
  row.UpdateState(RowRequest::kQueue);  // a second request starts nothing
  EXPECT_TRUE(host_.events.empty());

  // Stop: back to not downloaded, the download told to stop.
  row.UpdateState(RowRequest::kStop);
  EXPECT_EQ(row.State(), RowState::kNotDownloaded);
  EXPECT_FALSE(row.Downloading());
  // stopped records the file name passed to the stop.
  EXPECT_EQ(host_.stopped, std::vector<std::string>{"a.zip"});

  // Set states; failed and installed survive a recompute.
  for (RowRequest set : {RowRequest::kSetFailed, RowRequest::kSetInstalled}) {
    row.UpdateState(set);
    row.UpdateState(RowRequest::kRecompute);
    // The comparison casts both enums to int, so kSetFailed and kSetInstalled must share their
    // numbers with the RowState they set.
    EXPECT_EQ(static_cast<int>(row.State()), static_cast<int>(set));
  }
  // A failed row offers "Reinstall" for good once its file is back.
  EXPECT_EQ(row.View().install_caption, "Reinstall");
  row.UpdateState(RowRequest::kSetDownloaded);
  EXPECT_TRUE(row.View().install_button);
  EXPECT_EQ(row.View().install_caption, "Reinstall");
  // A downloaded row ignores both stop and queue.
  row.UpdateState(RowRequest::kStop);
  row.UpdateState(RowRequest::kQueue);
  EXPECT_EQ(row.State(), RowState::kDownloaded);
  // kSetRebootRequired shows the reboot text and not the installed one.
  row.UpdateState(RowRequest::kSetRebootRequired);
  EXPECT_EQ(row.View().status, RowStatusText::kRebootRequired);
  EXPECT_NE(row.View().status, RowStatusText::kInstalled);

  // A refused download (unsafe name) goes back and counts as failed.
  host_.queue_answer = false;
  TResultItem& refused = host_.Add(MakePackage("b.zip"));
  refused.UpdateState(RowRequest::kQueue);
  EXPECT_EQ(refused.State(), RowState::kNotDownloaded);
  EXPECT_EQ(host_.failed_downloads, 1);
}

TEST_F(ResultItemTest, AStopDuringAnInstallNeverHidesAFileOnDisk) {
  Download("p.zip");
  // A pending row with its file keeps kPending on stop, and no stop reaches the host.
  TResultItem& row = host_.Add(MakePackage("p.zip", 1, true, kPackagePending));
  ASSERT_EQ(row.State(), RowState::kPending);
  row.UpdateState(RowRequest::kStop);
  EXPECT_EQ(row.State(), RowState::kPending);
  EXPECT_TRUE(host_.stopped.empty());
}

TEST_F(ResultItemTest, TickBoxAsksFirstForADetachedDevice) {
  struct Case {
    bool connected;
    std::deque<int> answers;
    bool ticked;
    size_t questions;
  } cases[] = {
      {true, {}, true, 0},
      {false, {kAnswerYes}, true, 1},
      {false, {kAnswerNo}, false, 1},
      {false, {0}, false, 1},  // the question could not be shown
  };
  // A connected row ticks without asking. A detached one asks once and ticks only on kAnswerYes,
  // so kAnswerNo and 0 both leave it unticked.
  for (const Case& c : cases) {
    RowTestHost host;
    host.answers = c.answers;
    TResultItem row(host, false, true, MakePackage("t.zip", 1, c.connected));
    row.TickClick();
    EXPECT_EQ(row.Ticked(), c.ticked);
    EXPECT_EQ(host.asked.size(), c.questions);
    if (c.questions) {
      // The question puts a \n\r pair before "Do you wish".
      EXPECT_NE(host.asked[0].find("\n\rDo you wish"), std::string::npos);
    }
    EXPECT_EQ(row.View().ticked, c.ticked);
  }
  // A tick click on an already ticked row clears it without asking.
  TResultItem row(host_, false, true, MakePackage("u.zip"));
  row.SetTicked(true);
  row.TickClick();
  EXPECT_FALSE(row.Ticked());
}

TEST_F(ResultItemTest, DeviceListOpensClosesAndSizesTheRow) {
  // A one-device row is not expandable and shows its class text, while a class named Unknown reads
  // "Unknown type".
  TResultItem& single = host_.Add(MakePackage("one.zip", 1));
  EXPECT_FALSE(single.Expandable());
  EXPECT_EQ(single.View().device_class_text, "MEDIA");
  EXPECT_FALSE(single.View().show_devices_link);
  RowPackage unknown = MakePackage("unk.zip", 1);
  unknown.devices[0].class_name = "Unknown";
  EXPECT_EQ(host_.Add(unknown).View().device_class_text, "Unknown type");

  // Three devices make the row expandable, with no class text and a "Show all 3 devices" link. The
  // collapsed height ignores the 17-pixel device height.
  TResultItem& multi = host_.Add(MakePackage("three.zip", 3));
  EXPECT_TRUE(multi.Expandable());
  EXPECT_EQ(multi.View().device_class_text, "");
  EXPECT_EQ(multi.View().devices_link_text, "Show all 3 devices");
  EXPECT_EQ(multi.Height(17), kRowCollapsedHeight);

  // JustClick both expands and selects the row, and the host's selected pointer moves to it.
  multi.JustClick();
  EXPECT_TRUE(multi.Expanded());
  EXPECT_TRUE(multi.Selected());
  EXPECT_EQ(host_.selected, &multi);
  RowView v = multi.View();
  EXPECT_TRUE(v.device_list && v.hide_devices_link && !v.show_devices_link);
  EXPECT_EQ(v.devices_link_text, "Hide all 3 devices");
  EXPECT_EQ(v.background, kRowSelected);
  // The expanded height adds one 17-pixel line per device: the collapsed height plus 51.
  EXPECT_EQ(multi.Height(17), kRowCollapsedHeight + 3 * 17);

  multi.ListClick(1);
  EXPECT_EQ(multi.SelectedDevice(), 1);
  // Empty list space clears the device and the highlight.
  multi.ListClick(-1);
  EXPECT_EQ(multi.SelectedDevice(), -1);
  EXPECT_FALSE(multi.Selected());
  // With the selection cleared, the background goes back to the row's parity colour.
  EXPECT_EQ(multi.View().background, multi.ParityGrey() ? kRowGrey : kRowWindow);

  // Selecting another row gives this one its colour back.
  multi.SelectClick();
  single.SelectClick();
  EXPECT_FALSE(multi.Selected());
  multi.JustClick();
  EXPECT_FALSE(multi.Expanded());
  EXPECT_EQ(multi.Height(17), kRowCollapsedHeight);
}

TEST(DownloadCaptions, SizesAndBarRange) {
  const std::pair<uint64_t, const char*> captions[] = {
      {0, "0 KB"},          {1023, "0 KB"},         {1048576, "1024 KB"},
      {1048577, "    1.00 MB"}, {5u << 20, "    5.00 MB"}, {123456789012ull, "117737.57 MB"},
  };
  // Up to 1048576 bytes the size is whole KB, rounded down, so 1023 gives 0 KB. Above that it is
  // MB with two decimals, and the number is padded to eight characters.
  for (auto [bytes, text] : captions) EXPECT_EQ(DownloadSizeCaption(bytes), text) << bytes;

  struct Case {
    uint64_t received, total;
    int position, max;
  } bars[] = {
      {0, 0, 0, 0},
      {50, 100, 50, 100},
      {150, 100, 100, 100},  // clamped
      {1ull << 31, 1ull << 32, 1 << 29, 1 << 30},  // both halved twice
      {3ull << 32, 3ull << 32, 3 << 29, 3 << 29},
  };
  // A received count above the total is clamped to the total. Both values are halved together
  // until the total fits in an int: 2^32 needs two halvings and 3·2^32 needs three.
  for (const Case& c : bars) {
    const BarRange r = ScaleBarRange(c.received, c.total);
    EXPECT_EQ(r.position, c.position) << c.total;
    EXPECT_EQ(r.max, c.max) << c.total;
  }
  // Above 2 GiB the fill stays in proportion.
  const BarRange half = ScaleBarRange(5ull << 30, 10ull << 30);
  // Halving both values keeps their ratio, here 0.5 within 1e-6.
  EXPECT_NEAR(static_cast<double>(half.position) / half.max, 0.5, 1e-6);
}

// --- Installs --------------------------------------------------------------

TEST_F(ResultItemTest, InstallAsksAboutARetryAndADetachedDevice) {
  struct Case {
    const char* why;
    uint8_t package_state;
    bool connected;
    std::deque<int> answers;
    size_t questions;
    bool started;
  } cases[] = {
      {"plain", kPackageDownloaded, true, {}, 0, true},
      {"pending: yes", kPackagePending, true, {kAnswerYes}, 1, true},
      {"pending: no", kPackagePending, true, {kAnswerNo}, 1, false},
      {"detached: no", kPackageDownloaded, false, {kAnswerNo}, 1, false},
      {"pending: not shown", kPackagePending, true, {0}, 1, false},
      {"detached: not shown", kPackageDownloaded, false, {0}, 1, false},
      {"pending and detached: yes, yes", kPackagePending, false, {kAnswerYes, kAnswerYes}, 2, true},
  };
  int n = 0;
  // A pending row asks whether to retry, and a detached row asks about the device. Any answer but
  // kAnswerYes stops the install, including 0 when the question could not be shown. When both
  // apply, the two questions come in turn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RowTestHost host;
    host.download_dir = dir_.path();
    const std::string name = "i" + std::to_string(n++) + ".zip";
    Download(name);
    host.answers = c.answers;
    TResultItem& row = host.Add(MakePackage(name, 1, c.connected, c.package_state));
    const RowState before = row.State();
    row.InstallClick();
    EXPECT_EQ(host.asked.size(), c.questions);
    EXPECT_EQ(host.Saw("install " + name), c.started);
    // InstallClick only starts the install through the host; the row's state changes only when
    // stages report.
    EXPECT_EQ(row.State(), before);
    // MakeInstallContext marks a reinstall exactly when the package was pending.
    EXPECT_EQ(row.MakeInstallContext().reinstall, c.package_state == kPackagePending);
  }
}

// The machine fixture provides the settings storage and log used below, and s.zip is written so
// every stage sees a downloaded package.
class InstallStageTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    SetProgramClosing(false);
    host_.download_dir = dir_.path();
    std::ofstream(dir_.path() / "s.zip") << "package";
  }
  // The counters are integers under the settings key, reset by each case before it runs.
  static int32_t Counter(const char* name) { return RegReadInteger(kSettingsRoot, kSettingsKey, name); }
  static void SetCounter(const char* name, int32_t v) { RegWriteInteger(kSettingsRoot, kSettingsKey, name, v); }

  // Runs the stages through a context taken from a fresh row.
  std::vector<bool> Run(InstallContext& context, const std::vector<int>& stages, uint64_t first = 2) {
    std::vector<bool> answers;
    for (int s : stages) {
      bool answer = false;
      RowInstallStage(host_, context, s, answer, first, 10);
      answers.push_back(answer);
    }
    return answers;
  }

  test::TempDir dir_;
  RowTestHost host_;
};

TEST_F(InstallStageTest, CountersFollowTheOutcomeAndTheReinstallFlag) {
  struct Case {
    int status;
    bool reinstall;
    int32_t outdated_before;
    uint64_t first;
    int32_t installed, correct, outdated;
  } cases[] = {
      {6, false, 5, 2, 1, 1, 3},  {7, false, 5, 5, 1, 1, 0},  {6, true, 5, 2, 1, 1, 5},
      {9, false, 5, 1, 1, 0, 4},  {9, true, 5, 1, 0, 0, 5},   {10, false, 1, 7, 1, 0, 0},
      {10, true, 4, 1, 0, 0, 4},  {11, false, 5, 2, 0, 0, 5}, {10, false, -3, 1, 1, 0, 0},
  };
  // A first install (not a reinstall) with status 6, 7, 9 or 10 adds one installed driver and
  // subtracts first from OutdatedDrivers, never going below 0; for example, 5-2 gives 3 and 1-7
  // gives 0. Statuses 6 and 7 also count a correct install, even on reinstall. A reinstall with 9
  // or 10, and any status 11, changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.reinstall ? " reinstall" : ""));
    SetCounter("InstalledDrivers", 0);
    SetCounter("CorrectlyInstalled", 0);
    SetCounter("OutdatedDrivers", c.outdated_before);
    InstallContext context;
    context.package_name = "s.zip";
    context.reinstall = c.reinstall;
    host_.answers = {kAnswerNo};  // status 9: no reboot now
    Run(context, {c.status}, c.first);
    EXPECT_EQ(Counter("InstalledDrivers"), c.installed);
    EXPECT_EQ(Counter("CorrectlyInstalled"), c.correct);
    EXPECT_EQ(Counter("OutdatedDrivers"), c.outdated);
  }
}

TEST_F(InstallStageTest, PagesAndRowFollowEachOutcome) {
  struct Case {
    const char* why;
    std::vector<int> stages;
    bool history;
    std::deque<int> answers;
    RowState state;
    std::vector<std::string> events;  // in this order among the events
  } cases[] = {
      {"installed", {0, 2, 3, 4, 5, 6}, false, {}, RowState::kInstalled,
       {"busy", "wait Installing|Vendor - s.zip|Preparing|0/0", "wait Installing|Vendor - s.zip|Creating Restore Point|0/0",
        "wait Installing|Vendor - s.zip|Extracting|2/10", "wait Installing|Vendor - s.zip|Installing|0/0|moving",
        "wait Installing|Vendor - s.zip|Checking|0/0|moving", "idle", "success Driver was successfully installed! >result"}},
      {"installed, restart to apply", {0, 4, 7}, false, {}, RowState::kInstalled,
       {"busy", "idle",
        "success Driver was successfully installed! Please restart your PC to apply changes. >result"}},
      {"history: installed", {0, 6}, true, {}, RowState::kInstalled,
       {"busy", "idle", "refresh history", "success Driver was successfully installed! >history"}},
      {"reboot required, reboot now", {0, 9}, false, {kAnswerYes}, RowState::kRebootRequired,
       {"busy", "idle", "shutting down", "reboot"}},
      {"reboot required, later", {0, 9}, true, {kAnswerNo}, RowState::kRebootRequired,
       {"busy", "idle", "refresh history", "refresh history", "sheet history"}},
      {"failed", {0, 4, 10}, false, {}, RowState::kFailed, {"busy", "idle", "failed >result"}},
      {"cancelled", {0, 11}, false, {}, RowState::kDownloaded, {"busy", "idle", "sheet result"}},
      {"network question: no", {0, 1, 11}, false, {kAnswerNo}, RowState::kDownloaded,
       {"busy", "sheet result", "idle", "sheet result"}},
      {"network question not shown", {0, 1, 11}, false, {0}, RowState::kDownloaded,
       {"busy", "sheet result", "idle", "sheet result"}},
  };
  // Expected events must appear in order but need not be adjacent. Stage 0 makes the host busy and
  // stages up to 5 keep it busy. The final stage clears busy and dim and leaves the row selected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RowTestHost host;
    host.download_dir = dir_.path();
    host.answers = c.answers;
    // The row starts downloaded. Status 6 or 7 makes it installed, 9 makes it need a reboot, 10
    // marks it failed, and 11 returns it to downloaded. History rows also refresh the history
    // page, and answering Yes to the reboot question shuts down and reboots.
    TResultItem& row = host.Add(MakePackage("s.zip", 1, true, kPackageDownloaded), c.history);
    InstallContext context = row.MakeInstallContext();
    std::vector<bool> answers;
    for (int s : c.stages) {
      bool answer = false;
      RowInstallStage(host, context, s, answer, 2, 10);
      answers.push_back(answer);
      // Busy from the first stage to the final one.
      if (s <= 5) {
        EXPECT_TRUE(host.busy) << s;
      }
    }
    EXPECT_FALSE(host.busy);
    EXPECT_FALSE(host.dim);
    EXPECT_EQ(row.State(), c.state);
    EXPECT_TRUE(row.Selected());
    size_t at = 0;
    for (const std::string& e : c.events) {
      auto it = std::find(host.events.begin() + at, host.events.end(), e);
      ASSERT_NE(it, host.events.end()) << "missing or out of order: " << e;
      at = static_cast<size_t>(it - host.events.begin()) + 1;
    }
    // Stage 1 is the network question, and No or no answer returns true to abort.
    if (c.stages.size() > 1 && c.stages[1] == 1) {
      EXPECT_TRUE(answers[1]);  // No (or no answer): abort
    }
  }
}

// Stages reach whichever row shows the package now. After the rows are replaced, the new row
// receives the installed state and selection. With no row at all, the failure sheet still appears
// and busy is cleared.
TEST_F(InstallStageTest, StagesReachTheRowThatShowsThePackageNow) {
  TResultItem& first = host_.Add(MakePackage("s.zip", 1, true, kPackageDownloaded));
  InstallContext context = first.MakeInstallContext();
  Run(context, {0, 4});
  // The page refills: the old row is freed, a new one shows the package.
  host_.rows.clear();
  TResultItem& again = host_.Add(MakePackage("s.zip", 1, true, kPackageDownloaded));
  Run(context, {6});
  EXPECT_EQ(again.State(), RowState::kInstalled);
  EXPECT_TRUE(again.Selected());
  // And without any row the sheets still come back.
  host_.rows.clear();
  host_.events.clear();
  Run(context, {0, 10});
  EXPECT_TRUE(host_.Saw("failed >result"));
  EXPECT_FALSE(host_.busy);
}

TEST_F(InstallStageTest, AnswersCarryTheCancelAndClosingFlags) {
  InstallContext context;
  context.package_name = "s.zip";
  // With no cancel requested, stages 0, 2 and 8 answer false. With cancel_requested set, stages 3
  // and 4 answer true.
  EXPECT_EQ(Run(context, {0, 2, 8}), (std::vector<bool>{false, false, false}));
  host_.cancel_requested = true;
  EXPECT_EQ(Run(context, {3, 4}), (std::vector<bool>{true, true}));
  host_.cancel_requested = false;
  // An unknown status is logged and otherwise ignored.
  StartLog(machine_dir());
  host_.events.clear();
  EXPECT_EQ(Run(context, {12}), std::vector<bool>{false});
  EXPECT_TRUE(host_.events.empty());
  FlushLog();
  bool logged = false;
  for (const std::string& l : AllLogLines())
    logged = logged || (l.find("TResultItem.InstallCallback") != std::string::npos &&
                        l.find("Invalid status") != std::string::npos);
  EXPECT_TRUE(logged);
  StopLog();
  // Closing: abort, nothing else.
  SetProgramClosing(true);
  // While the program is closing, even success status 6 only answers true and sends no event.
  EXPECT_EQ(Run(context, {6}), std::vector<bool>{true});
  EXPECT_TRUE(host_.events.empty());
  SetProgramClosing(false);
}

}  // namespace
}  // namespace vx
