// The console's engine session: started through the facade, installs run on
// the engine's install thread while their stages reach the command's own
// thread, and the end of the session closes the engine.
#include "app/console/engine_session.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "common/closing.h"
#include "common/logger.h"
#include "install/core.h"
#include "support/test_machine.h"

namespace vx::console {
namespace {

class EngineSessionTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
#ifndef _WIN32
    context_.machine_dir = machine_dir() / "machine";  // where the fixture made the machine
#endif
    context_.out = &out_;
    context_.err = &err_;
    ResetCoreState();
    SetProgramClosing(false);
  }
  void TearDown() override {
    SetInstallRoutine({});
    ResetCoreState();
    SetProgramClosing(false);
    StopLog();
    test::MachineFixture::TearDown();
  }
  ConsoleContext context_;
  std::ostringstream out_, err_;
};

TEST_F(EngineSessionTest, StagesReachTheCommandsThreadAndTheEndClosesTheEngine) {
  const std::thread::id command_thread = std::this_thread::get_id();
  std::thread::id install_thread;
  SetInstallRoutine([&](const std::string& package, const InstallStageCallback& progress) {
    install_thread = std::this_thread::get_id();
    EXPECT_EQ(package, "pkg.zip");
    for (int stage : {3, 4, 5, 6}) {
      bool answer = false;
      progress(stage, answer, 1, 0);
      if (answer) return false;
    }
    return true;
  });
  struct Case {
    int cancel_at;  // the stage whose answer cancels; -1: stage 0, 99: none
    std::vector<int> stages;
    bool started;
  };
  for (const Case& c :
       {Case{99, {0, 3, 4, 5, 6}, true}, Case{-1, {0, 11}, false}, Case{4, {0, 3, 4}, true}}) {
    SCOPED_TRACE(c.cancel_at);
    {
      EngineSession engine;
      std::string error;
      ASSERT_TRUE(engine.Start(context_, error)) << error;
      std::vector<int> stages;
      const bool started =
          engine.Install("pkg.zip", [&](int stage, bool& answer, uint64_t, uint64_t) {
            EXPECT_EQ(std::this_thread::get_id(), command_thread);
            stages.push_back(stage);
            if (stage == c.cancel_at || (c.cancel_at < 0 && stage == 0)) answer = true;
          });
      EXPECT_EQ(started, c.started);
      EXPECT_FALSE(IsInstallInProgress());  // Install returns after the thread
      EXPECT_EQ(stages, c.stages);
      if (c.started) {
        EXPECT_NE(install_thread, command_thread);
      }
    }
    EXPECT_TRUE(ProgramClosing());  // CoreDone ran
    EXPECT_FALSE(IsLogCreated());
    SetProgramClosing(false);
    ResetCoreState();
  }
}

}  // namespace
}  // namespace vx::console
