// "/uninstall": what the product's uninstaller has this program clean up
// before it removes the files: the tray program's start-up entry and the
// tray program itself, the running main window, the settings key, the data
// folder and, when the user agrees, the backups. Every step ignores its own
// failure and the next one runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vx {

inline constexpr std::string_view kUninstallMutexName = "VXDriverUninstall";
inline constexpr std::string_view kUninstallMessage = "VXUninstall";
inline constexpr uint32_t kUninstallWParam = 1027;
inline constexpr std::string_view kDeleteBackupsQuestion =
    "Are you sure you wish to delete all backups?";

struct UninstallTiming {
  std::chrono::milliseconds poll{100};
  std::chrono::milliseconds tray_limit{5000};
  // The main window asked to close is waited for until it is gone (its
  // files are about to be deleted under it), at most this long.
  std::chrono::milliseconds main_window_limit{15000};
  std::chrono::milliseconds schtasks_limit{30000};
};

struct UninstallHooks {
  // Asks the backup question; true to delete. Without one the backups
  // stay (nothing is deleted that nobody agreed to).
  std::function<bool()> ask_delete_backups;
  // The uninstall report; the service's by default.
  std::function<void()> send_report;
};

enum class UninstallOutcome {
  kAlreadyRunning,  // another clean-up holds its mutex: nothing done
  kNotInstalled,    // no settings key: nothing done, no report
  kCleaned,
};

struct UninstallReport {
  UninstallOutcome outcome = UninstallOutcome::kCleaned;
  bool report_sent = false;
  bool tray_closed = false;
  bool main_window_closed = false;
  bool backups_asked = false;
  bool backups_deleted = false;
};

UninstallReport RunUninstallCleanup(const UninstallHooks& hooks = {},
                                    const UninstallTiming& timing = {});

// Deletes the tree depth first; a link or junction met on the way (the
// root included) is removed as an entry and never followed. Files lose
// their read-only mark first. Failures are ignored; true when the root is
// gone afterwards.
bool DeleteTreeWithoutLinks(const std::filesystem::path& root);

// True when a regular file lies anywhere below folder (links not
// followed).
bool AnyFileBelow(const std::filesystem::path& folder);

}  // namespace vx
