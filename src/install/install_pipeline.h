// Installing one downloaded driver package end to end, on the install
// worker thread: before-state of the target devices, restore point,
// unpacking, installers, the check passes, and the outcome recorded in the
// status file, the per-device store and the install report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vx {

// The stages the pipeline reports (1 network question ... 11 cancelled).
// answer is the flag the callee may set (CancelScanning, or
// IsManualSuccess at stage 8); the numbers are the stage's two values.
using InstallStageCallback =
    std::function<void(int stage, bool& answer, uint64_t first, uint64_t second)>;

// Installs the package (its local file name in the download folder, no
// folder part). True when a target device changed or the user confirmed a
// manual install.
bool InstallDriverLL(const std::string& package_name, const InstallStageCallback& progress);

}  // namespace vx
