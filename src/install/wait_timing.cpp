#include "install/wait_timing.h"

namespace vx {

namespace {
// Written only by tests between waits; the waits read it on their thread.
InstallerWaitTiming g_timing = kInstallerWaitTiming;
}  // namespace

const InstallerWaitTiming& WaitTiming() { return g_timing; }
void SetInstallerWaitTiming(const InstallerWaitTiming& timing) { g_timing = timing; }

}  // namespace vx
