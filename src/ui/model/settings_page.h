// The settings page without its window: the three sub-pages (General,
// Internet, Schedule) filled from the settings held in memory, and each
// sub-page's Apply, which checks what was entered, writes the settings key,
// brings the tray program's start-up entry and the running tray program in
// line, and answers with the confirmation to show before the home page.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "ui/model/language.h"

namespace vx {

// The fixed choices of the two schedule lists, in list order.
inline constexpr TextRef kFrequencyChoices[2] = {
    TextRef{"Panel5", "Once", "Once"},
    TextRef{"Panel5", "Weekly", "Weekly"},
};
inline constexpr TextRef kSmartChoices[4] = {
    TextRef{"Panel5", "EveryDay", "Every day"},
    TextRef{"Panel5", "Every2Day", "Every 2 days"},
    TextRef{"Panel5", "OnceAWeek", "Once a week"},
    TextRef{"Panel5", "OnceAMonth", "Once a month"},
};
inline constexpr int kDownloadChoices = 5;  // 1 to 5 at once

// What the page keeps in memory: the preferences read at start-up, plus the
// two values start-up does not read.
struct SettingsMemory {
  Preferences prefs;
  bool show_feedback_message = false;
  int stored_downloads = kDefaultDownloads;  // "nDownloads" as stored
};
// The memory for a run: the preferences and, from the settings key, the
// two values they lack.
SettingsMemory SettingsMemoryFrom(const Preferences& prefs);

struct GeneralValues {
  std::string backup_path;  // folder texts as shown, "\" at the end
  std::string download_path;
  bool show_alert_messages = true;
  bool show_reboot_message = true;
  bool show_feedback_message = false;
  bool notifications_off = false;  // ticked: "TrayNotification" is false
};

struct InternetValues {
  bool use_proxy = false;
  std::string address, port, login, password;
  int downloads_choice = 2;  // list index: choice + 1 downloads at once
};

struct ScheduleValues {
  bool start_with_windows = false;  // "Automatically run scan at startup"
  bool s_enable = false;
  double s_time = 0;
  int s_mode = 0;  // index into kFrequencyChoices
  bool s_smart_scan = true;
  int s_smart_mode = 0;  // index into kSmartChoices
};

// What the tray program was told by the last Apply.
enum class TrayAction { kNone, kReloaded, kStarted, kNotStarted, kClosed };

struct ApplyResult {
  bool saved = false;
  std::string message;  // the information to show
  bool go_home = false;
  TrayAction tray = TrayAction::kNone;
};

struct SettingsEnvironment {
  std::filesystem::path program_dir;  // where the tray program lies
  std::filesystem::path default_backup_dir;
  std::filesystem::path default_download_dir;
  int windows_major = 7;
  // The engine's download folder follows a change at once.
  std::function<void(const std::filesystem::path&)> download_dir_changed;
  // Installs or removes the tray program's start-up entry; SetTrayStartup
  // when empty.
  std::function<void(bool install)> set_tray_startup;
};

class SettingsPageModel {
 public:
  SettingsPageModel(SettingsMemory memory, SettingsEnvironment env);

  // Filling a sub-page from memory (never from the registry).
  GeneralValues General() const;
  InternetValues Internet() const;
  ScheduleValues Schedule() const;
  // The four proxy edits are enabled exactly while the proxy box is ticked.
  static bool ProxyEditsEnabled(bool use_proxy) { return use_proxy; }

  ApplyResult ApplyGeneral(const GeneralValues& values);
  ApplyResult ApplyInternet(const InternetValues& values);
  ApplyResult ApplySchedule(const ScheduleValues& values);

  const SettingsMemory& Memory() const { return memory_; }

 private:
  TrayAction CoordinateTray();
  ApplyResult Saved(TrayAction tray) const;

  SettingsMemory memory_;
  SettingsEnvironment env_;
};

// The folder a browse dialog chose, as the edit shows it: a "\" added only
// when the text does not end with one.
std::string BrowsedFolderText(std::string_view chosen);

// A proxy port: decimal digits only, 1 to 65535.
bool ValidProxyPort(std::string_view port);

// The list index for a stored download limit: the limit's own entry for 1
// to 5, else the default (3).
int DownloadsChoiceFor(int stored);

}  // namespace vx
