/*
 * Implements EngineLink over the engine facade in install/core.h, and each MakeEngineLink call
 * returns a new CoreEngine. Start records whether CoreInit succeeded. Stop checks that flag, so
 * CoreDone runs only after a successful Start and at most once per Start.
 */
#include "ui/model/engine_link.h"

#include "common/closing.h"
#include "common/logger.h"
#include "install/core.h"

namespace vx {

namespace {

// The window's engine is the engine facade of the process.
class CoreEngine : public EngineLink {
 public:
  bool Start(std::string_view product, const std::filesystem::path& data_dir,
             const std::filesystem::path& download_dir) override {
    started_ = CoreInit(product, data_dir, download_dir, false);
    return started_;
  }
  void Stop() override {
    if (!started_) return;
    started_ = false;
    CoreDone();
  }
  EngineState State() const override { return {IsInstallInProgress(), IsRebootNeeded()}; }
  bool WorkersRunning() const override { return IsInstallInProgress() || IsGenerateInProgress(); }
  // The call is qualified so that it reaches the facade function and not this member, which would
  // call itself forever.
  void ForceFinishInstall() override { vx::ForceFinishInstall(); }
  void FlushLog() override {
    if (!ProgramClosing()) vx::FlushLog();
  }

 private:
  bool started_ = false;
};

}  // namespace

std::unique_ptr<EngineLink> MakeEngineLink() { return std::make_unique<CoreEngine>(); }

}  // namespace vx
