/*
 * Turns the stored preferences into the values of the General, Internet and Schedule tabs, and
 * writes edited values back. Each Apply method updates the in-memory Preferences copy, writes
 * every value under the settings registry key, and returns an ApplyResult carrying the saved
 * message. ApplyGeneral and ApplySchedule end in CoordinateTray, which sets tray startup and
 * starts, reloads or closes the tray program to match. ApplyInternet leaves the tray alone, and it
 * rejects a proxy with no address or an invalid port before changing anything.
 */
#include "ui/model/settings_page.h"

#include <algorithm>

#include "base/text.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/tray.h"
#include "common/tray_startup.h"
#include "platform/platform.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

void WriteS(std::string_view name, std::string_view v) {
  RegWriteString(kSettingsRoot, kSettingsKey, name, v);
}
void WriteB(std::string_view name, bool v) { RegWriteBool(kSettingsRoot, kSettingsKey, name, v); }
void WriteI(std::string_view name, int v) { RegWriteInteger(kSettingsRoot, kSettingsKey, name, v); }

// The folder text to store: trimmed, "\" at the end; empty stays empty
// (the default folder then stays in force).
std::string StoredFolderText(std::string_view typed) {
  std::string text = Trim(typed);
  // For example, "  D:\Drivers " is stored as "D:\Drivers\", while a blank field is stored empty.
  return text.empty() ? text : BrowsedFolderText(text);
}

fs::path FolderFor(const std::string& stored, const fs::path& fallback) {
  // An empty stored text resolves to the environment's default folder. Trailing backslashes are
  // dropped only while the text is longer than three characters, so "D:\Drivers\\" becomes
  // "D:\Drivers" but "D:\" keeps its root backslash.
  if (stored.empty()) return fallback;
  std::string text = stored;
  while (text.size() > 3 && text.back() == '\\') text.pop_back();
  return platform::Sys().HostPath(text);
}

// An empty path shows as an empty field rather than as folder text.
std::string ShownFolder(const fs::path& folder) { return folder.empty() ? "" : FolderText(folder); }

// Any index outside [0, count) falls back to the first choice; for example, mode 5 with two
// choices gives 0.
int ClampChoice(int index, int count) { return index >= 0 && index < count ? index : 0; }

}  // namespace

SettingsMemory SettingsMemoryFrom(const Preferences& prefs) {
  SettingsMemory m;
  m.prefs = prefs;
  m.show_feedback_message = RegReadBool(kSettingsRoot, kSettingsKey, "ShowFeedbackMessage");
  m.stored_downloads = RegReadInteger(kSettingsRoot, kSettingsKey, "nDownloads");
  return m;
}

std::string BrowsedFolderText(std::string_view chosen) {
  std::string text(chosen);
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

bool ValidProxyPort(std::string_view port) {
  // Allowing at most five digits keeps the value at or below 99999, so the int cannot overflow.
  // "0" and "65536" fail, and a leading zero is accepted ("08080" is 8080).
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

int DownloadsChoiceFor(int stored) {
  // A stored count from 1 to kDownloadChoices maps to the zero-based index (stored − 1); any other
  // value selects the default count's index.
  return stored >= 1 && stored <= kDownloadChoices ? stored - 1 : kDefaultDownloads - 1;
}

SettingsPageModel::SettingsPageModel(SettingsMemory memory, SettingsEnvironment env)
    : memory_(std::move(memory)), env_(std::move(env)) {}

GeneralValues SettingsPageModel::General() const {
  const Preferences& p = memory_.prefs;
  GeneralValues v;
  v.backup_path = ShownFolder(p.backup_dir);
  v.download_path = ShownFolder(p.download_dir);
  v.show_alert_messages = p.show_alert_messages;
  v.show_reboot_message = p.show_reboot_message;
  v.show_feedback_message = memory_.show_feedback_message;
  // The checkbox reads as the opposite of tray_notification.
  v.notifications_off = !p.tray_notification;
  return v;
}

InternetValues SettingsPageModel::Internet() const {
  const Preferences& p = memory_.prefs;
  InternetValues v;
  v.use_proxy = p.use_proxy;
  v.address = p.proxy_address;
  v.port = p.proxy_port;
  v.login = p.proxy_login;
  v.password = p.proxy_password;
  v.downloads_choice = DownloadsChoiceFor(memory_.stored_downloads);
  return v;
}

ScheduleValues SettingsPageModel::Schedule() const {
  const Preferences& p = memory_.prefs;
  ScheduleValues v;
  v.start_with_windows = p.start_with_windows;
  v.s_enable = p.s_enable;
  v.s_time = p.s_time;
  // Clamping here keeps the combo boxes on a valid index even when the stored mode is out of
  // range.
  v.s_mode = ClampChoice(p.s_mode, 2);
  v.s_smart_scan = p.s_smart_scan;
  v.s_smart_mode = ClampChoice(p.s_smart_mode, 4);
  return v;
}

ApplyResult SettingsPageModel::ApplyGeneral(const GeneralValues& v) {
  Preferences& p = memory_.prefs;
  const std::string backup = StoredFolderText(v.backup_path);
  const std::string download = StoredFolderText(v.download_path);
  // The old folder is captured before it is overwritten, so the change check below compares the
  // old and new folders.
  const fs::path old_download = p.download_dir;
  p.backup_dir = FolderFor(backup, env_.default_backup_dir);
  p.download_dir = FolderFor(download, env_.default_download_dir);
  p.show_alert_messages = v.show_alert_messages;
  p.show_reboot_message = v.show_reboot_message;
  memory_.show_feedback_message = v.show_feedback_message;
  p.tray_notification = !v.notifications_off;
  // The registry keeps the typed text, which may be empty, while prefs hold the resolved path; an
  // empty field therefore keeps following the default folder on later starts.
  WriteS("BackupPath", backup);
  WriteS("DownloadPath", download);
  WriteB("ShowAlertMessages", p.show_alert_messages);
  WriteB("ShowRebootMessage", p.show_reboot_message);
  WriteB("ShowFeedbackMessage", memory_.show_feedback_message);
  WriteB("TrayNotification", p.tray_notification);
  // Downloads started from now on go to the new folder, not after the
  // next start.
  if (p.download_dir != old_download && env_.download_dir_changed)
    env_.download_dir_changed(p.download_dir);
  return Saved(CoordinateTray());
}

ApplyResult SettingsPageModel::ApplyInternet(const InternetValues& v) {
  const std::string address = Trim(v.address), port = Trim(v.port);
  // This returns before any preference or registry value changes, so a rejected proxy leaves the
  // previous settings in force.
  if (v.use_proxy && (address.empty() || !ValidProxyPort(port))) {
    ApplyResult r;
    r.message = ReadString("Panel5", "ProxyError", "Please specify your proxy settings!");
    return r;
  }
  Preferences& p = memory_.prefs;
  p.use_proxy = v.use_proxy;
  // With the proxy off, the address and port are kept as typed, untrimmed and unchecked.
  p.proxy_address = v.use_proxy ? address : v.address;
  p.proxy_port = v.use_proxy ? port : v.port;
  p.proxy_login = v.login;
  p.proxy_password = v.password;
  // Only what the list offers is stored; a list left without a choice
  // keeps the default limit.
  const int downloads = v.downloads_choice >= 0 && v.downloads_choice < kDownloadChoices
                            ? v.downloads_choice + 1
                            : kDefaultDownloads;
  p.n_downloads = downloads;
  // Updating the memory copy as well lets Internet() show the new choice without reading the
  // registry again.
  memory_.stored_downloads = downloads;
  WriteB("UseProxy", p.use_proxy);
  WriteS("ProxyAddress", p.proxy_address);
  WriteS("ProxyPort", p.proxy_port);
  WriteS("ProxyLogin", p.proxy_login);
  WriteS("ProxyPassword", p.proxy_password);
  WriteI("nDownloads", downloads);
  return Saved(TrayAction::kNone);
}

ApplyResult SettingsPageModel::ApplySchedule(const ScheduleValues& v) {
  Preferences& p = memory_.prefs;
  p.start_with_windows = v.start_with_windows;
  p.s_enable = v.s_enable;
  p.s_time = v.s_time;
  p.s_mode = ClampChoice(v.s_mode, 2);
  p.s_smart_scan = v.s_smart_scan;
  p.s_smart_mode = ClampChoice(v.s_smart_mode, 4);
  WriteB("StartWithWindows", p.start_with_windows);
  WriteB("s_Enable", p.s_enable);
  RegWriteDateTime(kSettingsRoot, kSettingsKey, "s_Time", p.s_time);
  WriteI("s_Mode", p.s_mode);
  WriteB("s_SmartScan", p.s_smart_scan);
  WriteI("s_SmartMode", p.s_smart_mode);
  WriteB("s_Exec", false);
  return Saved(CoordinateTray());
}

TrayAction SettingsPageModel::CoordinateTray() {
  const Preferences& p = memory_.prefs;
  const bool wanted = TrayStartupWanted(p.s_enable, p.s_smart_scan, p.start_with_windows);
  // Whether the tray program is running is checked before startup registration changes.
  const bool running = FindTrayWindow().has_value();
  // An environment-supplied setter replaces the platform call, as in tests.
  if (env_.set_tray_startup)
    env_.set_tray_startup(wanted);
  else
    SetTrayStartup(wanted, env_.program_dir, env_.windows_major);
  if (wanted) {
    // A running tray is notified to reload; if not running, it is started, and a failed start is
    // reported as kNotStarted.
    if (running) return NotifyTraySettingsChanged() ? TrayAction::kReloaded : TrayAction::kNone;
    return StartTrayProgram(env_.program_dir) ? TrayAction::kStarted : TrayAction::kNotStarted;
  }
  // When startup is no longer wanted, a running tray is asked to close; the result is kClosed only
  // if that request succeeds.
  if (running && AskTrayToClose()) return TrayAction::kClosed;
  return TrayAction::kNone;
}

ApplyResult SettingsPageModel::Saved(TrayAction tray) const {
  ApplyResult r;
  r.saved = true;
  // Every successful apply sends the page back home with the saved message.
  r.go_home = true;
  r.tray = tray;
  r.message = ReadString("Panel5", "SettingsSaved", "New settings have been successfully saved!");
  return r;
}

}  // namespace vx
