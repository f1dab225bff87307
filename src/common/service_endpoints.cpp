/*
 * Supplies the server host names, build values and request paths that the program's network calls
 * use. Built-in values come from VX_ macros that a build may predefine. LoadServiceHosts and
 * LoadBuildValues overlay these with non-blank entries from the INI file found by ServiceIniPath.
 * ServiceHostList and BuildValueList load once per process under std::call_once and return the
 * cached result. The path builders only format paths and query strings; SplitHostPort separates a
 * host from its port.
 */
#include "common/service_endpoints.h"

#include <cstdlib>
#include <mutex>

#include "common/ini_file.h"
#include "base/text.h"
#include "platform/platform.h"

#ifndef VX_HOST_SERVICE
// Each built-in value can be replaced at compile time by defining the macro beforehand, for
// example with a -D compiler option.
#define VX_HOST_SERVICE "service.vantrix.invalid"
#endif
#ifndef VX_HOST_SNAPSHOT
#define VX_HOST_SNAPSHOT "snapshot.vantrix.invalid"
#endif
#ifndef VX_HOST_MAIL
#define VX_HOST_MAIL "mail.vantrix.invalid"
#endif
#ifndef VX_HOST_CRASH_REPORT
#define VX_HOST_CRASH_REPORT "crash.vantrix.invalid"
#endif

#ifndef VX_PARTNER_NAME
#define VX_PARTNER_NAME "vantrix"
#endif
#ifndef VX_SUPPORT_ADDRESS
#define VX_SUPPORT_ADDRESS "support@vantrix.invalid"
#endif
#ifndef VX_MAIL_ACCOUNT
#define VX_MAIL_ACCOUNT "reports@vantrix.invalid"
#endif
#ifndef VX_MAIL_PASSWORD
#define VX_MAIL_PASSWORD "Vx4r9Tq2"
#endif

namespace vx {

// kService, and any value outside the listed enumerators, returns service.
const std::string& ServiceHosts::For(HostRole role) const {
  switch (role) {
    case HostRole::kSnapshot: return snapshot;
    case HostRole::kMail: return mail;
    case HostRole::kCrashReport: return crash_report;
    case HostRole::kService: break;
  }
  return service;
}

ServiceHosts BuiltInServiceHosts() {
  return {VX_HOST_SERVICE, VX_HOST_SNAPSHOT, VX_HOST_MAIL, VX_HOST_CRASH_REPORT};
}

ServiceHosts LoadServiceHosts(const std::filesystem::path& ini_file) {
  ServiceHosts hosts = BuiltInServiceHosts();
  std::error_code ec;
  // An empty path, a missing file or a failed load keeps every built-in host; the error_code
  // overload keeps exists from throwing.
  if (ini_file.empty() || !std::filesystem::exists(ini_file, ec)) return hosts;
  IniFile ini;
  if (!ini.LoadFromFile(ini_file)) return hosts;
  auto apply = [&](std::string_view key, std::string& slot) {
    // Values are trimmed, so a blank or whitespace-only entry leaves the built-in host in place;
    // the INI can replace a host but never clear it.
    std::string v = Trim(ini.ReadString("Hosts", key, ""));
    if (!v.empty()) slot = v;
  };
  apply("Service", hosts.service);
  apply("Snapshot", hosts.snapshot);
  apply("Mail", hosts.mail);
  apply("CrashReport", hosts.crash_report);
  return hosts;
}

std::filesystem::path ServiceIniPath() {
  // A set, non-empty environment variable wins. Otherwise, with no attached platform, the empty
  // path makes the loaders keep their built-ins.
  if (const char* env = std::getenv("VANTRIX_SERVICE_INI"); env && *env) return U8Path(env);
  if (!platform::IsAttached()) return {};
  return platform::Sys().Folder(platform::KnownFolder::kProgram) / "service.ini";
}

const ServiceHosts& ServiceHostList() {
  static std::once_flag once;
  static ServiceHosts hosts;
  // Concurrent first callers wait for the single load; later changes to the INI file are not seen
  // during the process's lifetime.
  std::call_once(once, [] { hosts = LoadServiceHosts(ServiceIniPath()); });
  return hosts;
}

std::string ServiceHost(HostRole role) { return ServiceHostList().For(role); }

BuildValues BuiltInBuildValues() {
  return {VX_PARTNER_NAME, VX_SUPPORT_ADDRESS, VX_MAIL_ACCOUNT, VX_MAIL_PASSWORD};
}

BuildValues LoadBuildValues(const std::filesystem::path& ini_file) {
  BuildValues values = BuiltInBuildValues();
  std::error_code ec;
  if (ini_file.empty() || !std::filesystem::exists(ini_file, ec)) return values;
  IniFile ini;
  if (!ini.LoadFromFile(ini_file)) return values;
  auto apply = [&](std::string_view key, std::string& slot) {
    // Same overlay rule as the host list, read from the Build section instead of Hosts.
    std::string v = Trim(ini.ReadString("Build", key, ""));
    if (!v.empty()) slot = v;
  };
  apply("Partner", values.partner);
  apply("SupportAddress", values.support_address);
  apply("MailAccount", values.mail_account);
  apply("MailPassword", values.mail_password);
  return values;
}

const BuildValues& BuildValueList() {
  static std::once_flag once;
  static BuildValues values;
  // Shares ServiceIniPath with the host list but has its own once_flag, so the file is read once
  // for each list.
  std::call_once(once, [] { values = LoadBuildValues(ServiceIniPath()); });
  return values;
}

// A port is taken only from a suffix after the last colon that has one to five digits and a value
// from 1 to 65535. "host:8080" gives host and 8080, while "host:0", "host:99999" and "host:" keep
// the whole text as name and the default port.
void SplitHostPort(std::string_view host, uint16_t default_port, std::string& name,
                   uint16_t& port) {
  name = std::string(host);
  port = default_port;
  auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return;
  std::string_view digits = host.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return;
  unsigned v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 65535) return;
  name = std::string(host.substr(0, colon));
  port = static_cast<uint16_t>(v);
}

// Writes the letters, digits and "-_.~" as they are and every other byte as %XX with uppercase
// hex; a space becomes %20 and the UTF-8 "é" becomes %C3%A9.
std::string UrlEncode(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// (true, 10) gives "/rpc/getdatabasecxw?arch=64&os=10".
std::string DatabaseInfoPath(bool windows64, int windows_code) {
  return std::string("/rpc/getdatabasecxw?arch=") + (windows64 ? "64" : "32") +
         "&os=" + std::to_string(windows_code);
}

std::string LastUpdatePath() { return "/rpc/getlastupdatecxw"; }

std::string PackageDownloadPath(std::string_view package_file) {
  return "/downloads/" + std::string(package_file);
}

// partner and event are inserted without URL encoding. ("p", "start", true) gives
// "/rpc/sendinstall?partner=p-start-direct&build=" followed by kServiceBuild.
std::string MilestonePath(std::string_view partner, std::string_view event, bool direct) {
  return "/rpc/sendinstall?partner=" + std::string(partner) + "-" + std::string(event) +
         (direct ? "-direct" : "") + "&build=" + std::string(kServiceBuild);
}

std::string InstallStatPath(std::string_view identifier) {
  return "/rpc/sendinstall?partner=" + std::string(identifier) +
         "&build=" + std::string(kServiceBuild);
}

std::string UninstallPath(std::string_view partner) {
  // Unlike the two sendinstall builders, this one URL-encodes both values.
  return "/rpc/senduninstall?partner=" + UrlEncode(partner) + "&build=" + UrlEncode(kServiceBuild);
}

// A fixed catalogue of every request kind with its method, host role and path; requests whose path
// is built at run time show only its prefix or a descriptive note. It is built on the first call
// and shared afterwards.
const std::vector<ServiceRequest>& ServiceRequests() {
  static const std::vector<ServiceRequest> list = {
      {"database info", "GET", HostRole::kService, "/rpc/getdatabasecxw"},
      {"database archive", "GET", HostRole::kService, "(address from the database info)"},
      {"last database date", "GET", HostRole::kService, "/rpc/getlastupdatecxw"},
      {"package download", "GET", HostRole::kService, "/downloads/"},
      {"milestone event", "GET", HostRole::kService, "/rpc/sendinstall"},
      {"install statistics", "GET", HostRole::kService, "/rpc/sendinstall"},
      {"uninstall event", "GET", HostRole::kService, "/rpc/senduninstall"},
      {"driver statistics", "POST multipart", HostRole::kService, kDriverStatsPath},
      {"usage snapshot", "POST multipart", HostRole::kSnapshot, kSnapshotPath},
      {"problem report", "SMTP", HostRole::kMail, ""},
      {"crash report", "upload", HostRole::kCrashReport, kCrashReportPath},
  };
  return list;
}

}  // namespace vx
