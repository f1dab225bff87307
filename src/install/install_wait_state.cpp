/*
 * Holds the one install's wait state as a function-local static that is built on first use;
 * BeginInstallWait resets it and ReportInstallingStage polls the progress callback through it.
 */
#include "install/install_wait_state.h"

#include "common/date_time.h"

namespace vx {

InstallWaitState& InstallWait() {
  static InstallWaitState state;
  return state;
}

void BeginInstallWait(InstallProgressCallback progress) {
  auto& s = InstallWait();
  s.InstallStartTime = NowDateTime();
  s.ForceStopWaiting = false;
  s.CancelScanning = false;
  s.progress = std::move(progress);
  s.ProcessStartTimes.clear();
  s.ProcessList.clear();
}

bool ReportInstallingStage() {
  auto& s = InstallWait();
  if (s.progress) s.progress(4, s.CancelScanning);
  return s.CancelScanning;
}

}  // namespace vx
