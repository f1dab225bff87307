// Saving the installed drivers of chosen devices into a named backup,
// restoring them, and deleting backups. No window: progress, cancel and the
// questions are callbacks the backup pages and the console answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "install/backup_catalogue.h"
#include "platform/sim/reg_file.h"

namespace vx {

enum class BackupKind : int { kFiles = 0, kZip = 1, kSfx = 2 };

// One device of the device list file that can be backed up.
struct BackupDevice {
  std::string section;  // its section in the device list file
  std::string description;
  std::string class_name;
  int icon_number = 0;
  std::string driver_date, driver_version, vendor;
  std::string inf_path;   // file name inside the Windows "inf" folder
  std::string enum_key;   // the device key below "SYSTEM\CurrentControlSet\Enum"
  std::string class_key;  // the driver key below "...\Control\Class"
  std::string hardware_id;
};
struct BackupDeviceGroup {
  std::string class_name;
  std::vector<BackupDevice> devices;
};
// The devices of the device list grouped by the order of its [ClassNames]
// section; a device with "nGroup"/"nItem" missing gets them written (the
// caller saves the file when this returns true in *changed).
std::vector<BackupDeviceGroup> DevicesForBackup(IniFile& devices, bool* changed = nullptr);

// Waits the engine makes between steps; tests set them to zero.
struct BackupTiming {
  uint32_t regedit_timeout_ms = 10000;
#ifdef _WIN32
  // Windows' regedit may still be flushing its file when it has ended.
  uint32_t regedit_pause_ms = 800;
#else
  // The simulated machine's regedit has written its file when it ends.
  uint32_t regedit_pause_ms = 0;
#endif
};
BackupTiming& BackupTimings();

// Progress: items passed and their total; answering false cancels the rest.
using BackupProgress = std::function<bool(size_t done, size_t total)>;
// A finished row: driver name, its date, and the status word.
using BackupRowReport = std::function<void(std::string_view driver, std::string_view date,
                                           std::string_view status)>;

struct BackupRequest {
  std::filesystem::path folder;  // the backup folder
  std::string name;              // B
  BackupKind kind = BackupKind::kFiles;
  std::vector<BackupDevice> devices;
  BackupProgress progress;
  BackupRowReport row;
  // Called once before the system file index is first built.
  std::function<void()> scanning;
  // The files copied for each driver, as it is done.
  std::function<void(int files)> files_copied;
};
struct BackupResult {
  bool ok = false;  // false: the name is refused or the folder cannot be made
  bool cancelled = false;
  int drivers = 0;
  int files = 0;  // copied files (the INF included)
  std::vector<std::string> driver_names;
};
// An existing folder of the same backup name is replaced: the caller asks
// first.
BackupResult CreateBackup(const BackupRequest& request);

struct RestoreRequest {
  std::filesystem::path folder;
  std::string name;
  std::vector<std::string> drivers;  // empty: every driver of the backup
  BackupProgress progress;
  BackupRowReport row;
  // The record's and the current Windows version differ: true restores
  // anyway, false skips this driver. Not asked when unset.
  std::function<bool(std::string_view driver, std::string_view recorded, std::string_view current)>
      other_windows;
};
struct RestoreResult {
  bool ok = false;  // false: no such backup or no such driver
  int restored = 0;
  int skipped = 0;
  int files = 0;           // files written back
  int refused = 0;         // record lines and registry keys refused
  bool restart_suggested = false;  // at least one driver restored
};
RestoreResult RestoreBackup(const RestoreRequest& request);

// Deletes a whole backup (drivers empty) or single drivers of it, folders,
// archives and catalogue sections. Number of drivers or backups removed;
// -1 for a refused name.
int DeleteBackup(const std::filesystem::path& folder, std::string_view name,
                 const std::vector<std::string>& drivers = {});

// --- Pieces, exposed for their tests --------------------------------------

// Every file below the Windows folder with a driver-ish extension, by name
// (case-insensitive, the first one found wins). Built on first need in each
// backup run.
class SystemFileIndex {
 public:
  void Build(const std::filesystem::path& windows_folder);
  bool built() const { return built_; }
  std::optional<std::filesystem::path> Find(std::string_view file_name) const;
  size_t size() const { return entries_.size(); }

 private:
  bool built_ = false;
  std::vector<std::pair<std::string, std::filesystem::path>> entries_;  // sorted by upper name
};

// The file names an INF line names, in the order they are taken; parsing
// stops at "RUNDLL32.EXE" or "LAYOUT.INF" (not returned) or when stop()
// says a name is already present.
std::vector<std::string> InfLineFileNames(std::string_view line,
                                          const std::function<bool(const std::string&)>& stop = {});

// The machine's regedit exports full_key ("HKEY_LOCAL_MACHINE\...") and
// everything below it into reg_file; true when regedit ended in time.
bool ExportRegistryKey(const std::filesystem::path& reg_file, std::string_view full_key);
// Imports the keys of a saved export that lie at or below
// "HKEY_LOCAL_MACHINE\" + root + device_key, root being
// "SYSTEM\CurrentControlSet\Enum\" or "...\Control\Class\" with its
// trailing separator; everything else is refused and logged.
// Without a device_key (older catalogues) the export's first key stands for
// it when it is exactly depth levels below root. The number refused.
int ImportDeviceRegFile(const std::filesystem::path& reg_file, std::string_view root,
                        std::string device_key, int depth);

// True when a Windows path taken from a record may be written on restore:
// absolute, inside the Windows folder, no "." or ".." parts, no part
// Windows would shorten to something else (trailing dots or blanks), no
// control characters.
bool IsRestorablePath(std::string_view windows_path, std::string_view windows_folder);

// A driver's "Log.txt" in a backup: the lines before "[Files]" describe the
// driver ("WinVersion=..."), the non-blank lines after it are the Windows
// paths of the saved files. A record of 7 lines or fewer, or one without
// "[Files]", is not usable (the driver is skipped).
struct BackupRecord {
  bool usable = false;
  std::string win_version;
  std::vector<std::string> files;
};
BackupRecord ParseBackupRecord(std::string_view text);

// The keys of a saved export that may be imported for one device (see
// ImportDeviceRegFile): the others are removed from keys, logged, and
// counted in the result.
int KeepDeviceKeys(std::vector<sim::RegFileKey>& keys, std::string_view root,
                   std::string device_key, int depth);

}  // namespace vx
