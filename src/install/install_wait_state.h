// The install-wide state the installer waits read and fill. The install
// pipeline resets it when an install begins; the user-interface thread may
// set ForceStopWaiting at any moment, the progress callback CancelScanning.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace vx {

// The install progress callback of the engine: a stage number and the
// cancel flag it may set (stage 4 is sent every cycle of a wait).
using InstallProgressCallback = std::function<void(int stage, std::atomic<bool>& cancel)>;

struct InstallWaitState {
  double InstallStartTime = 0;  // local date-time; earlier processes are never adopted
  std::atomic<bool> ForceStopWaiting{false};
  std::atomic<bool> CancelScanning{false};
  InstallProgressCallback progress;  // may be empty
  // Start time of every process adopted (and of each main process) during
  // this install, to tell a reused process id apart.
  std::map<platform::ProcessId, double> ProcessStartTimes;
  std::vector<std::string> ProcessList;  // process-list snapshots for the report
};

// The state of the one install that runs at a time.
InstallWaitState& InstallWait();

// What an install begins with: start time now, flags cleared, the maps
// empty, the callback stored.
void BeginInstallWait(InstallProgressCallback progress);

// Stage 4 through the callback when there is one; true when the install
// is now cancelled.
bool ReportInstallingStage();

}  // namespace vx
