/*
 * Checks MainWindowModel's rules for the main window: which page each caption tab opens, how the
 * tab captions are coloured, and how a busy page blocks tab changes, scans and showing results. It
 * also covers the busy overlay, the close and end-of-session decisions, registered message
 * handling and the caption hit test. Each test builds a fresh model or calls static and free
 * functions, so no state carries between tests. Within a test the calls run in order, and later
 * expectations depend on the earlier clicks.
 */
#include "ui/model/main_window_model.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(MainWindowModelTest, TabsOpenTheirPagesUnlessAPageIsBusy) {
  MainWindowModel m;
  struct Case {
    int tab;
    MainPage page;
  } cases[] = {{2, MainPage::kBackup}, {3, MainPage::kDrivers}, {4, MainPage::kSettings},
               {5, MainPage::kAbout},  {1, MainPage::kHome}};
  // Each click must succeed, switch the page, select the tab and recolour the captions so only the
  // clicked tab has 0x800000 and the other four have 0xFFFFFF. Tab 1 comes last, which leaves the
  // model on kHome for the busy checks that follow.
  for (const auto& c : cases) {
    EXPECT_TRUE(m.TabClick(c.tab));
    EXPECT_EQ(m.Page(), c.page);
    EXPECT_EQ(m.SelectedTab(), c.tab);
    for (int t = 1; t <= 5; ++t) EXPECT_EQ(m.CaptionColour(t), t == c.tab ? 0x800000u : 0xFFFFFFu);
  }
  // Once the page is busy, tab clicks and scans are refused and the page stays on kHome. Tab 0 is
  // refused here too, while the page is still busy.
  m.SetPageBusy(true);
  EXPECT_FALSE(m.TabClick(4));
  EXPECT_EQ(m.Page(), MainPage::kHome);
  EXPECT_FALSE(m.StartScan());
  EXPECT_FALSE(m.TabClick(0));
}

TEST(MainWindowModelTest, LatestResultWithoutAScanSelectsTheScanTab) {
  MainWindowModel m;
  ASSERT_TRUE(m.TabClick(3));  // the history tab was in front
  // No scan has run, yet showing the result still succeeds: it moves to the drivers page and
  // selects tab 1 instead of the tab 3 that was in front.
  ASSERT_TRUE(m.ShowScanResult());
  EXPECT_EQ(m.Page(), MainPage::kDrivers);
  EXPECT_EQ(m.SelectedTab(), 1);
  EXPECT_EQ(m.CaptionColour(1), 0x800000u);
  EXPECT_EQ(m.CaptionColour(3), 0xFFFFFFu);
  ASSERT_TRUE(m.TabClick(4));
  // While busy, ShowScanResult is refused, and the page and selected tab stay on settings and tab
  // 4.
  m.SetPageBusy(true);
  EXPECT_FALSE(m.ShowScanResult());
  EXPECT_EQ(m.Page(), MainPage::kSettings);
  EXPECT_EQ(m.SelectedTab(), 4);
}

TEST(MainWindowModelTest, CaptionFontsFollowTheLanguage) {
  // The expected sizes are 10 for (1,1), 9 for (3,1) and 8 for (9,1). The size goes back to 9 when
  // the second argument is 2.
  EXPECT_EQ(MainWindowModel::CaptionPoints(1, 1), 10);
  EXPECT_EQ(MainWindowModel::CaptionPoints(3, 1), 9);
  EXPECT_EQ(MainWindowModel::CaptionPoints(9, 1), 8);
  EXPECT_EQ(MainWindowModel::CaptionPoints(9, 2), 9);
}

TEST(MainWindowModelTest, BusyOverlayShowsOnce) {
  MainWindowModel m;
  // StartScan opens the drivers page with the overlay already shown but not covering the whole
  // window. A second ShowBusyOverlay is refused until HideBusyOverlay clears it, and after that
  // the whole-window form is accepted.
  EXPECT_TRUE(m.StartScan());
  EXPECT_EQ(m.Page(), MainPage::kDrivers);
  EXPECT_TRUE(m.OverlayVisible());
  EXPECT_FALSE(m.OverlayWhole());
  EXPECT_FALSE(m.ShowBusyOverlay(true));
  m.HideBusyOverlay();
  EXPECT_TRUE(m.ShowBusyOverlay(true));
  EXPECT_TRUE(m.OverlayWhole());
}

TEST(MainWindowModelTest, CloseRules) {
  struct Case {
    bool busy, install, reboot, shutting_down, question;
    CloseDecision decision;
  } cases[] = {
      {false, false, false, false, false, CloseDecision::kClose},
      {true, false, false, false, false, CloseDecision::kRefuse},
      {false, true, false, false, false, CloseDecision::kRefuse},
      {false, false, true, false, false, CloseDecision::kAskReboot},
      {false, false, true, true, false, CloseDecision::kClose},
      {false, false, true, false, true, CloseDecision::kClose},
  };
  // A busy page or a running install refuses the close. A pending reboot asks unless the session
  // is shutting down or the question flag is set. A fresh model per case keeps SetShuttingDown
  // from one case out of the next.
  for (const auto& c : cases) {
    MainWindowModel m;
    m.SetPageBusy(c.busy);
    if (c.shutting_down) m.SetShuttingDown();
    EXPECT_EQ(m.OnCloseRequest({c.install, c.reboot}, c.question), c.decision)
        << c.busy << c.install << c.reboot << c.shutting_down << c.question;
  }
}

TEST(MainWindowModelTest, EndOfSessionDuringAnInstallForcesItToFinish) {
  MainWindowModel m;
  // With no install running, the query returns false and leaves the shutting-down flag clear. With
  // an install running, it returns true and marks the model as shutting down.
  EXPECT_FALSE(m.OnQueryEndSession({false, false}));
  EXPECT_FALSE(m.ShuttingDown());
  EXPECT_TRUE(m.OnQueryEndSession({true, false}));
  EXPECT_TRUE(m.ShuttingDown());
}

TEST(MainWindowModelTest, RegisteredMessagesActOnlyOnTheirWParam) {
  struct Case {
    const char* name;
    uint64_t wparam;
    bool busy;
    MessageAction action;
    bool busy_after;
  } cases[] = {
      {"VXRestore", 1026, false, MessageAction::kRestore, false},
      {"vxrestore", 1026, true, MessageAction::kRestore, true},
      {"VXRestore", 1030, false, MessageAction::kNone, false},
      {"VXStart", 1030, false, MessageAction::kStartScan, false},
      {"VXStart", 1030, true, MessageAction::kNone, true},
      {"VXStart", 0, false, MessageAction::kNone, false},
      {"VXUninstall", 1027, false, MessageAction::kClose, false},
      {"VXUninstall", 1027, true, MessageAction::kTerminate, false},
      {"VXUninstall", 1, true, MessageAction::kNone, true},
      {"RUVodoR", 1028, false, MessageAction::kNone, false},
  };
  // Name matching ignores case, since vxrestore still restores. A wparam other than the expected
  // one gives kNone, and VXStart is ignored while busy. VXUninstall on a busy page gives
  // kTerminate and clears the busy flag, which busy_after checks. A name the model does not handle
  // gives kNone.
  for (const auto& c : cases) {
    MainWindowModel m;
    m.SetPageBusy(c.busy);
    EXPECT_EQ(m.OnRegisteredMessage(c.name, c.wparam), c.action) << c.name << " " << c.wparam;
    EXPECT_EQ(m.PageBusy(), c.busy_after) << c.name;
  }
}

TEST(MainWindowModelTest, CaptionBandIsAboveTheTabsAndLeftOfHelp) {
  // With 60 and 700 as the last two arguments, y=20 is inside and y=60 is not. x=691 is inside and
  // x=692 is not, so the band ends nine pixels short of 700.
  EXPECT_TRUE(IsCaptionPoint(100, 20, 60, 700));
  EXPECT_FALSE(IsCaptionPoint(100, 60, 60, 700));
  EXPECT_FALSE(IsCaptionPoint(692, 20, 60, 700));
  EXPECT_TRUE(IsCaptionPoint(691, 20, 60, 700));
}

}  // namespace
}  // namespace vx
