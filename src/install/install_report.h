// The install report (".dul" in the data folder, one per package): program
// and system facts, the before/after readings of every target device, the
// new lines of the system's setup logs, this install's log entries and the
// process list; and the decision whether it may be sent.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "install/device_snapshots.h"
#include "install/install_pipeline.h"

namespace vx {

struct InstallReportInput {
  std::string package_name;
  TDeviceList* devices = nullptr;
  const std::vector<std::string>* process_list = nullptr;
  // The install's log lines. When null, the log capture the install began
  // is still running: SaveInstallLogs ends it after its own "Save DUL file"
  // entry, so that entry is among the report's lines.
  const std::vector<std::string>* captured_log = nullptr;
  bool allow_upload_now = false;
  bool allow_upload = false;
  int setup_ms = 0;
  SystemLogCounts logs;
};

// Writes BaseDir\<package>.dul, replacing an earlier report.
void SaveInstallLogs(const InstallReportInput& input);

// Decides whether the report (file name in the data folder) is sent and
// clears its "Upload" flag once it is decided or sent. The send itself runs
// on a short-lived upload thread (TUploadThread).
void UploadToInstallStat(const std::string& report_name);

// The program file whose date the reports give as "ProgramCreated"; empty
// (the default) means the running process's own file.
void SetReportProgramFile(const std::filesystem::path& program_file);

// The host ("name" or "name:port") the upload thread posts the reports to;
// empty (the default) means the service host of the build.
void SetInstallStatHost(std::string host);

// The pause before the one retry of a failed report save (1 s; tests
// shorten it).
void SetReportSaveRetryDelay(std::chrono::milliseconds delay);

// Waits until no upload thread runs; false when some still run at the
// limit (the engine's shutdown and tests use it).
bool WaitForInstallStatUploads(std::chrono::milliseconds limit);

}  // namespace vx

namespace vx {

// At the engine's start: every package whose outcome waited for a Windows
// restart is judged now, if Windows was restarted since its install.
// True when any package found a restart.
bool CheckInstallationAfterReboot();

// Records in the package's report that the device was found changed after
// the restart.
void MarkDulAsInstalled(TDevice& device, const std::string& package_name);

// Re-sends every report still waiting to be sent.
void CheckUploadToInstallStat();

// --- Pieces, exposed for their tests --------------------------------------

// The lines a system setup log gained after its first count_before lines,
// as one report section; nothing when it gained none.
void AppendSetupLogSection(std::vector<std::string>& out, std::string_view section,
                           const std::vector<std::string>& lines, int count_before);
// The report's numbered section of the device with that key; empty if none.
std::string DulDeviceSection(const IniFile& report, std::string_view enum_key);
// The device's readings after the restart ("key=value" lines) into the
// section's "-after" companion.
void WriteAfterLines(IniFile& report, const std::string& section,
                     const std::vector<std::string>& lines);

}  // namespace vx
