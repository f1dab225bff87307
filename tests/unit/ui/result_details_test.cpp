/*
 * Tests how the bottom band under the result list is chosen for a row: details with current and
 * latest driver values, a summary, or a pending or installed notice. It also tests how
 * ResultDetailsModel hides the details after a pointer tick and brings them back on the next
 * selection. Rows are real TResultItem objects built from RowPackage data through small helpers.
 * The fixture keeps the rows alive in rows_ because BottomBandFor and the model take raw pointers.
 * DetailValueOffset's column rule is checked on its own.
 */
#include "ui/model/result_details.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/package_status.h"
#include "ui/model/result_item.h"

namespace vx {
namespace {

// second_text holds the installed version, which the band shows as the current version.
RowDevice Device(std::string name, std::string version, std::string date, bool system_driver = false) {
  RowDevice d;
  d.name = std::move(name);
  d.second_text = std::move(version);
  d.date = std::move(date);
  d.system_driver = system_driver;
  return d;
}

// The package's version and date become the latest values in the details panel, and the default
// state makes it a new package.
RowPackage Package(std::vector<RowDevice> devices, std::string version = "2.0.1.5",
                   std::string date = "03/04/2024", uint8_t state = kPackageNew) {
  RowPackage p;
  p.title = "Vendor - Driver";
  p.package_name = "pkg.zip";
  p.file_name = "pkg.zip";
  p.version = std::move(version);
  p.date = std::move(date);
  p.package_state = state;
  p.devices = std::move(devices);
  return p;
}

class ResultDetailsTest : public ::testing::Test {
 protected:
  ResultItemHost host_;
  std::vector<std::unique_ptr<TResultItem>> rows_;

  // rows_ owns each row, so the returned reference stays valid for the whole test. history builds
  // the history-page form of the row.
  TResultItem& Row(RowPackage package, bool history = false) {
    rows_.push_back(std::make_unique<TResultItem>(host_, history, true, std::move(package)));
    return *rows_.back();
  }
};

TEST_F(ResultDetailsTest, SelectionPicksThePanelAndItsValues) {
  struct Case {
    const char* what;
    RowPackage package;
    int list_click;  // -2: select the row itself; else a device of its list
    BottomPanel panel;
    std::string device, current_version, current_date, latest_version, latest_date;
  };
  const std::vector<RowDevice> two = {Device("Cam A", "1.0", "01/01/2020"), Device("Cam B", "1.1", "02/02/2021")};
  // A system driver shows System for both current fields, and an empty date becomes Unknown. An
  // expandable row shows details only once a device in its list is picked.
  const Case cases[] = {
      {"single device", Package({Device("Audio", "6.0.1", "05/06/2019")}), -2, BottomPanel::kDetails, "Audio",
       "6.0.1", "05/06/2019", "2.0.1.5", "03/04/2024"},
      {"inbox driver shows System for both", Package({Device("Disk", "10.0.1", "06/21/2006", true)}), -2,
       BottomPanel::kDetails, "Disk", "System", "System", "2.0.1.5", "03/04/2024"},
      {"unknown and empty values", Package({Device("Pad", "Unknown", "")}, "Unknown", ""), -2,
       BottomPanel::kDetails, "Pad", "Unknown", "Unknown", "Unknown", "Unknown"},
      {"expandable row, second device", Package(two), 1, BottomPanel::kDetails, "Cam B", "1.1", "02/02/2021",
       "2.0.1.5", "03/04/2024"},
      {"expandable row, no device picked", Package(two), -2, BottomPanel::kSummary, "", "", "", "", ""},
      {"expandable row, empty list space", Package(two), -1, BottomPanel::kSummary, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TResultItem& row = Row(c.package);
    // Multi-device rows are expanded first, so a list click has a device list to land on.
    if (row.Expandable()) row.Expand();
    // -2 only selects the row. Other values also click that index in the device list, where -1 is
    // empty list space.
    if (c.list_click == -2) {
      row.SelectClick();
    } else {
      row.SelectClick();
      row.ListClick(c.list_click);
    }
    const BottomBand band = BottomBandFor(&row);
    EXPECT_EQ(band.panel, c.panel);
    EXPECT_EQ(band.device_name, c.device);
    EXPECT_EQ(band.current_version, c.current_version);
    EXPECT_EQ(band.current_date, c.current_date);
    // Latest values are checked only for the details panel; the summary cases leave them empty.
    if (c.panel == BottomPanel::kDetails) {
      EXPECT_EQ(band.latest_version, c.latest_version);
      EXPECT_EQ(band.latest_date, c.latest_date);
    }
    EXPECT_TRUE(band.notice.empty());
  }
}

TEST_F(ResultDetailsTest, NoticesReplaceTheDetailsAndNothingShowsWithoutASelection) {
  // A null row and an unselected row both fall back to the summary.
  EXPECT_EQ(BottomBandFor(nullptr).panel, BottomPanel::kSummary);

  TResultItem& unselected = Row(Package({Device("Audio", "1", "1")}));
  EXPECT_EQ(BottomBandFor(&unselected).panel, BottomPanel::kSummary);

  TResultItem& history = Row(Package({Device("Audio", "1", "1")}), true);
  history.SelectClick();
  EXPECT_EQ(BottomBandFor(&history).panel, BottomPanel::kSummary) << "the history page has its own panels";

  // A pending package replaces the details with a fixed pending notice.
  TResultItem& pending = Row(Package({Device("Net", "1", "1")}, "3.1", "07/08/2023", kPackagePending));
  pending.SelectClick();
  BottomBand band = BottomBandFor(&pending);
  EXPECT_EQ(band.panel, BottomPanel::kPending);
  EXPECT_EQ(band.notice, "This driver did not install correctly. We are looking for a better solution.");

  // An expandable installed package shows its notice with no device picked.
  TResultItem& installed =
      Row(Package({Device("Cam A", "1", "1"), Device("Cam B", "1", "1")}, "3.1", "07/08/2023"));
  // Marking the row installed switches the band to the installed notice, which embeds the
  // package's version and date.
  installed.UpdateState(RowRequest::kSetInstalled);
  installed.SelectClick();
  band = BottomBandFor(&installed);
  EXPECT_EQ(band.panel, BottomPanel::kInstalled);
  EXPECT_NE(band.notice.find("This driver was successfully installed"), std::string::npos);
  EXPECT_NE(band.notice.find("3.1"), std::string::npos);
  EXPECT_NE(band.notice.find("07/08/2023"), std::string::npos);
}

TEST(DetailValueOffset, ColumnRule) {
  struct Case {
    int widest;
    bool date_pair;
    int offset;
  } cases[] = {
      {100, false, 121}, {100, true, 119}, {140, false, 161}, {140, true, 159}, {141, false, 165}, {141, true, 163},
  };
  // The offset is widest+21 up to 140 and widest+24 above 140, and two pixels less for a date
  // pair. For example, 100 gives 121 or 119, 140 gives 161 or 159, and 141 gives 165 or 163.
  for (const Case& c : cases) EXPECT_EQ(DetailValueOffset(c.widest, c.date_pair), c.offset) << c.widest;
}

TEST_F(ResultDetailsTest, PointerWatchHidesUntilTheNextClick) {
  TResultItem& row = Row(Package({Device("Audio", "6.0", "05/06/2019")}));
  row.SelectClick();
  ResultDetailsModel model;
  // Before any selection there is nothing to hide, so a tick reports no change.
  EXPECT_FALSE(model.Watching());
  EXPECT_FALSE(model.PointerTick(false)) << "nothing to hide";

  EXPECT_EQ(model.Select(&row).panel, BottomPanel::kDetails);
  EXPECT_TRUE(model.Watching());
  // A tick with true keeps the details. A tick with false hides them, returns true and ends the
  // watch.
  EXPECT_FALSE(model.PointerTick(true));
  EXPECT_EQ(model.Band().panel, BottomPanel::kDetails);
  EXPECT_TRUE(model.PointerTick(false));
  EXPECT_EQ(model.Band().panel, BottomPanel::kSummary);
  EXPECT_FALSE(model.Watching());

  // A row change keeps the summary; a click on the same row shows it again.
  EXPECT_EQ(model.Refresh(&row).panel, BottomPanel::kSummary);
  EXPECT_EQ(model.Select(&row).panel, BottomPanel::kDetails);
  EXPECT_EQ(model.Refresh(&row).panel, BottomPanel::kDetails);

  // An install ending while shown: the band follows the row's new state.
  row.UpdateState(RowRequest::kSetInstalled);
  // Refresh rereads the row, so its installed state now picks the installed panel.
  EXPECT_EQ(model.Refresh(&row).panel, BottomPanel::kInstalled);

  // Download selected brings the summary forward.
  model.ShowSummary();
  // After ShowSummary, refreshes give the summary, and selecting null also gives the summary.
  EXPECT_EQ(model.Refresh(&row).panel, BottomPanel::kSummary);
  EXPECT_EQ(model.Select(nullptr).panel, BottomPanel::kSummary);
}

}  // namespace
}  // namespace vx
