/*
 * Checks the single-instance claim, the named mutex beneath it, and the messages sent to other
 * programs' windows. SingleInstanceTest shortens the hand-over timing so that searches that fail
 * end quickly. SimSingleInstanceTest reads the simulated desktop's posted messages as name and
 * wparam pairs in posting order. Its tests compare these against what was posted before each step.
 */
#include "app/lifecycle/single_instance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/platform.h"
#include "support/test_machine.h"
#ifndef _WIN32
#include <unistd.h>

#include "platform/sim/desktop.h"
#include "platform/sim/machine.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceTest : public test::MachineFixture {
 protected:
  // find_limit bounds how long a second start searches for the first's window, polling every
  // find_poll. Test 903 relies on that limit.
  HandOverTiming Fast() {
    HandOverTiming t;
    t.find_limit = 300ms;
    t.find_poll = 10ms;
    t.restore_to_start = 20ms;
    return t;
  }
};

TEST_F(SingleInstanceTest, OneCreateOrOpenTellsFirstFromSecond) {
  auto first = platform::CreateOrOpenNamedMutex("VantrixTestMutex");
  ASSERT_EQ(first.outcome, platform::MutexOpen::kCreated);
  ASSERT_TRUE(first.handle);
  auto second = platform::CreateOrOpenNamedMutex("VantrixTestMutex");
  EXPECT_EQ(second.outcome, platform::MutexOpen::kExists);
  // Only the creator holds a handle; reset below, it lets the name be created anew.
  EXPECT_FALSE(second.handle);
  // Names are case-sensitive, as kernel object names are.
  EXPECT_EQ(platform::CreateOrOpenNamedMutex("vantrixtestmutex").outcome,
            platform::MutexOpen::kCreated);
  first.handle.reset();
  EXPECT_EQ(platform::CreateOrOpenNamedMutex("VantrixTestMutex").outcome,
            platform::MutexOpen::kCreated);
}

TEST_F(SingleInstanceTest, TheFirstStartKeepsTheMutex) {
  InstanceClaim first = ClaimSingleInstance("", Fast());
  EXPECT_EQ(first.outcome, InstanceOutcome::kFirst);
  ASSERT_TRUE(first.mutex);
  // No window yet: a second start looks for it, then gives up.
  const auto t0 = std::chrono::steady_clock::now();
  InstanceClaim second = ClaimSingleInstance("/START", Fast());
  EXPECT_EQ(second.outcome, InstanceOutcome::kNoWindow);
  // Giving up takes nearly the whole 300ms limit, so the search really waited.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
  EXPECT_FALSE(second.mutex);
}

#ifndef _WIN32
class SimSingleInstanceTest : public SingleInstanceTest {
 protected:
  // A fresh view of the current machine on each call, so a later call sees windows and posts made
  // since.
  sim::Desktop Desktop() { return sim::Desktop(*sim::CurrentMachine()); }
  std::vector<std::pair<std::string, uint64_t>> Posted() {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& p : Desktop().Posted()) out.emplace_back(p.message_name, p.wparam);
    return out;
  }
};

TEST_F(SimSingleInstanceTest, ASecondStartHandsOverByParameter) {
  InstanceClaim first = ClaimSingleInstance("", Fast());
  ASSERT_EQ(first.outcome, InstanceOutcome::kFirst);
  // A window titled alike but of another class is not the program's.
  ASSERT_TRUE(Desktop().OpenWindow("Notepad", "Vantrix", getpid()));
  ASSERT_TRUE(Desktop().OpenWindow("TForm1a", "Vantrix", getpid()));
  struct Case {
    const char* parameter;
    std::vector<std::pair<std::string, uint64_t>> posted;
  } cases[] = {
      {"", {{"VXRestore", 1026}}},
      {"/START", {{"VXRestore", 1026}, {"VXStart", 1030}}},
      {"/INSTALL", {{"VXRestore", 1026}}},  // only the service modes' exact spelling counts
  };
  for (const auto& c : cases) {
    // Posts build up over the cases, so each case checks only the tail after this count.
    const size_t before = Posted().size();
    InstanceClaim second = ClaimSingleInstance(c.parameter, Fast());
    EXPECT_EQ(second.outcome, InstanceOutcome::kHandedOver) << c.parameter;
    auto posted = Posted();
    ASSERT_EQ(posted.size(), before + c.posted.size()) << c.parameter;
    for (size_t i = 0; i < c.posted.size(); ++i) EXPECT_EQ(posted[before + i], c.posted[i]);
  }
  // Nothing went to the Notepad window.
  for (const auto& p : Desktop().Posted()) EXPECT_EQ(p.window_class, "TForm1a");
}

TEST_F(SimSingleInstanceTest, ASecondStartWaitsForAWindowStillBeingMade) {
  InstanceClaim first = ClaimSingleInstance("", Fast());
  // The window appears about 100ms later, while the second start is polling every 10ms.
  std::thread maker([this] {
    std::this_thread::sleep_for(100ms);
    sim::Desktop(*sim::CurrentMachine()).OpenWindow("TForm1a", "Vantrix", getpid());
  });
  // The window comes well within the limit even on a loaded machine.
  HandOverTiming timing = Fast();
  timing.find_limit = 5000ms;
  InstanceClaim second = ClaimSingleInstance("/START", timing);
  // Joined before the checks so the thread cannot outlive the test's machine.
  maker.join();
  EXPECT_EQ(second.outcome, InstanceOutcome::kHandedOver);
  EXPECT_TRUE(second.start_posted);
  // VXRestore comes first, then the VXStart that /START asks for.
  ASSERT_EQ(Posted().size(), 2u);
  EXPECT_EQ(Posted()[1].first, "VXStart");
}

TEST_F(SimSingleInstanceTest, TheMutexWorksAcrossProcessesAndGoesWithItsHolder) {
  test::TempDir dir;
  {
    test::Child holder;
    // The child attaches to the same machine directory as this fixture, so both processes share
    // one mutex namespace.
    ASSERT_TRUE(
        holder.Start({(test::ProgramDir() / "vx_test_child").string(), "mutex-hold",
                      (machine_dir() / "machine").string(), "Vantrix", dir.path().string()}));
    // The child writes held through a rename, so the file is complete when it appears.
    ASSERT_TRUE(test::WaitForFile(dir.path() / "held"));
    std::ifstream held(dir.path() / "held");
    std::string what;
    held >> what;
    EXPECT_EQ(what, "created");
    EXPECT_EQ(platform::CreateOrOpenNamedMutex("Vantrix").outcome, platform::MutexOpen::kExists);
    // The mutex is held elsewhere and no window exists, so the claim searches and gives up.
    EXPECT_EQ(ClaimSingleInstance("", Fast()).outcome, InstanceOutcome::kNoWindow);
    // Creating stop ends the holder's wait loop.
    std::ofstream(dir.path() / "stop").put('1');
  }  // the holder has ended
  EXPECT_EQ(ClaimSingleInstance("", Fast()).outcome, InstanceOutcome::kFirst);
}

TEST_F(SimSingleInstanceTest, OtherProductsHearThatThisOneIsInstalled) {
  ASSERT_TRUE(Desktop().OpenWindow("TMain", "Other Product", getpid()));
  // The count is of windows reached: only Other Product has one.
  EXPECT_EQ(NotifyOtherProducts({"Other Product", "Missing Product"}), 1);
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0], (std::pair<std::string, uint64_t>{"VXInstalled", 1055}));
}

TEST_F(SimSingleInstanceTest, AFirstStartIsBroadcastToEveryTopWindow) {
  ASSERT_TRUE(Desktop().OpenWindow("TMain", "Other Product", getpid()));
  ASSERT_TRUE(Desktop().OpenWindow("Notepad", "Untitled", getpid()));
  // Both top windows receive it, whatever their class or title.
  EXPECT_EQ(BroadcastProductStart(), 2);
  ASSERT_EQ(Posted().size(), 2u);
  for (const auto& post : Posted())
    EXPECT_EQ(post, (std::pair<std::string, uint64_t>{std::string(kStartBroadcastMessage), 1055}));
}
#endif

}  // namespace
}  // namespace vx
