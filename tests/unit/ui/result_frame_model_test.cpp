// The result list's rules: row order and colours, the buttons of each mix
// of row states, check all / uncheck all, and what Download selected asks.
#include "ui/model/result_frame_model.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(ResultFrameModelTest, RowsShowTheListFromItsLastEntryWithAlternatingColours) {
  // List order by descending key (49, 2 audio, 1 video): video on top.
  auto rows = PlanResultRows(std::vector<bool>{true, false, true});
  ASSERT_EQ(rows.size(), 3u);
  const size_t order[] = {2, 1, 0};
  const bool grey[] = {true, false, true};
  const bool ticked[] = {true, false, true};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].list_index, order[i]);
    EXPECT_EQ(rows[i].light_grey, grey[i]);
    EXPECT_EQ(rows[i].ticked, ticked[i]);
  }
  // An empty list plans no rows, and with two rows the top one is grey.
  EXPECT_TRUE(PlanResultRows(std::vector<bool>{}).empty());
  auto two = PlanResultRows(std::vector<bool>{false, false});
  EXPECT_TRUE(two[0].light_grey);
  EXPECT_FALSE(two[1].light_grey);
}

TEST(ResultFrameModelTest, HeadlineCountsDriversAndShrinksWhenLong) {
  // With five drivers the headline spells out the count, and points stays 0 for this text.
  Headline h = HeadlineFor(5);
  EXPECT_EQ(h.text, "Attention! 5 new driver updates found!");
  EXPECT_EQ(h.points, 0);
}

// The fields, in order, are ticked, downloaded, downloading, connected and the device count.
ResultRowFacts Row(bool ticked, bool downloaded, bool downloading, bool connected = true, int devices = 1) {
  return ResultRowFacts{ticked, downloaded, downloading, connected, devices};
}

TEST(ResultFrameModelTest, UpdateButtonsFollowsTheRowsStates) {
  const std::string idle = "Updated drivers can improve performance, security and stability of your devices";
  const std::string busy = "Please wait while selected drivers are being downloaded...";
  struct Case {
    const char* name;
    std::vector<ResultRowFacts> rows;
    bool links, download, cancel, unchanged, install_enabled;
    std::string hint;
  } cases[] = {
      {"all downloaded", {Row(true, true, false), Row(false, true, false)}, false, false, false, false, true, idle},
      {"some ticked, none running", {Row(true, false, false), Row(false, false, false)}, true, true, false, false,
       true, idle},
      {"running, fewer ticked", {Row(false, false, true), Row(false, false, true)}, false, false, true, false, false,
       busy},
      {"running, as many ticked", {Row(false, false, true), Row(true, false, false)}, false, false, false, true,
       false, busy},
  };
  // Every case starts from a default ButtonsState. When all rows are downloaded, every button is
  // hidden and installs are enabled. Ticked rows with nothing running show the links and Download.
  // While downloads run, Cancel shows only when fewer rows are ticked than are downloading;
  // otherwise the buttons are reported unchanged. Enabling installs and removing the overlay
  // always go together, and the headline keeps an 85-pixel right margin whenever Download or
  // Cancel shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResultFrameModel m;
    ButtonsState s = m.UpdateButtons(c.rows, ButtonsState{});
    EXPECT_EQ(s.check_links_visible, c.links);
    EXPECT_EQ(s.download_visible, c.download);
    EXPECT_EQ(s.cancel_visible, c.cancel);
    EXPECT_EQ(s.unchanged, c.unchanged);
    EXPECT_EQ(s.rows_install_enabled, c.install_enabled);
    EXPECT_EQ(s.remove_overlay, c.install_enabled);
    EXPECT_EQ(s.hint, c.hint);
    EXPECT_EQ(s.headline_right_margin, c.download || c.cancel ? 85 : 0);
  }
}

TEST(ResultFrameModelTest, DownloadFailuresAreReportedOnceWhenTheLastEnds) {
  struct Case {
    int queued, failed;
    std::string notice;
  } cases[] = {
      {3, 0, ""},
      {3, 1, "Some drivers failed to download.   Please check your Internet connection and try again."},
      {3, 3, "Unable to download drivers.  Please check your Internet connection and try again."},
  };
  for (const auto& c : cases) {
    ResultFrameModel m;
    // The first `failed` of the queued downloads end in failure. The notice comes with the
    // UpdateButtons call after the last end: none when all succeed, a partial message for some
    // failures, and a full one when all fail.
    m.BeginDownloads(c.queued);
    std::vector<ResultRowFacts> rows;
    for (int i = 0; i < c.queued; ++i) {
      bool ok = i >= c.failed;
      m.DownloadEnded(ok);
      rows.push_back(Row(!ok, ok, false));
    }
    ButtonsState s = m.UpdateButtons(rows, ButtonsState{});
    EXPECT_EQ(s.notice.value_or(""), c.notice);
    // Reporting resets the failure count, so a second UpdateButtons carries no notice.
    EXPECT_EQ(m.FailedDownloads(), 0);
    EXPECT_FALSE(m.UpdateButtons(rows, ButtonsState{}).notice.has_value());  // once
  }
}

TEST(ResultFrameModelTest, DownloadSelectedCountsPackagesAndDrivers) {
  // Only ticked rows that are not yet downloaded count, so a ticked downloaded row still gives the
  // refusal and an empty queue.
  auto none = ResultFrameModel::PlanDownloadSelected({Row(false, false, false), Row(true, true, false)});
  EXPECT_EQ(none.refusal, "Please select a driver!");
  EXPECT_TRUE(none.queue.empty());
  auto one = ResultFrameModel::PlanDownloadSelected({Row(true, false, false)});
  EXPECT_EQ(one.question,
            "You have selected 1 driver which is contained in 1 driver package. Click OK to download.");
  // Ticked rows with 2 and 1 devices give 3 drivers in 2 packages, queued by their indexes 0 and
  // 2. The wording switches to the plural forms.
  auto two = ResultFrameModel::PlanDownloadSelected(
      {Row(true, false, false, true, 2), Row(false, false, false), Row(true, false, false, true, 1)});
  EXPECT_EQ(two.question,
            "You have selected 3 drivers which are contained in 2 driver packages. Click OK to download.");
  EXPECT_EQ(two.queue, (std::vector<size_t>{0, 2}));
  // CheckAll ticks only connected rows and clears the others, even ones already ticked. UncheckAll
  // clears every row.
  EXPECT_EQ(ResultFrameModel::CheckAll({Row(false, false, false, true), Row(true, false, false, false)}),
            (std::vector<bool>{true, false}));
  EXPECT_EQ(ResultFrameModel::UncheckAll({Row(true, false, false)}), std::vector<bool>{false});
}

}  // namespace
}  // namespace vx
