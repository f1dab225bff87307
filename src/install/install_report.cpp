/*
 * Writes the install report, a "<package>.dul" INI text built from the pre file, each device's
 * lines, what the setup logs gained, the captured log, the program logs and the process list.
 * UploadToInstallStat checks the report's Upload and AllowUpload flags and the age of its
 * database, then posts it on a detached thread; a counter and a condition variable let
 * WaitForInstallStatUploads wait for those threads. After a reboot, CheckInstallationAfterReboot
 * walks the .pre files, re-checks the devices of each package flagged CheckAfterRestart once a
 * restart is proven, and MarkDulAsInstalled records the result in the report.
 * CheckUploadToInstallStat resends reports still marked Upload=1.
 */
#include "install/install_report.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "common/date_time.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "common/log_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/service_endpoints.h"
#include "common/settings.h"
#include "engine/driver_utils.h"
#include "engine/package_downloads.h"
#include "engine/package_status.h"
#include "install/install_wait_state.h"
#include "platform/http_upload.h"
#include "platform/platform.h"
#include "platform/system_control.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "SaveInstallLogs";
// A post gets 30 s before it counts as failed.
constexpr uint32_t kUploadTimeoutMs = 30000;

std::vector<std::string> ReadLines(const fs::path& file) {
  // A file that cannot be opened yields no lines. A trailing CR is dropped, so CRLF logs read like
  // LF ones.
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lines a setup log gained during the install, as one section.
void AddSetupLog(std::vector<std::string>& out, const char* section, const fs::path& file,
                 int count_before) {
  std::error_code ec;
  // 999999 is CountLines' value for an unreadable log. For such a log, as for a log that is now
  // absent, no section is added.
  if (count_before >= 999999 || !fs::exists(file, ec)) return;
  AppendSetupLogSection(out, section, ReadLines(file), count_before);
}

void Append(std::vector<std::string>& out, const std::vector<std::string>& lines) {
  out.insert(out.end(), lines.begin(), lines.end());
}

// Fewer captured lines than this and the report carries the whole log.
constexpr size_t kFewestCapturedLines = 5;
// A report whose database is older than this (days) is never sent.
constexpr double kUploadAgeLimitDays = 60;

// The retry delay for INI report writes, 1000 ms by default. It is atomic, so
// SetReportSaveRetryDelay may change it from any thread.
std::atomic<int64_t> g_retry_delay_ms{1000};
std::chrono::milliseconds ReportRetryDelay() {
  return std::chrono::milliseconds(g_retry_delay_ms.load());
}

// Guards the program file and host override below. Each is a function-local static, so it exists
// before any first use.
std::mutex& ReportSettingsMutex() {
  static std::mutex mu;
  return mu;
}
fs::path& ReportProgramFile() {
  static fs::path file;
  return file;
}
std::string& StatHostOverride() {
  static std::string host;
  return host;
}

double ProgramFileDate() {
  // The path is copied under the lock and the file date read outside it. An empty path falls back
  // to the running program's own file time.
  fs::path file;
  {
    std::lock_guard lock(ReportSettingsMutex());
    file = ReportProgramFile();
  }
  return file.empty() ? GetProgramFileTime() : FileModifiedDateTime(file);
}

std::string StatHost() {
  std::lock_guard lock(ReportSettingsMutex());
  return StatHostOverride().empty() ? ServiceHost(HostRole::kService) : StatHostOverride();
}

// A report is named "<package>.dul" and stays in the data folder.
bool IsPlainReportName(const std::string& name) {
  // "pkg.zip.dul" passes when "pkg.zip" is a plain package name. The suffix test ignores case, and
  // the name must have at least one character before ".dul".
  return name.size() > 4 && LowerCase(name.substr(name.size() - 4)) == ".dul" &&
         IsPlainPackageName(name.substr(0, name.size() - 4));
}

// The database date as the snapshot records it ("yyyy-mm-dd"; the other
// order is read too). Unreadable reads as day 0, which is always too old.
double ReportBaseDate(const std::string& text) {
  if (auto d = TryParseDate(text, true)) return *d;
  if (auto d = TryParseDate(text, false)) return *d;
  return 0;
}

// A device judged not installed whose driver version or date still differs
// between its before and after readings is worth a line in the log: the
// decision and the readings disagree.
void CheckReportConsistency(const fs::path& file, TDeviceList& devices) {
  // Reads back the report just written. A device's before values are in its own section and its
  // after values in "<section>-after"; a key missing from both reads as "" on each side and does
  // not count as a difference.
  IniFile saved(file);
  for (auto& d : devices) {
    // Only found devices judged not installed are checked.
    if (d->IsInstalled || !d->Found) continue;
    const std::string& s = d->DeviceIniSection;
    for (const auto& [key, what] :
         {std::pair{"DriverVersion", "version"}, std::pair{"DriverDate", "date"}}) {
      const std::string before = saved.ReadString(s, key, "");
      const std::string after = saved.ReadString(s + "-after", key, "");
      if (before != after)
        LogError(kTag, d->Name + " IsInstalled incorrect because of " + what, before + " " + after);
    }
  }
}

// --- The upload threads --------------------------------------------------------

struct UploadThreads {
  std::mutex mu;
  std::condition_variable done;
  // Counts upload threads started but not yet finished. It is changed and waited on only under mu.
  int running = 0;
};
UploadThreads& Uploads() {
  static UploadThreads u;
  return u;
}

// Posts the report when the statistics switch is on; true when the post
// was answered with success (or nothing was to be posted).
bool PostReport(const fs::path& file) {
  // With the switch off, true is returned, so the caller marks the report as sent without posting
  // it.
  if (!Params().upload_install_reports) return true;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  // A file that cannot be opened leaves the report pending.
  if (!in) {
    LogError("TUploadThread.Execute", "Common error", "cannot read " + PathUtf8(file));
    return false;
  }
  platform::MultipartPost post;
  // A port in the host text wins; otherwise kServiceHttpPort is used.
  SplitHostPort(StatHost(), kServiceHttpPort, post.host, post.port);
  post.path = std::string(kDriverStatsPath);
  post.agent = std::string(kEngineAgent);
  post.timeout_ms = kUploadTimeoutMs;
  post.files.push_back({std::string(kDriverStatsField), PathUtf8(file.filename()),
                        std::string(kUploadContentType), data.str()});
  auto reply = platform::PostMultipart(post);
  if (!reply) {
    LogError("TUploadThread.Execute", "Common error", "no reply from " + post.host, reply.error());
    return false;
  }
  // A refusal is a failed send, not a sent report: it stays pending.
  if (reply->status < 200 || reply->status >= 300) {
    LogError("TUploadThread.Execute", "Common error", "HTTP " + std::to_string(reply->status));
    return false;
  }
  return true;
}

void UploadWorker(const fs::path& file) {
  // Exceptions are caught, so the detached thread never ends the process with an uncaught one.
  try {
    if (ProgramClosing() || !PostReport(file)) return;  // stays "Upload=1": sent at the next start
    IniFile report(file);
    // Upload=0 is written only after a successful post, so every failure leaves the report to be
    // resent.
    report.SetRetryDelay(ReportRetryDelay());
    report.WriteString("Settings", "Upload", "0");
    IniUpdateLog log;
    log.tag = "TUploadThread.Execute";
    report.UpdateFile(log);
  } catch (const std::exception& e) {
    LogError("TUploadThread.Execute", "Common error", e.what());
  }
}

void StartUploadThread(fs::path file) {
  UploadThreads& u = Uploads();
  {
    std::lock_guard lock(u.mu);
    // Counted before the thread exists, so a waiter can never see zero while an upload is about to
    // start.
    ++u.running;
  }
  std::thread([file = std::move(file)] {
    UploadWorker(file);
    UploadThreads& st = Uploads();
    // Counted down and notified even when the upload failed, because UploadWorker catches
    // everything it throws.
    std::lock_guard lock(st.mu);
    --st.running;
    st.done.notify_all();
  }).detach();
}

}  // namespace

void AppendSetupLogSection(std::vector<std::string>& out, std::string_view section,
                           const std::vector<std::string>& lines, int count_before) {
  if (count_before < 0 || static_cast<size_t>(count_before) >= lines.size()) return;
  out.push_back("");
  out.push_back("[" + std::string(section) + "]");
  // Every line the log gained, the first one included: the line at index
  // count_before is already a new one.
  for (size_t i = static_cast<size_t>(count_before); i < lines.size(); ++i) {
    // The log's own brackets would open sections of the report.
    std::string l = ReplaceAll(ReplaceAll(lines[i], "[", "{{"), "]", "}}");
    // An empty line is written as ".", so no line of the section is empty.
    out.push_back(l.empty() ? "." : l);
  }
}

void SaveInstallLogs(const InstallReportInput& in) {
  // Ends the install's log capture, when the caller left it running, on
  // every way out of here.
  struct CaptureEnd {
    // True when the caller passed no captured_log and the capture is still running. Take ends it
    // once and returns the given lines if there are any, otherwise the captured ones; the
    // destructor ends it on early returns such as a refused name.
    bool running;
    std::vector<std::string> lines;
    const std::vector<std::string>& Take(const std::vector<std::string>* given) {
      if (running) {
        lines = EndLogCapture();
        running = false;
      }
      return given ? *given : lines;
    }
    ~CaptureEnd() {
      if (running) EndLogCapture();
    }
  } capture{in.captured_log == nullptr, {}};

  const fs::path base = Params().base_dir;
  std::error_code ec;
  // A missing data folder is only logged; the report is still attempted.
  if (!fs::is_directory(base, ec)) LogError(kTag, "BaseDir not exists");
  if (!IsPlainPackageName(in.package_name)) {
    LogError(kTag, "Package name refused", in.package_name);
    return;
  }
  IniFile pre(PackagePrePath(base, in.package_name));
  // Without a pre file, every pre value below reads as "".
  if (!fs::exists(pre.FileName(), ec)) LogError(kTag, "Pre file not exists");
  else pre.LoadFromFile(pre.FileName());

  const bool x64 = platform::Sys().IsWindows64();
  const int windows = Params().windows_version;
  std::vector<std::string> out;
  out.push_back("[Settings]");
  out.push_back("Version=11");
  out.push_back("Subversion=0");
  out.push_back("Program=" + Params().product_name);
  out.push_back("ProgramCreated=" + FormatMmDdYyyy(ProgramFileDate()));
  out.push_back("Generated=" + FormatMmDdYyyy(NowDateTime()));
  out.push_back("GeneratedTime=" + IniFloatText(NowDateTime()));
  out.push_back("Windows=" + std::to_string(windows));
  out.push_back(std::string("x64=") + (x64 ? "1" : "0"));
  out.push_back(std::string("AllowUpload=") + (in.allow_upload ? "1" : "0"));
  out.push_back(std::string("AllowUploadNow=") + (in.allow_upload_now ? "1" : "0"));
  // Starts as pending. The upload thread sets it to 0 after a successful post, and
  // UploadToInstallStat does so for reports it must never send.
  out.push_back("Upload=1");
  out.push_back("OS=" + std::to_string(windows) + (x64 ? "_64" : "_32"));
  out.push_back("Base=" + pre.ReadString("Settings", "BaseDate", ""));
  out.push_back("SetupTime=" + std::to_string(in.setup_ms));
  out.push_back(std::string("IsLoggingExist=") + (IsLogCreated() ? "1" : "0"));
  out.push_back(std::string("IsLogging=") + (IsLogRunning() ? "1" : "0"));
  out.push_back(std::string("IsLoggingAlive=") + (IsLogAlive() ? "1" : "0"));
  out.push_back(std::string("IsAdminUser=") + (platform::UserIsAdmin() ? "1" : "0"));
  // FileName is written only when there are devices.
  const bool has_devices = in.devices && !in.devices->empty();
  if (has_devices) {
    const std::string full = pre.ReadString("Settings", "FullFileName", "");
    if (full.empty()) LogError(kTag, "ServerFileName not found");
    out.push_back("FileName=" + full);
  } else {
    LogError(kTag, "Devices.Count = 0");
  }
  out.push_back("");
  if (has_devices) {
    // Per device: the lines from before the install, the DeviceID, then the candidate, scan and
    // after lines, both file lists and the snapshot dump.
    for (auto& d : *in.devices) {
      Append(out, d->BeforeLines);
      out.push_back("DeviceID=" + d->DeviceID);
      out.push_back("");
      Append(out, d->CandidateLines);
      Append(out, d->ScanLines);
      Append(out, d->AfterLines);
      Append(out, d->FilesBefore);
      Append(out, d->FilesAfter);
      Append(out, d->Dump("snapshot"));
    }
  }
  // The setup log paths depend on the Windows version, as PrepareSystemLogs counted them, so the
  // counts match their files.
  if (windows == 5) {
    AddSetupLog(out, "DevLogs", Params().windows_dir / "setupapi.log", in.logs.device);
  } else {
    AddSetupLog(out, "AppLogs", SetupAppLogPath(), in.logs.application);
    AddSetupLog(out, "DevLogs", SetupDeviceLogPath(), in.logs.device);
  }
  AddSetupLog(out, "IntelLogs", IntelChipsetLogPath(), in.logs.intel);

  const fs::path file = base / U8Path(in.package_name + ".dul");
  LogMessage(kTag, "Save DUL file to " + PathUtf8(file));
  // Taken after the entry above, so the report names its own file.
  const std::vector<std::string>& captured = capture.Take(in.captured_log);
  out.push_back("[Logs]");
  // With fewer than five captured lines, the whole program.log is flushed and included instead.
  if (captured.size() < kFewestCapturedLines) {
    // Too little to tell what happened: the whole log of the run instead.
    LogError(kTag, "Empty log");
    FlushLog();
    Append(out, log_file::ReadLines(base / "program.log"));
  } else {
    Append(out, captured);
  }
  out.push_back("[ProgramLogs]");
  Append(out, AllLogLines());
  if (in.process_list && !in.process_list->empty()) {
    out.push_back("[Processes]");
    Append(out, *in.process_list);
  }

  // A report that cannot be deleted is moved aside under a tick-count suffix. If that fails too,
  // it is logged and the write below still runs.
  if (fs::exists(file, ec) && !fs::remove(file, ec)) {
    fs::rename(file, U8Path(PathUtf8(file) + std::to_string(platform::Sys().TickCount())), ec);
    if (ec) LogError(kTag, "DeleteFile fail", PathUtf8(file));
  }
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    // The report is written with CRLF line ends.
    for (const auto& l : out) f << l << "\r\n";
  }
  if (!fs::exists(file, ec)) {
    LogError(kTag, "DUL file not exists", PathUtf8(file));
    return;
  }
  // Runs only once the file exists, because it reads the report back.
  if (has_devices) CheckReportConsistency(file, *in.devices);
}

// Gates in order: a plain name, an existing file, Upload=1, AllowUpload=1, and a database no more
// than 60 days old. A report that fails AllowUpload or the age check gets Upload=0 and is never
// tried again.
void UploadToInstallStat(const std::string& report_name) {
  constexpr const char* kUploadTag = "UploadToInstallStat";
  if (!IsPlainReportName(report_name)) {
    LogError(kUploadTag, "File name refused", report_name);
    return;
  }
  const fs::path file = Params().base_dir / U8Path(report_name);
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    LogError(kUploadTag, "File not found", report_name);
    return;
  }
  IniFile report(file);
  report.SetRetryDelay(ReportRetryDelay());
  if (report.ReadString("Settings", "Upload", "") != "1") return;
  if (report.ReadString("Settings", "AllowUpload", "") != "1") {
    report.WriteString("Settings", "Upload", "0");
    report.UpdateFile(IniUpdateLog::Numbered(kUploadTag, 1));
    return;
  }
  const std::string base_text = Trim(report.ReadString("Settings", "Base", ""));
  const double base_date = ReportBaseDate(base_text);
  // DateOf drops the time of day, so whole days are compared. A base 61 days before today is
  // refused, one 60 days before is sent, and an unreadable base (day 0) is always refused.
  if (DateOf(NowDateTime()) - DateOf(base_date) > kUploadAgeLimitDays) {
    LogError(kUploadTag, "Old database", base_text);
    report.WriteString("Settings", "Upload", "0");
    report.UpdateFile(IniUpdateLog::Numbered(kUploadTag, 2));
    return;
  }
  // UploadTime is written before the thread starts.
  report.WriteFloat("Settings", "UploadTime", NowDateTime());
  report.UpdateFile(IniUpdateLog::Numbered(kUploadTag, 3));
  // On a forced stop no thread is started and Upload stays 1, so CheckUploadToInstallStat sends
  // the report at the next start.
  if (InstallWait().ForceStopWaiting) return;
  StartUploadThread(file);
}

void SetReportProgramFile(const fs::path& program_file) {
  std::lock_guard lock(ReportSettingsMutex());
  ReportProgramFile() = program_file;
}

void SetInstallStatHost(std::string host) {
  std::lock_guard lock(ReportSettingsMutex());
  StatHostOverride() = std::move(host);
}

void SetReportSaveRetryDelay(std::chrono::milliseconds delay) { g_retry_delay_ms = delay.count(); }

bool WaitForInstallStatUploads(std::chrono::milliseconds limit) {
  UploadThreads& u = Uploads();
  std::unique_lock lock(u.mu);
  // True once every upload thread has finished; false when limit ran out first.
  return u.done.wait_for(lock, limit, [&u] { return u.running == 0; });
}

}  // namespace vx

namespace vx {

namespace {

bool IsInteger(const std::string& s) {
  // Non-empty and ASCII digits only. The report's device sections are named by numbers, unlike
  // Settings or the "-after" sections.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The local date-time Windows last started, from the 64-bit uptime (so a
// long uptime never reads as a recent start); computed once per run.
double BootDateTime() {
  // Now minus the uptime in days (86,400,000 ms each). The static is initialised once, so every
  // package is compared with the same boot time.
  static const double boot =
      NowDateTime() - static_cast<double>(platform::Sys().TickCount64()) / 86400000.0;
  return boot;
}

bool CheckOnePackage(const fs::path& pre_path) {
  constexpr const char* kTag = "CheckInstallationAfterReboot";
  const std::string pre_name = PathUtf8(pre_path.filename());
  // The caller passes only ".pre" files, so dropping four characters leaves the package name.
  const std::string package = pre_name.substr(0, pre_name.size() - 4);
  if (!IsPlainPackageName(package)) return false;
  const fs::path base = pre_path.parent_path();
  IniFile status(PackageStatusPath(base, package));
  std::error_code ec;
  if (!fs::exists(status.FileName(), ec)) {
    LogError(kTag, "no status file", PathUtf8(status.FileName()));
    return false;
  }
  status.LoadFromFile(status.FileName());
  // Only packages whose install left a verdict for after the restart are checked.
  if (Trim(status.ReadString("Settings", "CheckAfterRestart", "0")) != "1") return false;
  const double install_time = status.ReadFloat("Settings", "InstallTime", 0);
  const fs::path marker = base / U8Path(package + ".restart");
  const bool scheduled = Trim(status.ReadString("Settings", "RestartScheduled", "0")) == "1";
  // Either the last boot came after the install time, or the marker that Windows was asked to
  // delete is gone. With an install at 10:00 and a boot at 11:00 the same day, the package counts
  // as restarted.
  const bool restarted =
      BootDateTime() > install_time || (scheduled && !fs::exists(marker, ec));
  if (!restarted) {
    LogError(kTag, "Start before reboot",
             "InstallTime " + IniFloatText(install_time) + " vs " + IniFloatText(BootDateTime()));
    // The flag stays set, so the package is tried again at the next start.
    return false;
  }
  CollectResult c = CollectDevices(package, base);
  if (c.devices.empty()) {
    LogError(kTag, "No device found", package);
  } else {
    bool any = false;
    for (auto& d : c.devices) {
      if (!d->Found) {
        LogError(kTag, "Device not found", d->Name);
        continue;
      }
      d->DetectedUpdate.clear();
      // DetectedUpdate is cleared first, so only what this check finds is written to the report.
      if (!d->CheckUpdated(false)) continue;
      any = true;
      LogMessage(kTag, "Success installed: " + d->Name);
      if (!d->EnumKey.empty())
        RegWriteString(platform::RegRoot::kLocalMachine,
                       std::string(kDriverSettingsKey) + d->EnumKey, "InstalledStatus", "1");
      MarkDulAsInstalled(*d, package);
    }
    if (any) status.WriteString("Settings", "Status", "Installed");
  }
  // Cleared whatever the outcome, so each package is checked once after its restart; true tells
  // the caller a check was done.
  status.WriteString("Settings", "CheckAfterRestart", "0");
  if (!status.UpdateFile()) LogError(kTag, "Ini.UpdateFile fail", PathUtf8(status.FileName()));
  return true;
}

}  // namespace

bool CheckInstallationAfterReboot() {
  LogMessage("CheckInstallationAfterReboot", "begin");
  const fs::path base = Params().base_dir;
  std::error_code ec;
  bool any = false;
  std::vector<fs::path> pres;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
    if (LowerCase(PathUtf8(it->path().extension())) == ".pre") pres.push_back(it->path());
  // Sorted, so packages are checked in name order.
  std::sort(pres.begin(), pres.end());
  for (const auto& p : pres)
    if (CheckOnePackage(p)) any = true;
  if (any) CreateDebugBackup("restart");
  return any;
}

std::string DulDeviceSection(const IniFile& report, std::string_view enum_key) {
  // The first numeric section whose EnumKey matches; "" when there is none.
  for (const auto& s : report.ReadSections())
    if (IsInteger(s) && report.ReadString(s, "EnumKey", "") == enum_key) return s;
  return {};
}

void WriteAfterLines(IniFile& report, const std::string& section,
                     const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    const size_t eq = line.find('=');
    // Lines without "=", with an empty value, or starting with "[" are skipped.
    // "DriverVersion=1.2" becomes DriverVersion=1.2 in "<section>-after".
    if (eq == std::string::npos || eq + 1 >= line.size() || line[0] == '[') continue;
    report.WriteString(section + "-after", line.substr(0, eq), line.substr(eq + 1));
  }
}

void MarkDulAsInstalled(TDevice& device, const std::string& package_name) {
  constexpr const char* kTag = "MarkDulAsInstalled";
  const fs::path file = Params().base_dir / U8Path(package_name + ".dul");
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    LogError(kTag, "File not exists", PathUtf8(file));
    return;
  }
  LogMessage(kTag, "Update file: " + PathUtf8(file.filename()) + " " + device.Name);
  IniFile report(file);
  report.LoadFromFile(file);
  const std::string section = DulDeviceSection(report, device.EnumKey);
  if (section.empty()) {
    LogError(kTag, "Device not found", device.EnumKey);
    return;
  }
  WriteAfterLines(report, section, device.AfterLines);
  report.WriteString("Settings", "DetectedAfterRestart", "1");
  report.WriteString(section, "IsInstalled", "1");
  report.WriteString(section, "DetectedAfterRestart", "1");
  report.WriteString(section, "DetectedUpdate", device.DetectedUpdate);
  report.SetRetryDelay(ReportRetryDelay());
  IniUpdateLog log;
  log.tag = kTag;
  log.first = "Ini.UpdateFile fail 1";
  log.second = "Ini.UpdateFile fail 2";
  // The snapshot is appended only after the INI write has succeeded, at the end of the file.
  if (!report.UpdateFile(log)) return;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (const auto& l : device.Dump("snapshot-restart")) out << l << "\r\n";
}

void CheckUploadToInstallStat() {
  const fs::path base = Params().base_dir;
  std::error_code ec;
  // An error while listing the folder ends the loop quietly.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (LowerCase(PathUtf8(it->path().extension())) != ".dul") continue;
    IniFile report(it->path());
    report.LoadFromFile(it->path());
    if (report.ReadString("Settings", "Upload", "") != "1") continue;
    const std::string name = PathUtf8(it->path().filename());
    LogMessage("CheckUploadToInstallStat", "Re-uploading " + name);
    // UploadToInstallStat applies all its gates again, so an old or refused report is marked
    // Upload=0 here and skipped from then on.
    UploadToInstallStat(name);
  }
}

}  // namespace vx
