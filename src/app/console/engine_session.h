// The engine as the download, install and update commands use it: started
// through the facade (CoreInit) once the machine is attached, stopped
// (CoreDone) when the command ends, with the command's thread as the owner
// whose loop serves every delivery of the engine's worker threads.
#pragma once

#include <string>

#include "app/console/console_context.h"
#include "engine/main_thread.h"
#include "install/install_pipeline.h"

namespace vx::console {

class EngineSession {
 public:
  // The constructing thread becomes the owner of the deliveries.
  EngineSession() = default;
  // CoreDone, when Start succeeded.
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Attaches the machine (StartEngine) and starts the engine with the same
  // folders; error tells why not.
  bool Start(const ConsoleContext& context, std::string& error);

  PumpedMainThread& Main() { return main_; }

  // One install on the engine's install thread (InstallDriver); every stage
  // reaches callback on this thread. Returns when the install thread has
  // ended; false when no install thread started (a cancel at stage 0, or an
  // install already running).
  bool Install(const std::string& package, InstallStageCallback callback);

 private:
  PumpedMainThread main_;
  bool started_ = false;
};

}  // namespace vx::console
