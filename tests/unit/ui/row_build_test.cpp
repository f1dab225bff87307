#include "ui/model/row_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/closing.h"
#include "row_test_host.h"
#include "ui/model/result_item.h"

namespace vx {
namespace {

// Every row is made once, in order, a batch at a time.
TEST(RowBuildTest, BatchesCoverTheListInOrder) {
  struct Case {
    size_t rows, per_batch, batches;
  } cases[] = {{0, 3, 0}, {1, 3, 1}, {3, 3, 1}, {7, 3, 3}, {9, 3, 3}, {5, 1, 5}, {4, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.per_batch) + " a batch");
    RowBuild build(c.per_batch);
    build.Start(c.rows);
    std::vector<size_t> made;
    size_t batches = 0;
    for (RowBuild::Batch b = build.Next(); !b.empty(); b = build.Next()) {
      ASSERT_LE(b.last - b.first, build.RowsPerBatch());
      for (size_t i = b.first; i < b.last; ++i) made.push_back(i);
      build.Made(b);
      ++batches;
      ASSERT_LE(batches, c.rows) << "the build does not end";
    }
    EXPECT_EQ(batches, c.batches);
    ASSERT_EQ(made.size(), c.rows);
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i], i);
    EXPECT_FALSE(build.Building());
  }
}

// What needs every window waits for the last batch; a refill drops what
// was held for the list before, and a batch of that list counts for nothing.
TEST(RowBuildTest, HeldActionsRunOnceTheLastBatchIsMadeAndARefillDropsThem) {
  RowBuild build(2);
  std::vector<std::string> ran;
  build.WhenBuilt([&] { ran.push_back("idle"); });
  EXPECT_EQ(ran, std::vector<std::string>{"idle"});

  build.Start(3);
  build.WhenBuilt([&] { ran.push_back("first"); });
  build.WhenBuilt([&] { ran.push_back("second"); });
  build.Made(build.Next());
  EXPECT_EQ(ran.size(), 1u);
  build.Made(build.Next());
  EXPECT_EQ(ran, (std::vector<std::string>{"idle", "first", "second"}));
  build.Made(build.Next());  // empty: nothing runs twice
  EXPECT_EQ(ran.size(), 3u);

  build.Start(4);
  const RowBuild::Batch stale = build.Next();
  build.WhenBuilt([&] { ran.push_back("dropped"); });
  build.Start(1);
  build.Made(stale);  // two rows of the list before
  EXPECT_TRUE(build.Building());
  build.Made(build.Next());
  EXPECT_FALSE(build.Building());
  EXPECT_EQ(ran.size(), 3u);
}

// "Download selected" pressed while the windows are still being made acts
// on the whole list: the rows' models exist before their windows, so the
// rows not shown yet are counted and queued, and show it once made.
TEST(RowBuildTest, DownloadSelectedDuringTheBuildActsOnTheWholeList) {
  SetProgramClosing(false);
  test::RowTestHost host;
  const std::vector<bool> ticks = {true, false, true, false, false, true, true};
  for (size_t i = 0; i < ticks.size(); ++i) host.Add(test::MakePackage("pkg" + std::to_string(i), 2));
  for (size_t i = 0; i < ticks.size(); ++i) host.rows[i]->SetTicked(ticks[i]);

  RowBuild build(3);
  build.Start(host.rows.size());
  build.Made(build.Next());
  ASSERT_EQ(build.Built(), 3u);

  std::vector<ResultRowFacts> facts;
  for (const auto& row : host.rows) facts.push_back(RowFactsOf(*row));
  const ResultFrameModel::DownloadPlan plan = ResultFrameModel::PlanDownloadSelected(facts);
  EXPECT_TRUE(plan.refusal.empty());
  EXPECT_EQ(plan.packages, 4);
  EXPECT_EQ(plan.drivers, 8);
  EXPECT_EQ(plan.queue, (std::vector<size_t>{0, 2, 5, 6}));
  for (size_t i : plan.queue) host.rows[i]->UpdateState(RowRequest::kQueue);
  for (size_t i : plan.queue) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(host.Saw("queue pkg" + std::to_string(i)));
    EXPECT_TRUE(RowFactsOf(*host.rows[i]).downloading);
    EXPECT_FALSE(host.rows[i]->View().tick_box);
  }
  // The rest of the windows are made afterwards from the same models.
  while (build.Building()) build.Made(build.Next());
  EXPECT_EQ(build.Built(), host.rows.size());
}

}  // namespace
}  // namespace vx
