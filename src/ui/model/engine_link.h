// The one place where the window meets the engine. Until the engine facade
// exists this starts and stops what the window needs of it (program
// parameters and the event log); the facade plugs in here.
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
};

std::unique_ptr<EngineLink> MakeEngineLink();

}  // namespace vx
