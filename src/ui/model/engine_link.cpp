#include "ui/model/engine_link.h"

#include "common/closing.h"
#include "common/logger.h"
#include "common/params.h"

namespace vx {

namespace {

class LogOnlyEngine : public EngineLink {
 public:
  bool Start(std::string_view product, const std::filesystem::path& data_dir,
             const std::filesystem::path& download_dir) override {
    InitParams(product, data_dir, download_dir, false);
    StartLog(Params().base_dir);
    started_ = true;
    return true;
  }
  void Stop() override {
    if (!started_) return;
    started_ = false;
    SetProgramClosing(true);
    StopLog();
  }
  EngineState State() const override { return {}; }
  void ForceFinishInstall() override {}
  void FlushLog() override {
    if (!ProgramClosing()) vx::FlushLog();
  }

 private:
  bool started_ = false;
};

}  // namespace

std::unique_ptr<EngineLink> MakeEngineLink() { return std::make_unique<LogOnlyEngine>(); }

}  // namespace vx
