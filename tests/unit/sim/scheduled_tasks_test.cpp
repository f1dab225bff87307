/*
 * Tests the simulated schtasks command: the Windows command-line splitter and create, replace,
 * delete and query runs against a machine.
 */
#include "platform/sim/scheduled_tasks.h"

#include <gtest/gtest.h>

#include "platform/sim/machine.h"
#include "support/test_machine.h"

namespace vx::sim {
namespace {

// Backslashes stay literal unless they come before a quote, \" gives a quote inside an argument,
// and "" gives one empty argument.
TEST(SchtasksTest, CommandLinesSplitAsWindowsSplitsThem) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {R"(a b  c)", {"a", "b", "c"}},
      {R"("C:\Program Files\x.exe" /F)", {"C:\\Program Files\\x.exe", "/F"}},
      {R"(/TR "\"C:\Program Files\R.exe\"")", {"/TR", "\"C:\\Program Files\\R.exe\""}},
      {R"(a\\b "c\\" d)", {"a\\\\b", "c\\", "d"}},
      {R"("")", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWindowsArgs(c.line), c.args) << c.line;
}

class SchtasksMachineTest : public test::MachineFixture {
 protected:
  // The split words and the raw line both go to RunSchtasks; out_ is cleared so it holds only this
  // run's output.
  int Run(const std::string& line) {
    auto words = SplitWindowsArgs(line);
    out_.clear();
    return RunSchtasks(*CurrentMachine(), words, line, out_);
  }
  std::string out_;
};

TEST_F(SchtasksMachineTest, CreateReplaceDeleteAndQuery) {
  EXPECT_EQ(Run(R"(/Create /TN "T 1" /TR "\"C:\a b.exe\"" /SC ONLOGON /RL HIGHEST /F)"), 0) << out_;
  EXPECT_EQ(Run(R"(/Create /TN "T 1" /TR x.exe /SC onlogon)"), 1);  // exists, no /F
  // A replace with /F keeps none of the old settings, so the run level falls back to LIMITED
  // without /RL.
  EXPECT_EQ(Run(R"(/Create /TN "T 1" /TR y.exe /SC daily /F)"), 0);
  auto tasks = ScheduledTasks(*CurrentMachine());
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].command, "y.exe");
  EXPECT_EQ(tasks[0].trigger, "DAILY");
  EXPECT_EQ(tasks[0].run_level, "LIMITED");
  EXPECT_EQ(Run(R"(/Query /TN "T 1")"), 0);
  EXPECT_EQ(Run(R"(/Delete /TN "T 1" /F)"), 0);
  EXPECT_EQ(Run(R"(/Delete /TN "T 1" /F)"), 1);
  EXPECT_EQ(out_, "ERROR: The system cannot find the file specified.");
  EXPECT_EQ(Run(R"(/Create /TN "a\b" /TR x /SC ONLOGON)"), 1);  // a name never makes a key path
  EXPECT_EQ(Run("/Create /TR x /SC ONLOGON"), 1);
  EXPECT_TRUE(ScheduledTasks(*CurrentMachine()).empty());
  // Every one of the eight runs is recorded, failed ones included.
  EXPECT_EQ(SchtasksCalls(*CurrentMachine()).size(), 8u);
}

}  // namespace
}  // namespace vx::sim
