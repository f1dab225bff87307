/*
 * Undoes the product's traces on an uninstall start. A mutex of its own turns away a second
 * concurrent cleanup. The cleanup removes the Run entry, sends the install report, removes the
 * tray task and asks the tray and main windows to close. Then it deletes the settings key, the
 * data folder and, under conditions, the backup folder. Deletion and the file search treat links
 * as entries to remove or skip, never as folders to enter. UninstallReport records each step's
 * result for the caller.
 */
#include "app/lifecycle/uninstall_cleanup.h"

#include <thread>
#include <vector>

#include "app/lifecycle/single_instance.h"
#include "base/text.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/settings.h"
#include "common/tray.h"
#include "common/tray_startup.h"
#include "platform/file_links.h"
#include "platform/http.h"
#include "platform/named_mutex.h"
#include "platform/platform.h"
#include "telemetry/events.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

bool IsDirectoryEntry(const fs::path& p) {
  std::error_code ec;
  // symlink_status is used so that a link pointing to a folder is not treated as a folder.
  return fs::is_directory(fs::symlink_status(p, ec));
}

// Polls until gone() or the limit; true when gone.
template <class F>
bool WaitUntil(F gone, std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  // gone() is checked before the deadline, so something already gone returns true without
  // sleeping.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!gone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

bool PostNamed(platform::WindowId window, std::string_view name, uint32_t wparam) {
  const uint32_t message = platform::RegisterWindowMessageName(name);
  // Unlike Post in the single-instance code, this variant logs nothing.
  return message != 0 && platform::PostWindowMessage(window, message, wparam, 0) == kErrorSuccess;
}

void DefaultReport() {
  auto state = platform::HttpService().QueryConnectedState();
  // The report is skipped only when the state is known and not connected. A failed query still
  // sends it.
  if (state.ok() && *state != platform::ConnectedState::kConnected) return;
  SendInstallStat(false, kProgramKindMain);
}

// A backup folder is ours to remove only when its path names the product
// and it is not a drive's root.
bool BackupFolderIsOurs(const std::string& text, const fs::path& folder) {
  // The check is case-insensitive. A drive root such as "C:\" has no relative path and is
  // rejected, whatever the text says.
  if (AsciiUpper(text).find(AsciiUpper(kProductFolderName)) == std::string::npos) return false;
  return folder.has_relative_path() && folder != folder.root_path();
}

}  // namespace

// Walks depth-first with an explicit stack and stops at the first regular file. Links are skipped
// and other entry types are ignored. A directory that cannot be listed ends only its own loop.
bool AnyFileBelow(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    if (platform::IsLinkEntry(dir)) continue;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (platform::IsLinkEntry(p)) continue;
      auto st = fs::symlink_status(p, ec);
      if (fs::is_directory(st))
        pending.push_back(p);
      else if (fs::is_regular_file(st))
        return true;
    }
    // The error is cleared so the next directory starts listing with a fresh error state.
    ec.clear();
  }
  return false;
}

// A link is removed as a link, so nothing it points to is touched. Children are collected before
// any deletion, so the directory is not changed while it is being iterated.
bool DeleteTreeWithoutLinks(const fs::path& root) {
  std::error_code ec;
  if (platform::IsLinkEntry(root)) {
    platform::RemoveLinkEntry(root);
  } else if (IsDirectoryEntry(root)) {
    std::vector<fs::path> children;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      children.push_back(it->path());
    for (const auto& child : children) DeleteTreeWithoutLinks(child);
    // This fails quietly if a child survived. The final check then reports false.
    fs::remove(root, ec);
  } else {
    // Read-only files refuse deletion on Windows.
    fs::permissions(root, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(root, ec);
  }
  ec.clear();
  // The result is true only when nothing, not even a dangling link, is left at root.
  return !fs::exists(fs::symlink_status(root, ec));
}

UninstallReport RunUninstallCleanup(const UninstallHooks& hooks, const UninstallTiming& timing) {
  UninstallReport report;
  auto mutex = platform::CreateOrOpenNamedMutex(kUninstallMutexName);
  // Only kExists stops the cleanup; a failed create still proceeds. The claim stays in the local
  // variable until the function returns.
  if (mutex.outcome == platform::MutexOpen::kExists) {
    report.outcome = UninstallOutcome::kAlreadyRunning;
    return report;
  }
  if (!RegKeyExists(kSettingsRoot, kSettingsKey)) {
    report.outcome = UninstallOutcome::kNotInstalled;
    return report;
  }
  const int major = StartupWindowsMajor();
  if (RegValueExists(platform::RegRoot::kCurrentUser, kRunKey, kRunValueName))
    RegRemoveValue(platform::RegRoot::kCurrentUser, kRunKey, kRunValueName);
  // The backup path is read now because the settings key holding it is deleted further down.
  const std::string backup_text = RegReadString(kSettingsRoot, kSettingsKey, "BackupPath");

  if (hooks.send_report)
    hooks.send_report();
  else
    DefaultReport();
  // This is set even when DefaultReport skipped sending for lack of a connection.
  report.report_sent = true;

  // The tray task is deleted only on Windows major version 6 or later.
  if (major >= 6) RunSchtasks(TrayTaskDeleteParameters(), timing.schtasks_limit);

  if (auto tray = FindTrayWindow(true);
      tray && PostNamed(*tray, kTrayCloseMessage, kTrayCloseWParam))
    report.tray_closed =
        WaitUntil([] { return !FindTrayWindow(true); }, timing.tray_limit, timing.poll);

  // Each window is waited for only if the close message was actually posted. A window still open
  // at the limit is logged, and the cleanup goes on.
  if (auto main = FindMainWindow(); main && PostNamed(*main, kUninstallMessage, kUninstallWParam)) {
    const platform::WindowId id = *main;
    report.main_window_closed = WaitUntil([id] { return !platform::WindowExists(id); },
                                          timing.main_window_limit, timing.poll);
    if (!report.main_window_closed) LogMessage("Uninstall: the main window did not close");
  }

  // The settings key is deleted after the windows were asked to close.
  platform::Reg().DeleteTree(kSettingsRoot, kSettingsKey);

  const fs::path data_dir =
      platform::Sys().Folder(platform::KnownFolder::kAppData) / U8Path(kProductFolderName);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(data_dir, ec))) DeleteTreeWithoutLinks(data_dir);

  if (!backup_text.empty()) {
    std::string text = backup_text;
    while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    const fs::path backup = platform::Sys().HostPath(text);
    if (BackupFolderIsOurs(text, backup) && fs::exists(fs::symlink_status(backup, ec))) {
      bool remove = true;
      // A linked backup folder, or one with no regular file below it, is removed without asking.
      // Otherwise it is removed only if ask_delete_backups exists and returns true.
      if (!platform::IsLinkEntry(backup) && AnyFileBelow(backup)) {
        report.backups_asked = true;
        remove = hooks.ask_delete_backups && hooks.ask_delete_backups();
      }
      if (remove) report.backups_deleted = DeleteTreeWithoutLinks(backup);
    }
  }
  return report;
}

}  // namespace vx
