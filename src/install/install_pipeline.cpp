/*
 * Installs one downloaded driver package and records how it went. InstallDriverLL starts the
 * install wait and the log capture, refuses unsafe package names, counts the setup log lines and
 * collects the target devices. InstallMain then runs a lone exe/msi, or unpacks an archive and
 * runs each device's installer: INF files through InstallInfDriver with the pluggable INF calls,
 * the others through InstallExeOrMsiDriver. CheckPasses polls whether any device changed. Finalise
 * writes the registry records, the status file and the report, and sends the closing stage. A Run
 * carries one install's state, and CancelScanning in the shared wait state is the cancel flag that
 * every stage reads and writes.
 */
#include "install/install_pipeline.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "base/text.h"
#include "common/archive.h"
#include "common/closing.h"
#include "common/date_time.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/processes.h"
#include "common/settings.h"
#include "engine/package_downloads.h"
#include "engine/package_status.h"
#include "install/device_snapshots.h"
#include "install/install_report.h"
#include "install/install_wait_state.h"
#include "install/installer_launch.h"
#include "install/wait_timing.h"
#include "install/restore_point.h"
#include "platform/devices.h"
#include "platform/driver_install.h"
#include "platform/platform.h"
#include "platform/process_create.h"
#include "platform/system_control.h"

namespace vx {

namespace fs = std::filesystem;
using platform::RegRoot;

namespace {

constexpr const char* kTag = "InstallDriverLL";
constexpr uint32_t kEAbort = 0x80004004;

// The pause is loaded again before every sleep, so a new value set through SetInstallCheckPause
// takes effect at the next pause, even during a running install.
std::atomic<int64_t> g_check_pause_ms{500};
// Guards the two hooks below. Readers copy a hook under the lock and call the copy after releasing
// it, so a hook may call the setters without deadlocking.
std::mutex g_hooks_mutex;
std::function<void()> g_close_request;
std::function<InfInstallCalls()> g_make_inf_calls;

std::string Bit(bool b) { return b ? "1" : "0"; }

std::string NowText() {
  platform::LocalTime t = platform::Sys().LocalNow();
  char buf[64];
  // Zero-padded fields, so month 3 prints as 03 and the separator lines in the log keep one width.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// The device's Installer as a path inside the package, or nullopt when it
// would lead out of it.
std::optional<fs::path> InstallerPath(const std::string& installer) {
  std::string rel = installer;
  // SafeEntryPath is given "/" separators, so an Installer field like "drv\x.inf" is checked as
  // "drv/x.inf".
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return SafeEntryPath(rel);
}

// The package's only INF file (relative, "/"-separated), or "" when it has
// none or several.
std::string SoleInf(const fs::path& folder) {
  std::string found;
  std::error_code ec;
  // An error while walking ends the walk quietly; the INF found so far, if any, is still returned.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The extension is compared in lower case, so "SETUP.INF" counts too.
    if (!it->is_regular_file(ec) || LowerCase(PathUtf8(it->path().extension())) != ".inf") continue;
    // A second INF makes the choice ambiguous, so the result is empty, as it is when there is no
    // INF at all.
    if (!found.empty()) return {};
    found = PathUtf8(fs::relative(it->path(), folder, ec));
    std::replace(found.begin(), found.end(), '\\', '/');
  }
  return found;
}

// The extraction folder: the package file without its extension; one that
// cannot be cleared gives way to a fresh name.
fs::path ExtractionFolder(const fs::path& file) {
  // For "pkg.zip" the folder is "pkg" beside it. Any leftover folder is deleted first, so files
  // from an earlier extraction never mix with this one.
  fs::path folder = file.parent_path() / file.stem();
  std::error_code ec;
  if (fs::exists(folder, ec) && !DeleteFolder(folder)) {
    LogMessage(kTag, "DeleteFolder fail Path=" + PathUtf8(folder));
    const std::string base = PathUtf8(folder);
    // The tick count is appended, for example "pkg" plus "123456", and the loop repeats until the
    // name is unused.
    do folder = U8Path(base + std::to_string(platform::Sys().TickCount()));
    while (fs::exists(folder, ec));
  }
  return folder;
}

// A missing log counts as 0 lines with failed left false. A log that exists but cannot be opened
// sets failed and returns 999999, the value that AddSetupLog treats as unreadable. getline also
// counts a last line that has no newline.
int CountLines(const fs::path& file, bool& failed) {
  failed = false;
  std::error_code ec;
  if (!fs::exists(file, ec)) return 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    failed = true;
    return 999999;
  }
  int n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

// The state of one install run.
struct Run {
  // Points at the caller's callback, which may be empty. Every send checks it for null and for
  // emptiness.
  const InstallStageCallback* progress = nullptr;
  // The process-wide wait state: CancelScanning, ForceStopWaiting, the process list and the
  // install start time are shared with the wait machinery.
  InstallWaitState& wait = InstallWait();
  bool result = false;
  bool reboot_required = false;
  bool has_network = false;
  bool inf_installer = false;
  bool manual_success = false;
  bool check_after_restart = false;
  // Starts true and is only ever ANDed, so a single installer left running keeps it false for the
  // whole run.
  bool main_process_closed = true;
  // Taken from CollectDevices. Together with any_changed and main_process_closed it decides in
  // Finalise whether the report may be uploaded.
  bool all_connected = true;
  bool any_changed = false;
  bool not_found = false;
  bool need_restart = false;
  int elapsed_ms = 0;
  // Throttle state for the unpacking progress: the total from the first callback and the byte
  // count at the last stage 3 sent.
  uint64_t unzip_total = 0;
  uint64_t unzip_last = 0;
  bool unzip_started = false;
  // Set only when InstallMain returned true. A cancel after that point still gets its result
  // checked after a restart.
  bool installers_ran = false;

  bool Cancelled() const { return wait.CancelScanning.load(); }
  bool ForceStop() const { return wait.ForceStopWaiting.load(); }

  // Sends a stage with CancelScanning as its flag; true when now cancelled.
  bool Stage(int stage, uint64_t first = 0, uint64_t second = 0) {
    // With no callback the stage is not sent and only the current cancel state is returned.
    if (!progress || !*progress) return Cancelled();
    bool cancel = Cancelled();
    (*progress)(stage, cancel, first, second);
    if (cancel) wait.CancelScanning = true;
    return cancel;
  }
  bool StageOrLog(int stage, const std::string& cancelled_text, uint64_t first = 0,
                  uint64_t second = 0) {
    if (!Stage(stage, first, second)) return false;
    LogMessage(kTag, cancelled_text);
    return true;
  }
};

// The progress and cancel hook of the unpacking.
bool UnzipCallback(Run& run, uint64_t done, uint64_t total) {
  // Returning false stops the unpacking.
  if (run.Cancelled()) {
    LogMessage("CoreInstall.UnzipCallback", "Cancelled");
    return false;  // E_ABORT for the unpacking
  }
  // With no callback there is no progress to send, and the unpacking goes on.
  if (!run.progress || !*run.progress) return true;
  if (!run.unzip_started) {
    run.unzip_started = true;
    run.unzip_total = total;
    run.unzip_last = 0;
    run.Stage(3, total, 0);
  } else if (run.unzip_total > 0 && (done - run.unzip_last) * 100 / run.unzip_total >= 1) {
    run.Stage(3, run.unzip_total, done);
    run.unzip_last = done;
  }
  (void)kEAbort;
  // The stage above may have set CancelScanning, so this is read again; a cancel answered during
  // progress stops the unpacking at once.
  return !run.Cancelled();
}

void AppendProcessSnapshot(Run& run) {
  // Adds the processes seen now to the shared list that the report later writes as its [Processes]
  // section.
  CreateProcessList(run.wait.ProcessList, false, run.wait.InstallStartTime);
}

void RunExe(Run& run, const fs::path& file, const fs::path& package_folder, const TDevice& device) {
  std::string ext = LowerCase(PathUtf8(file.extension()));
  // Case-insensitive. Any other installer type is logged and skipped, leaving the run's state
  // untouched.
  if (ext != ".exe" && ext != ".msi") {
    LogError(kTag, "Installer is neither exe nor msi", PathUtf8(file));
    return;
  }
  InstallerTarget target{device.Vendor, device.Name, device.FileDescription};
  int elapsed = 0;
  bool closed = true;
  InstallExeOrMsiDriver(file, package_folder, target, closed, elapsed);
  // The closed flags are ANDed and the elapsed times summed, so several installers in one package
  // add up.
  run.main_process_closed = run.main_process_closed && closed;
  run.elapsed_ms += elapsed;
}

// The checks after the installers; false when cancelled.
bool CheckPasses(Run& run, TDeviceList& devices) {
  // Four check passes at most. Between two passes, four pauses of g_check_pause_ms each send stage
  // 5, so at the 500 ms default there are 2 s and four cancel chances between checks. run.result
  // keeps the last check.
  if (run.StageOrLog(5, "isChecking: Cancelled")) return false;
  AppendProcessSnapshot(run);
  for (int pass = 1; pass <= 4; ++pass) {
    LogMessage(kTag, "Checking: Round " + std::to_string(pass));
    run.result = IsAnyDeviceUpdated(devices);
    const bool terminated = ProgramClosing();
    // An INF install stops after its second pass: pass 1 with no change goes on, pass 2 breaks
    // whatever the result. Success, a forced stop or the program closing break at once.
    if (run.result || run.ForceStop() || (run.inf_installer && pass > 1) || terminated) {
      LogMessage(kTag, "Checking break Result=" + Bit(run.result) + " ForceStopWaiting=" +
                           Bit(run.ForceStop()) + " IsInfInstaller=" + Bit(run.inf_installer) +
                           " IsProgramTerminated=" + Bit(terminated));
      break;
    }
    // The last pass gets no pause and no snapshot after it.
    if (pass == 4) break;
    for (int pause = 1; pause <= 4 && !run.ForceStop(); ++pause) {
      std::this_thread::sleep_for(std::chrono::milliseconds(g_check_pause_ms.load()));
      if (run.Stage(5)) {
        LogMessage(kTag, "isChecking: Cancelled: " + std::to_string(pause));
        return false;
      }
    }
    // A forced stop ends the pauses early, and then no snapshot is taken.
    if (!run.ForceStop()) AppendProcessSnapshot(run);
  }
  return true;
}

// The archive path of the main path; false when the install ends early.
bool InstallFromArchive(Run& run, const fs::path& file, TDeviceList& devices,
                        const InfInstallCalls& base_calls) {
  // Stage 3 with 100 as its first value goes out before the unpacking. The second stage 3 below
  // goes out after it, so a cancel at either point is caught.
  if (run.StageOrLog(3, "isExtracting: Cancelled", 100)) return false;
  const fs::path folder = ExtractionFolder(file);
  std::vector<std::string> skipped;
  const bool unpacked = UnZipFile(
      file, folder, [&](uint64_t done, uint64_t total) { return UnzipCallback(run, done, total); },
      &skipped);
  if (!unpacked) {
    LogError(kTag, "UnZipFile fail", PathUtf8(file) + " to " + PathUtf8(folder));
    // A partial extraction is removed. CancelScanning is not set here, so Finalise does not treat
    // a failed unpacking as a cancel.
    DeleteFolder(folder);
    return false;
  }
  LogMessage(kTag, "UnZipFile success");
  if (run.StageOrLog(3, "isExtracting: Cancelled", 100)) {
    DeleteFolder(folder);
    return false;
  }
  if (ProgramClosing()) {
    LogMessage(kTag, "IsProgramTerminated");
    // Setting the flag makes Finalise and the stages treat a closing program as a cancel.
    run.wait.CancelScanning = true;
    DeleteFolder(folder);
    return false;
  }
  // A copy, so the caller's calls are untouched. The added check lets InstallInfDriver ask whether
  // any target device has already changed.
  InfInstallCalls calls = base_calls;
  calls.any_device_updated = [&devices] { return IsAnyDeviceUpdated(devices); };
  std::set<std::string> keys;
  for (auto& device : devices) {
    TDevice& d = *device;
    std::string installer_field = d.Installer;
    if (installer_field.empty()) {
      LogError(kTag, "empty Installer field", d.Name);
      // A package of one INF and no installer names itself.
      installer_field = SoleInf(folder);
      if (installer_field.empty()) continue;
      LogMessage(kTag, "Installer taken from the package: " + installer_field);
    }
    const auto rel = InstallerPath(installer_field);
    if (!rel) {
      LogError(kTag, "Installer leads out of the package", installer_field);
      continue;
    }
    const bool is_inf = LowerCase(PathUtf8(rel->extension())) == ".inf";
    std::string key = LowerCase(installer_field);
    // An INF with FullHID runs once per hardware ID, so two devices that share one INF are both
    // installed. Any other installer runs once per package, whatever the case of its name, because
    // the key is lower-cased.
    if (is_inf && d.FullHID) key += d.HardwareID;
    if (!keys.insert(key).second) continue;
    const fs::path installer = folder / *rel;
    if (is_inf) {
      if (run.StageOrLog(4, "isInstalling inf: Cancelled")) break;
      run.inf_installer = true;
      std::string hardware_id;
      if (d.FullHID) {
        if (d.HardwareIDRaw.empty()) LogError(kTag, "empty HardwareIDRaw field", d.Name);
        // This may be empty after the error above; the install still goes ahead with the empty ID.
        hardware_id = d.HardwareIDRaw;
      }
      // InstallInfDriver gets the Windows form of the path. reboot_required is passed by reference
      // and only ever set, so any one INF can ask for a reboot.
      InstallInfDriver(hardware_id, platform::Sys().WindowsPath(installer), run.reboot_required,
                       calls);
    } else {
      if (run.StageOrLog(4, "isInstalling exe/msi from zip: Cancelled")) break;
      RunExe(run, installer, folder, d);
    }
    // A cancel answered during an installer stops the remaining devices.
    if (run.Cancelled()) break;
  }
  // An installer still running keeps its files; the folder goes with the
  // next install of this package.
  if (run.main_process_closed) {
    if (!DeleteFolder(folder)) LogError(kTag, "DeleteFolder fail: " + PathUtf8(folder));
  } else {
    LogMessage(kTag, "Extraction folder kept while the installer runs: " + PathUtf8(folder));
  }
  return !run.Cancelled();
}

void WriteDeviceRecord(const TDevice& d, bool result) {
  // Under HKLM\...\DriverSettings\<EnumKey>. InstalledVersion receives the device's DriverHash,
  // InstalledStatus is "1" or "0", and InstalledBaseDate is the database date.
  const std::string key = std::string(kDriverSettingsKey) + d.EnumKey;
  RegWriteString(RegRoot::kLocalMachine, key, "InstalledVersion", d.DriverHash);
  RegWriteString(RegRoot::kLocalMachine, key, "InstalledStatus", result ? "1" : "0");
  RegWriteString(RegRoot::kLocalMachine, key, "InstalledBaseDate", d.BaseDate);
}

void WriteStatus(Run& run, const std::string& package_name) {
  const fs::path base = Params().base_dir;
  IniFile status(PackageStatusPath(base, package_name));
  status.WriteString("Settings", "Status", run.result ? "Installed" : "Pending");
  // CheckAfterRestart is only ever written as "1" here; clearing it is left to the check after the
  // reboot.
  const bool later = run.check_after_restart || run.not_found || run.need_restart;
  if (later) status.WriteString("Settings", "CheckAfterRestart", "1");
  status.WriteFloat("Settings", "InstallTime", NowDateTime());
  if (!status.UpdateFile()) LogError(kTag, "Status file write fail", PathUtf8(status.FileName()));
  if (!later) return;
  const fs::path marker = base / U8Path(package_name + ".restart");
  { std::ofstream(marker, std::ios::binary | std::ios::trunc); }
  // Windows is asked to delete the marker when it restarts. If that request fails, the marker is
  // removed again and RestartScheduled is not written, so the boot time alone decides later
  // whether a restart happened.
  if (Status s = platform::DeleteFileAtRestart(marker); s != 0) {
    LogError(kTag, "MoveFileEx for restart fail", PathUtf8(marker), s);
    std::error_code ec;
    fs::remove(marker, ec);
    return;
  }
  // Only a marker Windows was asked to delete proves a restart by its absence.
  status.WriteString("Settings", "RestartScheduled", "1");
  if (!status.UpdateFile()) LogError(kTag, "Status file write fail", PathUtf8(status.FileName()));
}

void Finalise(Run& run, const std::string& package_name, TDeviceList& devices,
              const SystemLogCounts& logs) {
  LogMessage(kTag, "Install finalizing");
  // Both flags are cleared, so that the status written for a cancelled run does not carry values
  // from an earlier pass.
  run.not_found = false;
  run.need_restart = false;
  // For a cancel before any installer ran, nothing is written at all.
  if (run.Cancelled() && run.installers_ran) {
    // The installers did run: what they did is judged after the restart.
    run.check_after_restart = true;
    WriteStatus(run, package_name);
  }
  if (!run.Cancelled()) {
    for (auto& d : devices) {
      // Once both flags are set, further devices cannot change anything.
      if (run.not_found && run.need_restart) break;
      if (!d->Found) run.not_found = true;
      if (d->NeedRestart && !d->IsInstalled) run.need_restart = true;
      // A device that was connected at the start and is gone now counts as needing a restart.
      if (d->IsConnectedInitial && !d->IsConnectedCurrent) {
        run.need_restart = true;
        LogMessage(kTag, "Was disconnected: reboot");
      }
    }
    if (!run.result) {
      // With no change seen, any reason to expect one after a reboot defers the verdict to the
      // check after restart.
      run.check_after_restart =
          run.reboot_required || run.ForceStop() || run.not_found || run.need_restart;
      // Stage 8 is sent directly, not through Stage, so the answer (starting at false) sets
      // IsManualSuccess and never touches CancelScanning.
      if (!run.check_after_restart && !run.ForceStop() && run.progress && *run.progress) {
        bool manual = false;
        (*run.progress)(8, manual, 0, 0);
        run.manual_success = manual;
      }
    }
    for (auto& d : devices) {
      // A device without EnumKey or Version gets no registry record, only a log line.
      if (d->EnumKey.empty())
        LogError(kTag, "empty EnumKey field", d->Name);
      else if (d->Version.empty())
        LogError(kTag, "empty Version field", d->Name);
      else
        WriteDeviceRecord(*d, run.result);
    }
    WriteStatus(run, package_name);
    for (auto& d : devices) {
      // These lines go into the report's device block, after the per-device lines written before
      // the install.
      d->BeforeLines.push_back("DetectedUpdate=" + d->DetectedUpdate);
      d->BeforeLines.push_back("IsInstalled=" + Bit(d->IsInstalled));
    }
  }
  if (run.ForceStop()) LogMessage(kTag, "Restart of Windows detected");
  if (run.check_after_restart) LogMessage(kTag, "Check after reboot");
  if (run.Cancelled())
    LogError(kTag, "Install cancelled");
  else if (run.result)
    LogMessage(kTag, "Install success");
  else if (run.check_after_restart || run.ForceStop())
    LogError(kTag, "Check after reboot");
  else if (run.manual_success)
    LogMessage(kTag, "Install manual success");
  else
    LogError(kTag, "Install failed");

  // Any change before the install rules out an upload, even when the install succeeded, because
  // the readings would not be the package's alone.
  const bool allow_upload =
      !run.Cancelled() && run.all_connected && !run.any_changed && run.main_process_closed;
  // An upload now also needs a settled outcome: no pending restart check, no missing device, and
  // no forced stop.
  const bool allow_now = allow_upload && !run.check_after_restart && !run.not_found &&
                         !run.need_restart && !run.ForceStop();
  LogMessage(kTag, "Upload status: CancelScanning=" + Bit(run.Cancelled()) +
                       ", IsManualSuccess=" + Bit(run.manual_success) +
                       ", IsAllConnected=" + Bit(run.all_connected) +
                       ", IsAnyChanged=" + Bit(run.any_changed) +
                       ", CheckAfterRestart=" + Bit(run.check_after_restart) +
                       ", NeedRestartExists=" + Bit(run.need_restart) +
                       ", NotFoundExists=" + Bit(run.not_found) +
                       ", ForceStopWaiting=" + Bit(run.ForceStop()) + ", Result=" + Bit(run.result) +
                       ", MainProcessClosed=" + Bit(run.main_process_closed));
  LogMessage(kTag, allow_upload ? "Allow upload" : "Do not allow upload");
  LogMessage(kTag, "Install finish " + package_name);
  LogMessage(kTag, "-================= " + NowText() + " ==================-");

  // The capture is still running: the report ends it after its own entry.
  InstallReportInput report;
  report.package_name = package_name;
  report.devices = &devices;
  report.process_list = &run.wait.ProcessList;
  report.allow_upload_now = allow_now;
  report.allow_upload = allow_upload;
  report.setup_ms = run.elapsed_ms;
  report.logs = logs;
  // Ends the log capture that InstallDriverLL began.
  SaveInstallLogs(report);
  if (allow_now) UploadToInstallStat(package_name + ".dul");

  // A forced stop sends no closing stage. The first value of stages 6, 7, 9 and 10 is the device
  // count; 7 instead of 6 when the installers or any device asked for a restart.
  if (!run.ForceStop() && run.progress && *run.progress) {
    const uint64_t count = devices.size();
    if (run.Cancelled()) {
      run.Stage(11);
    } else if (run.result) {
      bool restart = run.reboot_required;
      for (auto& d : devices) restart = restart || d->NeedRestart;
      run.Stage(restart ? 7 : 6, count);
    } else if (run.check_after_restart) {
      run.Stage(9, count);
    } else {
      run.Stage(10, count);
    }
  }
  CreateDebugBackup("install");
  // The hook is copied under the lock and called outside it.
  if (run.ForceStop()) {
    std::function<void()> close;
    {
      std::lock_guard<std::mutex> lock(g_hooks_mutex);
      close = g_close_request;
    }
    if (close) close();
  }
}

// A change made before the install is not the package's: the devices are
// compared with how they read just before it.
void RebaseOnCurrent(TDeviceList& devices) {
  // After this, IsAnyDeviceUpdated compares each device with how it read at collection time, so
  // only changes made during the install count.
  for (auto& p : devices) {
    TDevice& d = *p;
    d.DateHashInitial = d.DateHashCurrent;
    d.VersionHashInitial = d.VersionHashCurrent;
    d.ProviderHashInitial = d.ProviderHashCurrent;
    d.ManufacturerHashInitial = d.ManufacturerHashCurrent;
    d.InstallInitial = d.InstallCurrent;
    d.InfPathInitial = d.InfPathCurrent;
    d.InfSectionInitial = d.InfSectionCurrent;
    d.FilesHashInitial = d.FilesHashCurrent;
    d.FilesBefore = d.FilesAfter;
    d.DetectedUpdate.clear();
    d.IsInstalled = false;
  }
}

bool InstallMain(Run& run, const std::string& package_name, TDeviceList& devices) {
  // The package is looked up only in the download folder.
  const fs::path file = Params().download_dir / U8Path(package_name);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    LogError(kTag, "file not found: " + PathUtf8(Params().download_dir) + package_name);
    // Setting CancelScanning makes Finalise report a cancel (stage 11) and write no records or
    // status.
    run.wait.CancelScanning = true;
    return false;
  }
  if (devices.empty()) {
    LogError(kTag, "no devices found: " + package_name);
    run.wait.CancelScanning = true;
    return false;
  }
  // Stage 1 is sent only when a target device is a network device.
  if (run.has_network && run.StageOrLog(1, "isNetworkDisable: Cancelled")) return false;
  if (AllowCreateRestorePoint()) {
    if (run.StageOrLog(2, "isRestorePoint: Cancelled", 100)) return false;
    CreateRestorePoint();
  }
  const std::string ext = LowerCase(PathUtf8(file.extension()));
  if (ext != ".zip" && ext != ".7z") {
    // A package that is not an archive is run directly as the installer of the first device, with
    // no package folder.
    if (run.StageOrLog(4, "isInstalling exe/msi: Cancelled")) return false;
    RunExe(run, file, {}, *devices.front());
    return !run.Cancelled();
  }
  InfInstallCalls calls;
  {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    // The factory is called under the lock; the calls it returns are used after the lock is
    // released.
    calls = g_make_inf_calls ? g_make_inf_calls() : SystemInfInstallCalls();
  }
  return InstallFromArchive(run, file, devices, calls);
}

}  // namespace

fs::path SetupDeviceLogPath() {
  const fs::path windows = Params().windows_dir;
  // Windows version 5 keeps one setup log in the Windows folder; later versions keep the device
  // log under Inf.
  return Params().windows_version == 5 ? windows / "setupapi.log" : windows / "Inf" / "setupapi.dev.log";
}
fs::path SetupAppLogPath() { return Params().windows_dir / "Inf" / "setupapi.app.log"; }
fs::path IntelChipsetLogPath() { return platform::Sys().HostPath("C:\\Intel\\Logs\\IntelChipset.log"); }

// The counts mark where each log stood before the install, so that the report can include only the
// lines added during it.
SystemLogCounts PrepareSystemLogs() {
  SystemLogCounts counts;
  bool failed = false;
  auto count = [&](const fs::path& file, int& out, const char* what) {
    // CountLines resets failed on each call, so every log reports its own failure.
    out = CountLines(file, failed);
    if (failed)
      LogError("InstallDriverLL.PrepareSystemLogs", what, PathUtf8(file));
  };
  // The application log exists only on versions other than 5, so its count stays 0 there.
  if (Params().windows_version != 5) count(SetupAppLogPath(), counts.application, "setupapi.log fail");
  count(SetupDeviceLogPath(), counts.device, "setupapi.log fail");
  count(IntelChipsetLogPath(), counts.intel, "IntelChipset.log fail");
  return counts;
}

void SetInstallCheckPause(std::chrono::milliseconds pause) { g_check_pause_ms = pause.count(); }

void SetInstallCloseRequest(std::function<void()> request) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_close_request = std::move(request);
}

void SetPipelineInfCalls(std::function<InfInstallCalls()> make) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_make_inf_calls = std::move(make);
}

// Run lives on this stack for the whole install. The wait machinery gets its own stage sender,
// which forwards through the same progress callback and turns a true answer into a cancel.
bool InstallDriverLL(const std::string& package_name, const InstallStageCallback& progress) {
  Run run;
  run.progress = &progress;
  BeginInstallWait([&progress](int stage, std::atomic<bool>& cancel) {
    if (!progress) return;
    bool answer = cancel.load();
    progress(stage, answer, 0, 0);
    if (answer) cancel = true;
  });
  // The log capture started below is ended either by SaveInstallLogs in Finalise or by the
  // refused-name path.
  if (!IsLogRunning()) StartLog(Params().base_dir);
  BeginLogCapture();
  LogMessage(kTag, "+================= " + NowText() + " ==================+");
  LogMessage(kTag, "begin: " + package_name);

  if (!IsPlainPackageName(package_name)) {
    // A name that would leave its folder names no file of ours.
    LogError(kTag, "Package name refused", package_name);
    run.wait.CancelScanning = true;
    LogError(kTag, "Install cancelled");
    EndLogCapture();  // nothing of ours to report on
    run.Stage(11);
    return false;
  }
  // Counted before any installer can write to the logs.
  const SystemLogCounts logs = PrepareSystemLogs();
  CollectResult collected = CollectDevices(package_name);
  run.has_network = collected.has_network_device;
  run.all_connected = collected.all_connected;
  run.any_changed = collected.any_changed;
  if (run.any_changed) {
    LogMessage(kTag, "A device changed before the install: compared with its state now");
    RebaseOnCurrent(collected.devices);
  }
  TDeviceList& devices = collected.devices;

  if (InstallMain(run, package_name, devices)) {
    run.installers_ran = true;
    CheckPasses(run, devices);
  }
  Finalise(run, package_name, devices, logs);
  // A user-confirmed manual install counts as success even when no device change was detected.
  return run.result || run.manual_success;
}

}  // namespace vx
