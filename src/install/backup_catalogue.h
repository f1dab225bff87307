// The catalogue of driver backups ("Backups.ini" in the backup folder) and
// the rules for the names that become folders inside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"

namespace vx {

inline constexpr std::string_view kBackupCatalogueName = "Backups.ini";

// A backup or driver name that may become one folder directly below the
// backup folder: not empty, no separators or characters Windows forbids in
// names, not "." or "..", not dots only, no trailing dot or blank, not a
// reserved device name ("CON", "NUL", "COM1", ...). Typed names are also
// refused for "%", ";", "+", "{", "}" (the name field's own rule).
bool IsSafeFolderName(std::string_view name);
enum class BackupNameCheck { kOk, kEmpty, kInvalid };
BackupNameCheck CheckTypedBackupName(std::string_view name);

// "Backup mm-dd-yyyy", or with " (n)" for the first n whose folder is free.
std::string DefaultBackupName(const std::filesystem::path& backup_folder, std::string_view date_text);

// One backed-up driver as the catalogue records it.
struct BackupDriverEntry {
  std::string section;
  std::string driver_name;
  std::string backup_name;
  std::string backup_path;
  int icon_number = 0;
  std::string driver_date, driver_version, driver_producer;
  std::string win_version;
  std::string hardware_id, class_name;
  std::string backup_date;
  int backup_type = 0;
  // The device's keys below Enum\ and Control\Class\ (written by this
  // program; older catalogues lack them).
  std::string enum_key, class_key;
};

class BackupCatalogue {
 public:
  explicit BackupCatalogue(std::filesystem::path backup_folder);
  bool Load();
  bool Save() const;
  const std::filesystem::path& folder() const { return folder_; }

  // Distinct backup names (first appearance order) whose folder exists and
  // whose name is safe, with the date of their first section.
  struct BackupRow {
    std::string name;
    std::string date;
  };
  std::vector<BackupRow> Backups() const;
  // Every driver of a backup, values read from "B-D" with the plain "D"
  // section as default; drivers with unsafe names are left out (logged).
  std::vector<BackupDriverEntry> Drivers(std::string_view backup_name) const;
  // The same, only those whose archive (kind 1) or folder (any other kind)
  // exists.
  std::vector<BackupDriverEntry> RestorableDrivers(std::string_view backup_name) const;
  void Write(const BackupDriverEntry& entry);
  void RemoveBackup(std::string_view backup_name);
  void RemoveDriver(std::string_view backup_name, std::string_view driver_name);

 private:
  std::string Value(std::string_view prefixed, std::string_view plain, std::string_view key) const;
  std::filesystem::path folder_;
  IniFile ini_;
};

}  // namespace vx
