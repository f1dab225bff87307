/*
 * Tests TfrmHistory, the download history page. It builds one row for each package that has a
 * pre-install record, a status file and a downloaded file, listed newest first. The status decides
 * each row's state and the details panel shown. Delete asks first, then removes the package's
 * three files and resets the matching row on the results page. An install started from the history
 * goes through RowInstaller with a stubbed install routine, and the page stays busy until the
 * routine's last stage. The page swaps between the list and an empty sheet, and reports the change
 * through SetOnSheet.
 */
#include "ui/model/history_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/closing.h"
#include "common/date_time.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "engine/core_driver_list.h"
#include "engine/package_status.h"
#include "install/core.h"
#include "row_test_host.h"
#include "support/test_machine.h"
#include "ui/model/row_install.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RowTestHost;

// This is the setup class GUID written into each pre-install record as ClassGUID.
constexpr char kMediaGuid[] = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
// Status files store this day as the integer 45000, and the details panel must show the same day
// through FormatShortDate.
constexpr double kDay = 45000;  // 2023-03-15

void WriteFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // Truncating matters because tests rewrite status files, and any leftover keys would change the
  // row's state.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A pre-install record of one device, as a scan leaves it.
std::string PreText(const std::string& file, const std::string& name) {
  // The records use CRLF INI text. FName carries a prefix, and PackageName is derived from it with
  // PackageNameOf, which is the name rows are later found by.
  return "[Settings]\r\nBase=03-01-2023\r\nGenerated=44999.5\r\n\r\n[1-scan]\r\nDeviceName=" + name +
         "\r\nFName=" + file + "\r\nPackageName=" + PackageNameOf(file) +
         "\r\nDate1=01-02-2019\r\nDate2=06-30-2022\r\nVendor=Realtek\r\nVersion1=1.0\r\n"
         "Version2=2.0\r\nDescription=" + name + " Driver\r\nClass=Sound\r\nClassName=MEDIA\r\n"
         "ClassGUID=" + std::string(kMediaGuid) + "\r\nIsConnected=1\r\nMd5Hash=0123abcd\r\n"
         "Group=Audio\r\nIsPending=0\r\nIsSystemDriver=0\r\n\r\n[1]\r\nDeviceDescRaw=" + name +
         "\r\nCount=1\r\nWinner=0\r\n\r\n[1-drv-0]\r\nWinner=1\r\nDeviceDescription=" + name + "\r\n";
}

class HistoryPageTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    SetProgramClosing(false);
    ResetCoreState();
#ifdef _WIN32
    // CoreInit fills Params, so the base and download folders can only be read after it; on
    // Windows they are placed under the scratch folder.
    ASSERT_TRUE(CoreInit(kProductFolderName, scratch_.path() / "Vantrix", scratch_.path() / "Drivers", false));
#else
    ASSERT_TRUE(CoreInit(kProductFolderName, {}, {}, false));
#endif
    base_ = Params().base_dir;
    downloads_ = Params().download_dir;
    fs::create_directories(base_);
    fs::create_directories(downloads_);
    // The host gets the same download folder, so the rows it builds see the same files as the
    // page.
    outer_.download_dir = downloads_;
  }
  void TearDown() override {
    // Core workers are awaited before the install routine is cleared, so that no worker still runs
    // it.
    EXPECT_TRUE(WaitForCoreWorkers(30s));
    SetInstallRoutine({});
    test::MachineFixture::TearDown();
  }

  // A downloaded package with the given status file body.
  void Package(const std::string& name, const std::string& status) {
    // A package is given all three files the page looks for; the Downloaded day is added after the
    // status lines passed in.
    WriteFile(PackagePrePath(base_, name), PreText("0a1b_" + name, "Device " + name));
    WriteFile(PackageStatusPath(base_, name),
              "[Settings]\r\n" + status + "Downloaded=" + std::to_string(static_cast<int>(kDay)) + "\r\n");
    WriteFile(downloads_ / name, "package");
  }
  TResultItem* RowOf(TfrmHistory& page, const std::string& name) {
    return page.FindRow(name, true);
  }

  test::TempDir scratch_;
  fs::path base_, downloads_;
  RowTestHost outer_;
};

TEST_F(HistoryPageTest, RowsDetailsAndTheEmptySheetFollowTheStatusFiles) {
  TfrmHistory page(outer_, base_, downloads_);
  std::vector<TfrmHistory::Sheet> sheets;
  page.SetOnSheet([&](TfrmHistory::Sheet s) { sheets.push_back(s); });
  // With no files at all, the first opening reports the empty sheet.
  page.ShowHistoryPage();
  EXPECT_EQ(page.RowCount(), 0u);
  ASSERT_EQ(sheets.back(), TfrmHistory::Sheet::kHistoryEmpty);

  Package("a.zip", "Status=Downloaded\r\n");
  Package("b.zip", "Status=Installed\r\n");
  Package("c.zip", "Status=Pending\r\n");
  Package("d.zip", "Status=Pending\r\nCheckAfterRestart=1\r\n");
  // gone.zip has a record but no downloaded file, so it gets no row: five records give four rows.
  WriteFile(PackagePrePath(base_, "gone.zip"), PreText("0a1b_gone.zip", "No file"));
  page.ShowHistoryPage();
  EXPECT_EQ(sheets.back(), TfrmHistory::Sheet::kHistory);
  ASSERT_EQ(page.RowCount(), 4u);
  EXPECT_EQ(page.Title(), "Download history");

  // The list's last entry is at the top, the top row light grey.
  TDriversList list;
  list.SetDownloadFolder(downloads_);
  // The driver list is sorted the same way, and the page shows it reversed, so row i is list[3 -
  // i] and even rows are grey.
  list.ScanPreFiles(base_, DriverListKind::kHistory);
  list.Sort();
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(page.Row(i).Package().package_name, list[3 - i].package_name);
    EXPECT_EQ(page.Row(i).ParityGrey(), i % 2 == 0);
    EXPECT_TRUE(page.Row(i).HistoryMode());
  }

  // d.zip shows that a pending status with CheckAfterRestart=1 becomes a reboot-required row, yet
  // its panel reads as installed.
  struct Case {
    const char* name;
    RowState state;
    RowStatusText status;
    HistoryPanel panel;
    const char* panel_status;
    bool install;
  } cases[] = {
      {"a.zip", RowState::kDownloaded, RowStatusText::kDownloaded, HistoryPanel::kDownloaded,
       "This driver has not yet been installed", true},
      {"b.zip", RowState::kInstalled, RowStatusText::kInstalled, HistoryPanel::kInstalled,
       "Successfully installed", false},
      {"c.zip", RowState::kPending, RowStatusText::kPending, HistoryPanel::kPending,
       "There was a problem installing this drive. Future scans will search for a better solution.", true},
      {"d.zip", RowState::kRebootRequired, RowStatusText::kRebootRequired, HistoryPanel::kInstalled,
       "Successfully installed", false},
  };
  EXPECT_EQ(page.Details().panel, HistoryPanel::kNone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TResultItem* row = RowOf(page, c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->State(), c.state);
    const RowView v = row->View();
    EXPECT_EQ(v.status, c.status);
    // History rows never show the tick box, install, cancel or warning controls.
    EXPECT_FALSE(v.tick_box || v.install_button || v.cancel_button || v.warning_icon);
    row->SelectClick();
    EXPECT_EQ(page.Selected(), row);
    const HistoryDetails d = page.Details();
    EXPECT_EQ(d.panel, c.panel);
    EXPECT_EQ(d.status, c.panel_status);
    EXPECT_EQ(d.install_visible, c.install);
    EXPECT_EQ(d.date, FormatShortDate(kDay));
    // Only the Downloaded panel carries a name.
    EXPECT_EQ(d.name.empty(), c.panel != HistoryPanel::kDownloaded);
  }

  // A pending package asks whether to retry; No starts nothing.
  RowOf(page, "c.zip")->SelectClick();
  // Answering No to the retry question must not start an install.
  outer_.answers = {kAnswerNo};
  page.btnInstallClick();
  ASSERT_EQ(outer_.asked.size(), 1u);
  EXPECT_NE(outer_.asked[0].find("The last install of this driver failed"), std::string::npos);
  EXPECT_FALSE(outer_.Saw("install c.zip"));

  // A second opening reads the files again.
  WriteFile(PackageStatusPath(base_, "a.zip"), "[Settings]\r\nStatus=Installed\r\n");
  // Opening the page again rereads the status files and drops the selection, so a.zip now reads as
  // installed.
  page.ShowHistoryPage();
  EXPECT_EQ(RowOf(page, "a.zip")->State(), RowState::kInstalled);
  EXPECT_EQ(page.Selected(), nullptr);
}

TEST_F(HistoryPageTest, DeleteAsksRemovesTheFilesAndUpdatesTheResultRow) {
  Package("a.zip", "Status=Downloaded\r\n");
  Package("b.zip", "Status=Downloaded\r\n");
  // The results page shows a.zip as downloaded.
  TResultItem& result_row = outer_.Add(test::MakePackage("a.zip", 1, true, kPackageDownloaded));
  // Recompute makes the results row read its status from the files, which mark it downloaded.
  result_row.UpdateState(RowRequest::kRecompute);
  ASSERT_EQ(result_row.State(), RowState::kDownloaded);

  TfrmHistory page(outer_, base_, downloads_);
  std::vector<TfrmHistory::Sheet> sheets;
  page.SetOnSheet([&](TfrmHistory::Sheet s) { sheets.push_back(s); });
  page.ShowHistoryPage();
  ASSERT_EQ(page.RowCount(), 2u);

  // Nothing selected.
  page.btnDeleteClick();
  page.btnInstallClick();
  EXPECT_EQ(outer_.asked, (std::vector<std::string>{"Please select a driver!", "Please select a driver!"}));

  TResultItem* a = RowOf(page, "a.zip");
  a->SelectClick();
  // A 0 stands for a question that could not be shown; like No, it must keep the file and the row.
  for (int refusal : {kAnswerNo, 0}) {  // No, or a question that could not be shown
    outer_.answers = {refusal};
    page.btnDeleteClick();
    EXPECT_TRUE(fs::exists(downloads_ / "a.zip")) << refusal;
    EXPECT_FALSE(a->Hidden()) << refusal;
  }

  // No answers are queued here, and the comment and the checks below treat this as a Yes.
  page.btnDeleteClick();  // Yes
  EXPECT_EQ(outer_.asked.back(), "Are you sure you wish to delete driver?");
  EXPECT_TRUE(a->Hidden());
  EXPECT_EQ(page.Selected(), nullptr);
  EXPECT_EQ(page.Details().panel, HistoryPanel::kNone);
  // The downloaded package, its pre-install record and its status file must all be gone.
  for (const fs::path& f : {downloads_ / "a.zip", PackagePrePath(base_, "a.zip"), PackageStatusPath(base_, "a.zip")})
    EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(outer_.Saw("deleted a.zip"));
  // The results page row for the same package goes back to not downloaded, with its tick box
  // shown.
  EXPECT_EQ(result_row.State(), RowState::kNotDownloaded);
  EXPECT_TRUE(result_row.View().tick_box);
  EXPECT_FALSE(page.ShowsEmptySheet());

  // Deleting the last row switches to the empty sheet.
  sheets.clear();
  RowOf(page, "b.zip")->SelectClick();
  page.btnDeleteClick();
  EXPECT_TRUE(page.ShowsEmptySheet());
  // Deleting the last row must switch to the empty sheet exactly once.
  EXPECT_EQ(sheets, std::vector<TfrmHistory::Sheet>{TfrmHistory::Sheet::kHistoryEmpty});
  page.ShowHistoryPage();
  EXPECT_EQ(page.RowCount(), 0u);
}

TEST_F(HistoryPageTest, AnInstallFromTheHistoryKeepsThePageBusyUntilItsLastStage) {
  Package("a.zip", "Status=Downloaded\r\n");
  PumpedMainThread main;
  TfrmHistory page(outer_, base_, downloads_);
  RowInstaller installer(page, main);
  outer_.installer = &installer;
  page.ShowHistoryPage();
  std::vector<bool> busy_at;
  // The stub reports five stages, 2 to 6, through the progress callback instead of installing
  // anything.
  SetInstallRoutine([&](const std::string& name, const InstallStageCallback& progress) {
    for (int s : {2, 3, 4, 5}) {
      bool answer = false;
      progress(s, answer, 1, 2);
    }
    // The pipeline records the outcome before its last stage.
    WriteFile(PackageStatusPath(base_, name), "[Settings]\r\nStatus=Installed\r\nDownloaded=45000\r\n");
    bool answer = false;
    progress(6, answer, 1, 0);
    return true;
  });
  outer_.events.clear();
  RowOf(page, "a.zip")->SelectClick();
  page.btnInstallClick();
  EXPECT_TRUE(outer_.busy);  // stage 0 ran on this thread
  EXPECT_TRUE(outer_.dim);
  ASSERT_TRUE(main.PumpUntil([] { return !IsInstallInProgress(); }, 30s));
  // One more Pump delivers main-thread work posted as the install ended, such as clearing the busy
  // state.
  main.Pump();
  EXPECT_FALSE(outer_.busy);
  EXPECT_FALSE(outer_.dim);
  // The refill made new rows; the install found the new one and selected it.
  TResultItem* row = RowOf(page, "a.zip");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->State(), RowState::kInstalled);
  EXPECT_EQ(page.Selected(), row);
  EXPECT_EQ(page.Details().panel, HistoryPanel::kInstalled);
  EXPECT_TRUE(outer_.Saw("success Driver was successfully installed! >history"));
  const auto busy = std::find(outer_.events.begin(), outer_.events.end(), "busy");
  const auto idle = std::find(outer_.events.begin(), outer_.events.end(), "idle");
  ASSERT_NE(busy, outer_.events.end());
  ASSERT_NE(idle, outer_.events.end());
  // Between the first busy and the first idle event, the test expects exactly five waits, one for
  // each stage the stub reports.
  EXPECT_EQ(std::count_if(busy, idle, [](const std::string& e) { return e.rfind("wait ", 0) == 0; }), 5);
}

}  // namespace
}  // namespace vx
