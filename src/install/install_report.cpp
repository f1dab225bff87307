#include "install/install_report.h"

#include <fstream>

#include "base/text.h"
#include "common/date_time.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "engine/package_downloads.h"
#include "engine/package_status.h"
#include "platform/platform.h"
#include "platform/system_control.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "SaveInstallLogs";

std::vector<std::string> ReadLines(const fs::path& file) {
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
  if (count_before >= 999999 || !fs::exists(file, ec)) return;
  const auto lines = ReadLines(file);
  if (static_cast<int>(lines.size()) <= count_before) return;
  out.push_back("");
  out.push_back(std::string("[") + section + "]");
  for (size_t i = static_cast<size_t>(count_before) + 1; i < lines.size(); ++i) {
    std::string l = ReplaceAll(ReplaceAll(lines[i], "[", "{{"), "]", "}}");
    out.push_back(l.empty() ? "." : l);
  }
}

void Append(std::vector<std::string>& out, const std::vector<std::string>& lines) {
  out.insert(out.end(), lines.begin(), lines.end());
}

}  // namespace

void SaveInstallLogs(const InstallReportInput& in) {
  const fs::path base = Params().base_dir;
  std::error_code ec;
  if (!fs::is_directory(base, ec)) LogError(kTag, "BaseDir not exists");
  if (!IsSafePackageName(in.package_name)) {
    LogError(kTag, "Package name refused", in.package_name);
    return;
  }
  IniFile pre(PackagePrePath(base, in.package_name));
  if (!fs::exists(pre.FileName(), ec)) LogError(kTag, "Pre file not exists");
  else pre.LoadFromFile(pre.FileName());

  const bool x64 = platform::Sys().IsWindows64();
  const int windows = Params().windows_version;
  std::vector<std::string> out;
  out.push_back("[Settings]");
  out.push_back("Version=11");
  out.push_back("Subversion=0");
  out.push_back("Program=" + Params().product_name);
  out.push_back("Generated=" + FormatMmDdYyyy(NowDateTime()));
  out.push_back("GeneratedTime=" + IniFloatText(NowDateTime()));
  out.push_back("Windows=" + std::to_string(windows));
  out.push_back(std::string("x64=") + (x64 ? "1" : "0"));
  out.push_back(std::string("AllowUpload=") + (in.allow_upload ? "1" : "0"));
  out.push_back(std::string("AllowUploadNow=") + (in.allow_upload_now ? "1" : "0"));
  out.push_back("Upload=1");
  out.push_back("OS=" + std::to_string(windows) + (x64 ? "_64" : "_32"));
  out.push_back("Base=" + pre.ReadString("Settings", "BaseDate", ""));
  out.push_back("SetupTime=" + std::to_string(in.setup_ms));
  out.push_back(std::string("IsLoggingExist=") + (IsLogCreated() ? "1" : "0"));
  out.push_back(std::string("IsLogging=") + (IsLogRunning() ? "1" : "0"));
  out.push_back(std::string("IsLoggingAlive=") + (IsLogAlive() ? "1" : "0"));
  out.push_back(std::string("IsAdminUser=") + (platform::UserIsAdmin() ? "1" : "0"));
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
  if (windows == 5) {
    AddSetupLog(out, "DevLogs", Params().windows_dir / "setupapi.log", in.logs.device);
  } else {
    AddSetupLog(out, "AppLogs", SetupAppLogPath(), in.logs.application);
    AddSetupLog(out, "DevLogs", SetupDeviceLogPath(), in.logs.device);
  }
  AddSetupLog(out, "IntelLogs", IntelChipsetLogPath(), in.logs.intel);

  const fs::path file = base / U8Path(in.package_name + ".dul");
  LogMessage(kTag, "Save DUL file to " + PathUtf8(file));
  out.push_back("[Logs]");
  if (in.captured_log) Append(out, *in.captured_log);
  out.push_back("[Processes]");
  if (in.process_list) Append(out, *in.process_list);

  if (fs::exists(file, ec) && !fs::remove(file, ec)) {
    fs::rename(file, U8Path(PathUtf8(file) + std::to_string(platform::Sys().TickCount())), ec);
    if (ec) LogError(kTag, "DeleteFile fail", PathUtf8(file));
  }
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    for (const auto& l : out) f << l << "\r\n";
  }
  if (!fs::exists(file, ec)) LogError(kTag, "DUL file not exists", PathUtf8(file));
}

void UploadToInstallStat(const std::string& report_name) {
  const fs::path file = Params().base_dir / U8Path(report_name);
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    LogError("UploadToInstallStat", "File not found", report_name);
    return;
  }
  IniFile report(file);
  report.LoadFromFile(file);
  if (report.ReadString("Settings", "Upload", "") != "1") return;
  // The statistics switch is off in this build: nothing is posted, the
  // flag is cleared all the same.
  if (!Params().upload_install_reports || report.ReadString("Settings", "AllowUpload", "") != "1") {
    report.WriteString("Settings", "Upload", "0");
    if (!report.UpdateFile()) LogError("UploadToInstallStat", "Ini.UpdateFile fail 1");
  }
}

}  // namespace vx
