// The one place where the window meets the engine: MakeEngineLink() plugs
// in the engine facade (install/core.h), which starts the parameters, the
// event log and the engine's once-only work, and stops them again.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "ui/model/main_window_model.h"

namespace vx {

class EngineLink {
 public:
  virtual ~EngineLink() = default;
  virtual bool Start(std::string_view product, const std::filesystem::path& data_dir,
                     const std::filesystem::path& download_dir) = 0;
  // Sets the closing flag, ends the workers and the event log. Idempotent.
  virtual void Stop() = 0;
  virtual EngineState State() const = 0;
  virtual void ForceFinishInstall() = 0;
  virtual void FlushLog() = 0;
  // A scan or an install thread is alive.
  virtual bool WorkersRunning() const { return false; }
};

std::unique_ptr<EngineLink> MakeEngineLink();

}  // namespace vx
