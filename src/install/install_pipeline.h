// Installing one downloaded driver package end to end, on the install
// worker thread: before-state of the target devices, restore point,
// unpacking, installers, the check passes, and the outcome recorded in the
// status file, the per-device store and the install report.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "install/inf_install.h"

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

// The pause between two sends of stage 5 while the check passes wait
// (500 ms; tests shorten it).
void SetInstallCheckPause(std::chrono::milliseconds pause);

// Called when the install ended because Windows is shutting down: the main
// window is asked to close. Empty by default (the console has no window).
void SetInstallCloseRequest(std::function<void()> request);

// The INF calls the pipeline installs with; the system's by default.
void SetPipelineInfCalls(std::function<InfInstallCalls()> make);

// The registry key of the per-device install record.
inline constexpr const char* kDriverSettingsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DriverSettings\\";

// Line counts of the system setup logs before an install; 999999 when a
// log could not be read.
struct SystemLogCounts {
  int intel = 0;
  int device = 0;
  int application = 0;
};
SystemLogCounts PrepareSystemLogs();

// The paths of the setup logs (Windows folder based), for the report too.
std::filesystem::path SetupDeviceLogPath();
std::filesystem::path SetupAppLogPath();
std::filesystem::path IntelChipsetLogPath();

}  // namespace vx
