/*
 * Keeps the driver-backup catalogue, an INI file in the backup folder, and checks names that
 * become folders below that folder. The constructor only sets the file name; Load fills the
 * in-memory ini_, the query and edit methods work on that copy, and nothing reaches disk until
 * Save. A driver's section is named "backup-driver", and reads fall back to a plain section named
 * by the driver when the prefixed one lacks a key. Backup and driver names read from the file are
 * checked with IsSafeFolderName before they are listed.
 */
#include "install/backup_catalogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/text.h"
#include "common/files.h"
#include "common/logger.h"

namespace vx {

namespace fs = std::filesystem;

bool IsSafeFolderName(std::string_view name) {
  if (name.empty() || name.size() > 240) return false;
  // A name made only of dots also covers "." and "..", which would point at the folder itself or
  // its parent.
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) return false;
  for (unsigned char c : name) {
    // Control characters below 0x20 are refused before the separator and wildcard check.
    if (c < 0x20) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  // Windows drops trailing dots and blanks, which would make two names one.
  if (name.back() == '.' || name.back() == ' ' || name.front() == ' ') return false;
  return !IsDeviceFileName(name);
}

BackupNameCheck CheckTypedBackupName(std::string_view name) {
  if (name.empty()) return BackupNameCheck::kEmpty;
  // Typed names get a stricter set first: "Old+New" is kInvalid here though IsSafeFolderName alone
  // would allow it.
  if (name.find_first_of("\\%:;?+<>{}*") != std::string_view::npos) return BackupNameCheck::kInvalid;
  return IsSafeFolderName(name) ? BackupNameCheck::kOk : BackupNameCheck::kInvalid;
}

std::string DefaultBackupName(const fs::path& backup_folder, std::string_view date_text) {
  const std::string base = "Backup " + std::string(date_text);
  std::error_code ec;
  // With "Backup X" and "Backup X (1)" taken, the loop returns "Backup X (2)". The loop has no
  // bound, and an exists call that fails sets ec and returns false, so that name counts as free.
  if (!fs::exists(backup_folder / fs::u8path(base), ec)) return base;
  for (int n = 1;; ++n) {
    std::string name = base + " (" + std::to_string(n) + ")";
    if (!fs::exists(backup_folder / fs::u8path(name), ec)) return name;
  }
}

BackupCatalogue::BackupCatalogue(fs::path backup_folder) : folder_(std::move(backup_folder)) {
  ini_.SetFileName(folder_ / std::string(kBackupCatalogueName));
}

bool BackupCatalogue::Load() {
  std::error_code ec;
  // A missing catalogue is not an error: it starts empty and Load reports success.
  if (!fs::exists(ini_.FileName(), ec)) {
    ini_.Clear();
    return true;
  }
  return ini_.LoadFromFile(ini_.FileName());
}

bool BackupCatalogue::Save() const {
  std::error_code ec;
  // Errors from creating the folder are ignored; the result of UpdateFile alone decides what Save
  // returns.
  fs::create_directories(folder_, ec);
  return ini_.UpdateFile();
}

std::string BackupCatalogue::Value(std::string_view prefixed, std::string_view plain,
                                   std::string_view key) const {
  // The plain section's value is read first and becomes the default, so the prefixed section wins
  // wherever it has the key.
  return ini_.ReadString(prefixed, key, ini_.ReadString(plain, key));
}

std::vector<BackupCatalogue::BackupRow> BackupCatalogue::Backups() const {
  std::vector<BackupRow> rows;
  for (const auto& section : ini_.ReadSections()) {
    std::string name = Trim(ini_.ReadString(section, "BackupName"));
    if (name.empty()) continue;
    // Later sections of the same backup are skipped, so a row keeps the date of its first section.
    if (std::any_of(rows.begin(), rows.end(), [&](const BackupRow& r) { return r.name == name; }))
      continue;
    if (!IsSafeFolderName(name)) {
      LogMessage("Backup catalogue: unsafe backup name refused", name);
      continue;
    }
    std::error_code ec;
    // Names that are safe but have no folder on disk give no row.
    if (!fs::is_directory(folder_ / fs::u8path(name), ec)) continue;
    rows.push_back({name, ini_.ReadString(section, "BackupDate")});
  }
  return rows;
}

namespace {

// A number of the catalogue, read like atoi (leading number, rest ignored)
// but 0 for one out of range, which atoi leaves undefined.
int NumberOrZero(const std::string& text) {
  // errno is cleared so that an ERANGE left by an earlier call is not mistaken for an overflow
  // here.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // The INT range check also catches values that fit in a long but not an int, so "3000000000"
  // gives 0 where long is 64 bits.
  return errno == ERANGE || v < INT_MIN || v > INT_MAX ? 0 : static_cast<int>(v);
}

}  // namespace

std::vector<BackupDriverEntry> BackupCatalogue::Drivers(std::string_view backup_name) const {
  std::vector<BackupDriverEntry> out;
  for (const auto& section : ini_.ReadSections()) {
    if (Trim(ini_.ReadString(section, "BackupName")) != backup_name) continue;
    BackupDriverEntry e;
    e.section = section;
    // Without a DriverName key, the section name itself serves as the driver name.
    e.driver_name = ini_.ReadString(section, "DriverName", section);
    // For each driver name, only the first section is kept; later duplicates are dropped silently
    // and unsafe names are logged.
    if (!IsSafeFolderName(e.driver_name) ||
        std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.driver_name == e.driver_name; })) {
      if (!IsSafeFolderName(e.driver_name))
        LogMessage("Backup catalogue: unsafe driver name refused", e.driver_name);
      continue;
    }
    // For backup "B1" and driver "Audio", each key is read from "B1-Audio" with "Audio" as the
    // fallback.
    const std::string prefixed = std::string(backup_name) + "-" + e.driver_name;
    auto v = [&](std::string_view key) { return Value(prefixed, e.driver_name, key); };
    e.backup_name = std::string(backup_name);
    e.backup_path = v("BackupPath");
    e.icon_number = NumberOrZero(v("IconNumber"));
    e.driver_date = v("DriverDate");
    e.driver_version = v("DriverVersion");
    e.driver_producer = v("DriverProducer");
    e.win_version = v("WinVersion");
    e.hardware_id = v("HardwareID");
    e.class_name = v("ClassName");
    e.backup_date = v("BackupDate");
    e.backup_type = NumberOrZero(v("BackupType"));
    e.enum_key = v("EnumKey");
    e.class_key = v("ClassKey");
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<BackupDriverEntry> BackupCatalogue::RestorableDrivers(std::string_view backup_name) const {
  std::vector<BackupDriverEntry> out;
  // The name is checked before it is joined to the folder path, so an unsafe one yields an empty
  // list.
  if (!IsSafeFolderName(backup_name)) return out;
  const fs::path base = folder_ / fs::u8path(std::string(backup_name));
  for (auto& e : Drivers(backup_name)) {
    std::error_code ec;
    const fs::path dir = base / fs::u8path(e.driver_name);
    // Only kind 1 is an archive; every other kind (the self-extracting one
    // and kinds this version does not know) is restored from the folder.
    if (e.backup_type == 1 ? !fs::is_regular_file(fs::path(dir) += ".zip", ec) : !fs::is_directory(dir, ec))
      continue;
    out.push_back(std::move(e));
  }
  return out;
}

void BackupCatalogue::Write(const BackupDriverEntry& e) {
  const std::string s = e.backup_name + "-" + e.driver_name;
  // Erasing the section first drops any keys an earlier entry left in it, so the section holds
  // only the fields written below.
  ini_.EraseSection(s);
  ini_.WriteString(s, "DriverName", e.driver_name);
  ini_.WriteString(s, "BackupName", e.backup_name);
  ini_.WriteString(s, "BackupPath", e.backup_path);
  ini_.WriteInteger(s, "IconNumber", e.icon_number);
  ini_.WriteString(s, "DriverDate", e.driver_date);
  ini_.WriteString(s, "DriverVersion", e.driver_version);
  ini_.WriteString(s, "DriverProducer", e.driver_producer);
  ini_.WriteString(s, "WinVersion", e.win_version);
  ini_.WriteString(s, "HardwareID", e.hardware_id);
  ini_.WriteString(s, "ClassName", e.class_name);
  ini_.WriteString(s, "BackupDate", e.backup_date);
  ini_.WriteInteger(s, "BackupType", e.backup_type);
  ini_.WriteString(s, "EnumKey", e.enum_key);
  ini_.WriteString(s, "ClassKey", e.class_key);
}

void BackupCatalogue::RemoveBackup(std::string_view backup_name) {
  for (const auto& section : ini_.ReadSections())
    if (Trim(ini_.ReadString(section, "BackupName")) == backup_name) ini_.EraseSection(section);
}

void BackupCatalogue::RemoveDriver(std::string_view backup_name, std::string_view driver_name) {
  // DriverName falls back to the section name here as it does in Drivers, so every section that
  // Drivers lists can also be removed.
  for (const auto& section : ini_.ReadSections())
    if (Trim(ini_.ReadString(section, "BackupName")) == backup_name &&
        ini_.ReadString(section, "DriverName", section) == driver_name)
      ini_.EraseSection(section);
}

}  // namespace vx
