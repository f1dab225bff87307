// The engine facade the user interface talks to: it starts and stops the
// engine, runs a scan on the generate thread and one package install on the
// install thread, and delivers every worker notification on the owner's
// thread through the owner's hand-over (engine/main_thread.h), so no
// user-interface code ever runs on a worker.
//
// It lives in the install layer, not beside the scan in the engine layer,
// because the install thread runs the install pipeline: the facade's
// dependencies point downwards from here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core_result.h"
#include "engine/main_thread.h"
#include "install/install_pipeline.h"

namespace vx {

// Parameters and folders (InitParams) and the event log in BaseDir on every
// call; the once-only part (the start line, the Tolmark64 check, debug
// privileges, the installs waiting for a restart and the reports waiting
// for their upload) on the first call of the process. program_file is the
// running program, whose date the device list and the scan record.
bool CoreInit(std::string_view product_folder, const std::filesystem::path& data_dir,
              const std::filesystem::path& download_dir, bool upload_statistics,
              const std::filesystem::path& program_file = {});
// Sets the program-wide closing flag, lets the workers see it (a bounded
// wait) and stops the event log.
void CoreDone();

// Starts a scan unless one runs: status 0 first, on the caller's thread
// (an answer of true cancels: status 3 follows and no thread starts), then
// every status of the scan on owner's thread. The caller's thread must be
// owner's. True when a generate thread was started.
bool GetDriverResult(int spread_seconds, ScanCallback callback, MainThreadPort& owner);

// Starts an install of the package file (its name part is what the
// pipeline installs) unless one runs: stage 0 first on the caller's thread
// (true cancels: stage 11 follows), then every stage on owner's thread.
// True when an install thread was started.
bool InstallDriver(std::string_view package_path, InstallStageCallback callback,
                   MainThreadPort& owner);

bool IsGenerateInProgress();
bool IsInstallInProgress();
// An install of this run ended with stage 7 or 9; never cleared.
bool IsRebootNeeded();

// Makes a running install stop waiting and waits for its thread to end,
// still delivering its notifications, up to the forced-finish limit (10 s).
// True when no install runs any more.
bool ForceFinishInstall();

// Deletes the downloaded package (the download folder + PackageNameOf the
// name part of the path), its ".pre" record and its ".status" file.
// Refused (false, nothing deleted) for a name that would leave its folder
// and for the package being installed. True when nothing failed.
bool DeletePackage(std::string_view package_path);

// --- Settable for tests ----------------------------------------------------

// What the install thread runs (InstallDriverLL unless replaced; an empty
// function restores it).
using InstallRoutine =
    std::function<bool(const std::string& package_name, const InstallStageCallback& progress)>;
void SetInstallRoutine(InstallRoutine routine);

// The forced finish's poll interval and limit (100 ms and 10 s).
void SetForceFinishTiming(std::chrono::milliseconds poll, std::chrono::milliseconds limit);

// Waits up to timeout until no generate or install thread is alive; true
// when none is.
bool WaitForCoreWorkers(std::chrono::milliseconds timeout);

// Forgets the once-only part and the reboot-needed flag, so a test can
// start the engine as a new process would.
void ResetCoreState();

}  // namespace vx
