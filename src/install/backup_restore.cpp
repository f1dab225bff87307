/*
 * Backs up, restores and deletes driver backups kept under a backup folder, with a catalogue that
 * holds a section for each saved driver. CreateBackup fills one folder per device with its INF
 * from the Windows inf folder, the files the INF's lines name (found through a SystemFileIndex
 * built on first need), and regedit exports of its Enum and Class keys. It then writes a Log.txt
 * record of the source paths, can pack the folder into a ZIP, and writes the catalogue section
 * last. RestoreBackup reads that record through ParseBackupRecord and copies back each file that
 * passes IsRestorablePath and the link check. It imports only the registry keys that
 * KeepDeviceKeys lets through. Each operation loads the catalogue at its start and saves it at its
 * end.
 */
#include "install/backup_restore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "common/archive.h"
#include "common/files.h"
#include "common/logger.h"
#include "common/params.h"
#include "platform/platform.h"
#include "platform/process_create.h"
#include "platform/registry.h"
#include "platform/sim/reg_file.h"
#include "platform/sim/reg_import.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// Both roots end in a separator, so a stored device key such as "PCI\X\1" is appended to them
// directly.
constexpr std::string_view kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr std::string_view kClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr std::string_view kHklm = "HKEY_LOCAL_MACHINE\\";
// Each entry is upper case and carries its dot, because it is compared with AsciiUpper of a path
// extension; InfLineFileNames also uses this list to find file names in a line.
constexpr std::array<std::string_view, 10> kDriverExtensions = {
    ".SYS", ".DLL", ".INF", ".CAT", ".NFO", ".EXE", ".REG", ".AX", ".DRV", ".CPL"};

// Turns UTF-8 text (backup, driver and file names) into a path.
fs::path U8(std::string_view s) { return fs::u8path(std::string(s)); }

// Gives MM-DD-YYYY; the 16-byte buffer holds those ten characters and the terminator.
std::string TodayText() {
  const auto now = platform::Sys().LocalNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", now.month, now.day, now.year);
  return buf;
}

// The numeric version code as text; restore compares it with a record's WinVersion as plain
// strings.
std::string CurrentWinVersion() {
  return std::to_string(WindowsVersionCode(platform::Sys().Version()));
}

// A file of the Windows folder's "inf" folder; names are matched the way
// Windows matches them (case-insensitively).
fs::path InfFolderFile(const fs::path& windows, std::string_view name) {
  // The folder's Windows-style text is joined with "\inf\" and the name, then mapped back through
  // HostPath.
  return platform::Sys().HostPath(platform::Sys().WindowsPath(windows) + "\\inf\\" + std::string(name));
}

// The extension includes its dot, so "a.sys" gives ".SYS"; a name without an extension never
// matches.
bool HasDriverExtension(const fs::path& p) {
  const std::string ext = AsciiUpper(PathUtf8(p.extension()));
  if (ext.empty()) return false;
  return std::find(kDriverExtensions.begin(), kDriverExtensions.end(), ext) != kDriverExtensions.end();
}

// The machine's regedit, hidden, waited for a bounded time.
bool RunRegedit(std::string_view arguments) {
  const fs::path regedit = platform::Sys().Folder(platform::KnownFolder::kWindows) / "regedit.exe";
  // The program path is quoted, and the arguments follow unchanged.
  const std::string line = "\"" + platform::Sys().WindowsPath(regedit) + "\" " + std::string(arguments);
  auto launched = platform::CreateProcessWaitable(regedit, line, regedit.parent_path(),
                                                  platform::kSwHide, 0);
  if (!launched) {
    LogMessage("Backup: regedit did not start", line);
    return false;
  }
  // Succeeds only when the wait reports that the process ended within regedit_timeout_ms; the exit
  // code is not examined. The pause comes after the wait in every case.
  const auto wait = platform::WaitForProcessEnd(launched->handle, BackupTimings().regedit_timeout_ms);
  if (BackupTimings().regedit_pause_ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(BackupTimings().regedit_pause_ms));
  return wait.code == platform::kWaitObject0;
}

// The shell's ZIP folders registered (as the restore has always made sure
// before unpacking) when their "ShellNew" data is missing.
void RegisterShellZip() {
  auto key = platform::Reg().OpenKey(platform::RegRoot::kLocalMachine,
                                     "SOFTWARE\\Classes\\.zip\\CompressedFolder\\ShellNew", false);
  // A present "Data" value counts as proof of registration; otherwise regsvr32 runs silently and
  // is waited for, and its outcome is ignored.
  if (key && (*key)->QueryValue("Data").ok()) return;
  const fs::path regsvr32 = platform::Sys().Folder(platform::KnownFolder::kSystem) / "regsvr32.exe";
  const std::string line = "\"" + platform::Sys().WindowsPath(regsvr32) + "\" /s zipfldr.dll";
  auto launched = platform::CreateProcessWaitable(regsvr32, line, regsvr32.parent_path(), platform::kSwHide, 0);
  if (!launched) {
    LogMessage("Restore: regsvr32 did not start", line);
    return;
  }
  platform::WaitForProcessEnd(launched->handle, BackupTimings().regedit_timeout_ms);
}

// False when the destination already exists or the copy fails, so callers record only the files
// this call wrote.
bool CopyNoOverwrite(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec)) return false;
  return fs::copy_file(from, to, fs::copy_options::none, ec) && !ec;
}

// Copies the INF (when not there yet) into target and every file its lines
// name that the system file index knows; each source path is added to record.
void CollectDriverFiles(const fs::path& windows, std::string_view inf_name, const fs::path& target,
                        SystemFileIndex& index, std::vector<std::string>& record,
                        const std::function<void()>& scanning) {
  std::error_code ec;
  fs::create_directories(target, ec);
  const fs::path inf_source = InfFolderFile(windows, inf_name);
  const fs::path inf_copy = target / U8(inf_name);
  // The INF is copied only once; later calls for the same name reread the copy already in target.
  if (fs::is_regular_file(inf_source, ec) && !fs::exists(inf_copy, ec)) CopyNoOverwrite(inf_source, inf_copy);
  std::ifstream in(inf_copy, std::ios::binary);
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    // Removes the CR of CRLF lines, since getline splits on LF only.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto present = [&](const std::string& name) {
      std::error_code e;
      return fs::exists(target / U8(name), e);
    };
    // present serves as the stop test of InfLineFileNames: the rest of a line is dropped once it
    // names a file already in target.
    for (const auto& name : InfLineFileNames(line, present)) {
      if (!IsSafeFolderName(name)) continue;
      // The index of the whole Windows folder is built only when a name must be looked up, and at
      // most once per index object; scanning is reported just before the build.
      if (!index.built()) {
        if (scanning) scanning();
        index.Build(windows);
      }
      auto found = index.Find(name);
      if (!found) continue;
      // Only a new copy adds its Windows source path to the record, so a name that appears in
      // several lines is recorded once.
      if (CopyNoOverwrite(*found, target / U8(name)))
        record.push_back(platform::Sys().WindowsPath(*found));
    }
  }
}

// Each line ends in CRLF. The result is the stream state after flushing, false when the file could
// not be opened or written.
bool WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto& l : lines) out << l << "\r\n";
  return static_cast<bool>(out.flush());
}

// The whole file; empty when it cannot be read.
void ReadWholeText(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  out = std::move(text).str();
}

// key lies at or below root (both full paths).
bool KeyBelow(std::string_view key, std::string_view root) {
  // An empty root allows nothing; KeepDeviceKeys relies on this to refuse every key.
  if (root.empty()) return false;
  if (SameText(key, root)) return true;
  // The separator check keeps "...\3&1" from matching "...\3&10".
  return key.size() > root.size() && StartsWithText(key, root) && key[root.size()] == '\\';
}

// A device key of an older catalogue: the top key of its own export, when
// it is deep enough to be one device ("bus\device\instance") or one
// driver ("{class}\NNNN").
std::string TopKeyBelow(const std::vector<sim::RegFileKey>& keys, std::string_view root, int depth) {
  if (keys.empty()) return {};
  const std::string full = std::string(kHklm) + std::string(root);
  const std::string& top = keys.front().path;
  // The first key of the export must start with HKEY_LOCAL_MACHINE plus root.
  if (!StartsWithText(top, full)) return {};
  const std::string rest = top.substr(full.size());
  if (rest.empty() || rest.find("..") != std::string::npos) return {};
  // Example: "PCI\VEN_1\3&1" has two separators, which gives depth 3 (Enum); "{class}\0001" has
  // one, which gives depth 2 (Class).
  if (std::count(rest.begin(), rest.end(), '\\') + 1 != depth) return {};
  return rest;
}

// Imports the keys of a backed-up export that lie below the device's own
// key; anything else is refused and logged. Number refused.
}  // namespace

int KeepDeviceKeys(std::vector<sim::RegFileKey>& keys, std::string_view root,
                   std::string device_key, int depth) {
  // Without a stored key, the export's own top key stands in for it when TopKeyBelow accepts that
  // key.
  if (device_key.empty()) device_key = TopKeyBelow(keys, root, depth);
  int refused = 0;
  std::vector<sim::RegFileKey> allowed;
  // A device key that is empty or contains ".." leaves allowed_root empty, and KeyBelow then
  // refuses every key of the export.
  const std::string allowed_root =
      device_key.empty() || device_key.find("..") != std::string::npos
          ? std::string()
          : std::string(kHklm) + std::string(root) + device_key;
  for (auto& key : keys) {
    // Keys at or below the device key pass, except a removal entry for the device key itself;
    // removals deeper down are kept. Example: with allowed_root
    // "HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\PCI\X\1", the key "...\PCI\X\1\Device
    // Parameters" is kept and "...\PCI\X\10" is refused.
    if (KeyBelow(key.path, allowed_root) && !(key.remove && SameText(key.path, allowed_root))) {
      allowed.push_back(std::move(key));
    } else {
      ++refused;
      LogMessage("Restore: registry key outside the device refused", key.path);
    }
  }
  // keys keeps only the allowed entries, in their original order.
  keys = std::move(allowed);
  return refused;
}

int ImportDeviceRegFile(const fs::path& reg_file, std::string_view root, std::string device_key,
                        int depth) {
  std::ifstream in(reg_file, std::ios::binary);
  // A file that cannot be opened counts as nothing refused, while an export that does not parse
  // counts as one refusal.
  if (!in) return 0;
  std::stringstream text;
  text << in.rdbuf();
  std::vector<sim::RegFileKey> keys;
  sim::RegFileError err;
  if (!sim::ParseRegFile(text.str(), keys, err)) {
    LogMessage("Restore: unreadable registry export", PathUtf8(reg_file));
    return 1;
  }
  const int refused = KeepDeviceKeys(keys, root, std::move(device_key), depth);
  // The import runs only when something is left; a failed import is logged but not counted.
  if (!keys.empty()) {
    auto status = sim::ImportRegKeys(platform::Reg(), keys);
    if (!status) LogMessage("Restore: registry import failed", PathUtf8(reg_file));
  }
  return refused;
}

namespace {

// Returns zero for a missing file as well as an empty one, which is why restore pairs the size
// comparison with an existence check.
uintmax_t SizeOrZero(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

bool ContainsLink(const fs::path& base, const fs::path& target) {
  // Every existing part from base down to target must be a plain entry.
  std::error_code ec;
  fs::path cur = base;
  // Walks base, then base/part1, then base/part1/part2 and so on toward target; the first missing
  // part ends the walk, since nothing below it exists to be a link.
  for (const auto& part : target.lexically_relative(base)) {
    cur /= part;
    if (fs::is_symlink(cur, ec)) return true;
    if (!fs::exists(cur, ec)) break;
  }
  return false;
}

}  // namespace

// Both the file and the key are quoted; /s keeps regedit silent and /e exports the key together
// with its subkeys.
bool ExportRegistryKey(const fs::path& reg_file, std::string_view full_key) {
  return RunRegedit("/s /e \"" + platform::Sys().WindowsPath(reg_file) + "\" \"" + std::string(full_key) +
                    "\"");
}

// A single instance shared by the whole process and created on first call; tests change its fields
// through the returned reference.
BackupTiming& BackupTimings() {
  static BackupTiming timing;
  return timing;
}

std::vector<BackupDeviceGroup> DevicesForBackup(IniFile& devices, bool* changed) {
  std::vector<BackupDeviceGroup> groups;
  const auto sections = devices.ReadSections();
  int group_no = 0, item_no = 0;
  // Groups follow the order of the ClassNames entries; a device whose ClassName matches none of
  // them is never listed.
  for (const auto& class_name : devices.ReadSection("ClassNames")) {
    BackupDeviceGroup group{class_name, {}};
    for (const auto& s : sections) {
      // These four sections hold no device.
      if (s == "ClassNames" || s == "Settings" || s == "Errors" || s == "Empty") continue;
      if (devices.ReadString(s, "ClassName") != class_name) continue;
      BackupDevice d;
      d.section = s;
      d.description = Trim(devices.ReadString(s, "DeviceDesc"));
      d.class_name = class_name;
      // group_no counts every class name, including those left without devices, so icon numbers
      // stay tied to the ClassNames position; item_no keeps counting across groups.
      d.icon_number = group_no;
      d.driver_date = devices.ReadString(s, "DriverDate");
      d.driver_version = devices.ReadString(s, "DriverVersion");
      d.vendor = devices.ReadString(s, "Vendor");
      d.inf_path = devices.ReadString(s, "InfPath");
      d.enum_key = devices.ReadString(s, "EnumKey");
      d.class_key = devices.ReadString(s, "ClassKey");
      d.hardware_id = devices.ReadString(s, "HardwareID");
      // Existing nGroup/nItem values stay untouched; only missing ones receive the running numbers
      // and mark the file changed.
      if (!devices.ValueExists(s, "nGroup")) {
        devices.WriteInteger(s, "nGroup", group_no);
        devices.WriteInteger(s, "nItem", item_no);
        if (changed) *changed = true;
      }
      ++item_no;
      group.devices.push_back(std::move(d));
    }
    ++group_no;
    if (!group.devices.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

void SystemFileIndex::Build(const fs::path& windows_folder) {
  entries_.clear();
  std::error_code ec;
  // Folders that deny access are skipped; any other iteration error ends the walk with whatever
  // was found so far.
  for (fs::recursive_directory_iterator it(windows_folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Links are not indexed, and linked folders are not descended into.
    if (it->is_symlink(ec)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec) || !HasDriverExtension(it->path())) continue;
    // The key is the upper-cased file name, the same form Find looks up.
    entries_.emplace_back(UpperCase(PathUtf8(it->path().filename())), it->path());
  }
  // Stable: of equal names the first found wins.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Set even when the walk stopped early, so the same index is never rebuilt within a run.
  built_ = true;
}

std::optional<fs::path> SystemFileIndex::Find(std::string_view file_name) const {
  const std::string key = UpperCase(file_name);
  // Binary search on the sorted names; the lower bound is the first of any equal names, which is
  // the one Build found first.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& e, const std::string& k) { return e.first < k; });
  if (it == entries_.end() || it->first != key) return std::nullopt;
  return it->second;
}

std::vector<std::string> InfLineFileNames(std::string_view text,
                                          const std::function<bool(const std::string&)>& stop) {
  std::vector<std::string> names;
  std::string line(text);
  // A name is looked for only while the remaining line still holds a comma, so a line without one
  // yields no names.
  while (line.find(',') != std::string::npos) {
    const std::string up = AsciiUpper(line);
    size_t pos = std::string::npos;
    // pos ends at the first occurrence of whichever extension, among those found in the line,
    // comes last in kDriverExtensions.
    for (auto ext : kDriverExtensions)
      if (size_t p = up.find(ext); p != std::string::npos) pos = p;
    if (pos == std::string::npos) break;
    // The name starts just after the nearest delimiter before that extension, or at the start of
    // the line.
    const size_t delim = line.find_last_of(" :=@\\\",;", pos);
    const size_t start = delim == std::string::npos ? 0 : delim + 1;
    line.erase(0, start);
    const size_t dot = line.find('.');
    // The name runs to three characters past its first dot. Example: "a.ax,b" gives "a.ax," and
    // the loop below trims the comma; "x.sys,1" gives "x.sys".
    std::string name = line.substr(0, std::min(line.size(), dot + 4));
    // A two-letter extension (".AX") must neither drag the delimiter along
    // nor swallow the first letter of the next name.
    while (!name.empty() && std::string_view(" ,;\"").find(name.back()) != std::string_view::npos)
      name.pop_back();
    // Removes the name and the one character after it: "a.ax,b" leaves "b" and "x.sys,1" leaves
    // "1".
    line.erase(0, std::min(line.size(), name.size() + 1));
    name = Trim(name);
    if (name.empty()) continue;
    const std::string upper = AsciiUpper(name);
    // These names end the scan and are not returned.
    if (upper == "RUNDLL32.EXE" || upper == "LAYOUT.INF") break;
    if (stop && stop(name)) break;
    names.push_back(name);
  }
  return names;
}

bool IsRestorablePath(std::string_view windows_path, std::string_view windows_folder) {
  std::string path = std::string(windows_path);
  // Record lines may use either separator.
  std::replace(path.begin(), path.end(), '/', '\\');
  std::string root(windows_folder);
  while (!root.empty() && root.back() == '\\') root.pop_back();
  // Trailing separators are removed from the root first, so "C:\Windows\" and "C:\Windows" behave
  // the same, and the path must continue below the root.
  if (root.empty() || !StartsWithText(path, root + "\\")) return false;
  const std::string rest = path.substr(root.size() + 1);
  if (rest.empty()) return false;
  size_t start = 0;
  // Every part between separators is checked, the last one included; a trailing separator produces
  // an empty last part and is refused. Example: root "C:\Windows" with "C:/Windows/System32/a.sys"
  // gives "System32" and "a.sys" and passes, while "C:\Windows\..\a.sys" is refused because ".."
  // ends in a dot.
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string_view part(rest.data() + start, end - start);
    // Windows drops trailing dots and blanks from a name, so "..." or ".. "
    // would climb like ".."; control characters are no part of a name.
    if (part.empty() || part.back() == '.' || part.back() == ' ' ||
        part.find(':') != std::string_view::npos ||
        std::any_of(part.begin(), part.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return false;
    start = end + 1;
  }
  return true;
}

BackupRecord ParseBackupRecord(std::string_view text) {
  std::vector<std::string_view> lines;
  // Lines are split on LF and a trailing CR is removed, so both kinds of line ending read the
  // same; text without a final newline still yields its last line.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  BackupRecord record;
  const auto files_at = std::find(lines.begin(), lines.end(), "[Files]");
  // More than seven lines are required, and the header CreateBackup writes has eight; the
  // "[Files]" line must match exactly.
  if (lines.size() <= 7 || files_at == lines.end()) return record;
  record.usable = true;
  for (auto it = lines.begin(); it != files_at; ++it)
    if (StartsWithText(*it, "WinVersion=")) record.win_version = std::string(it->substr(11));
  for (auto it = files_at + 1; it != lines.end(); ++it)
    if (!Trim(std::string(*it)).empty()) record.files.emplace_back(*it);
  return record;
}

BackupResult CreateBackup(const BackupRequest& req) {
  BackupResult result;
  // A new name must pass CheckTypedBackupName; restore and delete only apply IsSafeFolderName.
  if (CheckTypedBackupName(req.name) != BackupNameCheck::kOk) {
    LogMessage("Backup: name refused", req.name);
    return result;
  }
  std::error_code ec;
  const fs::path base = req.folder / U8(req.name);
  BackupCatalogue catalogue(req.folder);
  catalogue.Load();
  // Sections of an older backup of the same name go first (and are saved
  // before anything else is written), so that a run that never finishes
  // leaves no section pointing at a folder that is gone or half written.
  if (!catalogue.Drivers(req.name).empty()) {
    catalogue.RemoveBackup(req.name);
    if (!catalogue.Save()) {
      LogMessage("Backup: catalogue not saved", PathUtf8(req.folder));
      return result;
    }
  }
  // The old folder of the same name is removed completely before the new one is made.
  if (fs::exists(base, ec)) fs::remove_all(base, ec);
  fs::create_directories(base, ec);
  if (!fs::is_directory(base, ec)) {
    LogMessage("Backup: folder cannot be made", PathUtf8(base));
    return result;
  }
  // From here on ok stays true, even when single drivers fail or the run is cancelled.
  result.ok = true;
  const fs::path windows = platform::Sys().Folder(platform::KnownFolder::kWindows);
  const std::string win_version = CurrentWinVersion();
  const std::string today = TodayText();
  const size_t total = req.devices.size();
  // Indexed afresh for each backup: drivers installed earlier in this run
  // have files the last index never saw.
  SystemFileIndex index;
  for (size_t i = 0; i < total; ++i) {
    // A false answer cancels; drivers already done stay saved and in the catalogue.
    if (req.progress && !req.progress(i, total)) {
      result.cancelled = true;
      break;
    }
    const BackupDevice& dev = req.devices[i];
    std::string d = Trim(dev.description);
    // Reserved and control characters become '_', trailing dots and blanks are removed, and
    // "Driver" is the last resort.
    if (!IsSafeFolderName(d)) {
      // A description is not a name: make it one.
      for (char& c : d)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) c = '_';
      while (!d.empty() && (d.back() == '.' || d.back() == ' ')) d.pop_back();
      if (!IsSafeFolderName(d)) d = "Driver";
    }
    auto taken = [&](const std::string& n) {
      return fs::exists(base / U8(n), ec) || fs::exists(base / U8(n + ".zip"), ec);
    };
    // A name already used by a folder or an archive gets the first free suffix: if "Net" is taken
    // the result is "Net_1", then "Net_2", and so on.
    if (taken(d)) {
      for (int n = 1;; ++n)
        if (!taken(d + "_" + std::to_string(n))) {
          d += "_" + std::to_string(n);
          break;
        }
    }
    // Eight header lines; header marks where the file lines begin, so the count of lines after it
    // is the number of files copied.
    std::vector<std::string> record = {"[General Info]",
                                       "DriverName=" + d,
                                       "DriverDate=" + dev.driver_date,
                                       "DriverVersion=" + dev.driver_version,
                                       "DriverProducer=" + dev.vendor,
                                       "WinVersion=" + win_version,
                                       "BackupDate=" + today,
                                       "[Files]"};
    const size_t header = record.size();
    const fs::path target = base / U8(d);
    fs::create_directories(target, ec);
    // The INF name must be a plain name before it is looked up in the inf folder; its path is
    // recorded whether or not the copy is new.
    const bool inf_ok = !dev.inf_path.empty() && IsSafeFolderName(dev.inf_path);
    if (inf_ok && fs::is_regular_file(InfFolderFile(windows, dev.inf_path), ec)) {
      record.push_back(platform::Sys().WindowsPath(InfFolderFile(windows, dev.inf_path)));
      CollectDriverFiles(windows, dev.inf_path, target, index, record, req.scanning);
    }
    // Each export goes to the fixed file name that restore looks for; the export's result is not
    // checked.
    if (!dev.enum_key.empty())
      ExportRegistryKey(target / "Enum.reg", std::string(kHklm) + std::string(kEnumRoot) + dev.enum_key);
    if (!dev.class_key.empty())
      ExportRegistryKey(target / "Classes.reg",
                        std::string(kHklm) + std::string(kClassRoot) + dev.class_key);
    // Other INFs that were copied into target because a line named them are followed as well, so
    // their files join the same backup.
    for (const auto& entry : fs::directory_iterator(target, ec)) {
      const std::string file = PathUtf8(entry.path().filename());
      if (AsciiUpper(PathUtf8(entry.path().extension())) != ".INF" || SameText(file, dev.inf_path)) continue;
      CollectDriverFiles(windows, file, target, index, record, req.scanning);
    }
    const int copied = static_cast<int>(record.size() - header);
    // Log.txt is written only when at least one file was copied, so a driver with only registry
    // exports has no record and restore skips it.
    if (record.size() > header) WriteLines(target / "Log.txt", record);
    // Only regular files go into the archive, and the folder is removed only after a successful
    // pack.
    if (req.kind == BackupKind::kZip) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(target, ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
      fs::path archive = base / U8(d + ".zip");
      if (ZipFile(files, archive)) {
        fs::remove_all(target, ec);
      } else {
        LogMessage("Backup: packing failed, the driver stays a folder", d);
      }
    }
    BackupDriverEntry e;
    e.driver_name = d;
    e.backup_name = req.name;
    e.backup_path = PathUtf8(req.folder);
    // backup_path ends in a separator whenever it is not empty.
    if (!e.backup_path.empty() && e.backup_path.back() != '/' && e.backup_path.back() != '\\')
      e.backup_path += fs::path::preferred_separator;
    e.icon_number = dev.icon_number;
    e.driver_date = dev.driver_date;
    e.driver_version = dev.driver_version;
    e.driver_producer = dev.vendor;
    e.win_version = win_version;
    e.hardware_id = dev.hardware_id;
    e.class_name = dev.class_name;
    e.backup_date = today;
    const bool zipped = req.kind == BackupKind::kZip && !fs::exists(target, ec);
    // backup_type is 1 only when the folder is gone after packing, 0 when a ZIP backup remained a
    // folder, and otherwise the kind's own number.
    e.backup_type = zipped ? 1 : (req.kind == BackupKind::kZip ? 0 : static_cast<int>(req.kind));
    e.enum_key = dev.enum_key;
    e.class_key = dev.class_key;
    // The section is written only once its folder or archive is complete.
    catalogue.Write(e);
    result.files += copied;
    if (req.files_copied) req.files_copied(copied);
    ++result.drivers;
    result.driver_names.push_back(d);
    if (req.row) req.row(d, dev.driver_date, "Complete");
  }
  // The final full-progress report is skipped after a cancel.
  if (req.progress && !result.cancelled) req.progress(total, total);
  // A catalogue that cannot be saved is only logged; the result still reports the drivers that
  // were written.
  if (!catalogue.Save()) LogMessage("Backup: catalogue not saved", PathUtf8(req.folder));
  return result;
}

RestoreResult RestoreBackup(const RestoreRequest& req) {
  RestoreResult result;
  if (!IsSafeFolderName(req.name)) {
    LogMessage("Restore: backup name refused", req.name);
    return result;
  }
  BackupCatalogue catalogue(req.folder);
  catalogue.Load();
  // Only drivers the catalogue lists as restorable are offered.
  auto drivers = catalogue.RestorableDrivers(req.name);
  // A requested name missing from that list ends the whole restore with ok false before anything
  // is written.
  if (!req.drivers.empty()) {
    std::vector<BackupDriverEntry> chosen;
    for (const auto& want : req.drivers) {
      auto it = std::find_if(drivers.begin(), drivers.end(), [&](const auto& e) { return e.driver_name == want; });
      if (it == drivers.end()) {
        LogMessage("Restore: no such driver in the backup", want);
        return result;
      }
      chosen.push_back(*it);
    }
    drivers = std::move(chosen);
  }
  if (drivers.empty()) return result;
  result.ok = true;
  // Runs once per restore, before any archive is unpacked.
  RegisterShellZip();
  const fs::path base = req.folder / U8(req.name);
  const fs::path windows = platform::Sys().Folder(platform::KnownFolder::kWindows);
  const std::string windows_text = platform::Sys().WindowsPath(windows);
  const std::string current = CurrentWinVersion();
  std::error_code ec;
  for (size_t i = 0; i < drivers.size(); ++i) {
    if (req.progress && !req.progress(i, drivers.size())) break;
    const auto& e = drivers[i];
    const fs::path dir = base / U8(e.driver_name);
    const fs::path archive = fs::path(dir) += ".zip";
    bool unpacked = false;
    // A zipped driver is unpacked into a fresh folder beside its archive; finish deletes that
    // folder again, so the backup remains an archive.
    if (e.backup_type == 1 && fs::is_regular_file(archive, ec)) {
      fs::remove_all(dir, ec);
      fs::create_directories(dir, ec);
      UnZipFile(archive, dir);
      unpacked = true;
    }
    auto finish = [&](std::string_view status) {
      if (req.row) req.row(e.driver_name, e.backup_date, status);
      if (unpacked) fs::remove_all(dir, ec);
    };
    std::string record_text;
    ReadWholeText(dir / "Log.txt", record_text);
    const BackupRecord record = ParseBackupRecord(record_text);
    if (!record.usable) {
      ++result.skipped;
      finish("Skipped");
      continue;
    }
    const std::string& recorded = record.win_version;
    // The question is asked only when the versions differ and a callback is set; without a
    // callback the driver is restored.
    if (req.other_windows && recorded != current && !req.other_windows(e.driver_name, recorded, current)) {
      ++result.skipped;
      finish("Skipped");
      continue;
    }
    // The driver counts as restored from here on, however many of its files are written.
    ++result.restored;
    for (const std::string& path : record.files) {
      if (!IsRestorablePath(path, windows_text)) {
        ++result.refused;
        LogMessage("Restore: path outside the Windows folder refused", path);
        continue;
      }
      // The saved copy is found by the last part of the recorded path; a copy that is missing or
      // is a link is passed over without counting as a refusal.
      const std::string name = path.substr(path.find_last_of("\\/") + 1);
      const fs::path saved = dir / U8(name);
      if (!IsSafeFolderName(name) || fs::is_symlink(saved, ec) || !fs::is_regular_file(saved, ec)) continue;
      // HostPath maps the recorded Windows path to a real path; a link anywhere from the Windows
      // folder down refuses that file.
      const fs::path dest = platform::Sys().HostPath(path);
      if (ContainsLink(windows, dest)) {
        ++result.refused;
        LogMessage("Restore: path through a link refused", path);
        continue;
      }
      // An existing destination of the same size is left alone; SizeOrZero cannot tell an empty
      // file from a missing one, hence the existence check.
      if (SizeOrZero(saved) == SizeOrZero(dest) && fs::exists(dest, ec)) continue;
      fs::create_directories(dest.parent_path(), ec);
      // Only successful copies are counted; failed copies are not reported.
      if (fs::copy_file(saved, dest, fs::copy_options::overwrite_existing, ec) && !ec) ++result.files;
    }
    // Class keys sit two levels below their root and Enum keys three, matching the depth
    // TopKeyBelow checks for older catalogues.
    if (fs::is_regular_file(dir / "Classes.reg", ec))
      result.refused += ImportDeviceRegFile(dir / "Classes.reg", kClassRoot, e.class_key, 2);
    if (fs::is_regular_file(dir / "Enum.reg", ec))
      result.refused += ImportDeviceRegFile(dir / "Enum.reg", kEnumRoot, e.enum_key, 3);
    finish("Restored");
  }
  if (req.progress) req.progress(drivers.size(), drivers.size());
  // A restart is suggested whenever any driver passed the record and version checks.
  result.restart_suggested = result.restored > 0;
  return result;
}

int DeleteBackup(const fs::path& folder, std::string_view name, const std::vector<std::string>& drivers) {
  if (!IsSafeFolderName(name)) {
    LogMessage("Delete backup: name refused", name);
    return -1;
  }
  // Every name is checked before anything is removed, so a refused name changes nothing.
  for (const auto& d : drivers)
    if (!IsSafeFolderName(d)) {
      LogMessage("Delete backup: driver name refused", d);
      return -1;
    }
  BackupCatalogue catalogue(folder);
  catalogue.Load();
  const fs::path base = folder / U8(name);
  std::error_code ec;
  int removed = 0;
  if (drivers.empty()) {
    // A whole backup counts as one removal when its folder or its catalogue sections existed.
    const bool known = fs::exists(base, ec) || !catalogue.Drivers(name).empty();
    fs::remove_all(base, ec);
    catalogue.RemoveBackup(name);
    removed = known ? 1 : 0;
  } else {
    for (const auto& d : drivers) {
      // A driver counts when its folder or archive existed; its section is removed in either case.
      const bool known = fs::exists(base / U8(d), ec) || fs::exists(base / U8(d + ".zip"), ec);
      fs::remove_all(base / U8(d), ec);
      fs::remove(base / U8(d + ".zip"), ec);
      catalogue.RemoveDriver(name, d);
      if (known) ++removed;
    }
    // The backup folder is removed once none of its driver sections remain.
    if (catalogue.Drivers(name).empty()) fs::remove_all(base, ec);
  }
  // A failed save is only logged; the count still reflects what was removed on disk.
  if (!catalogue.Save()) LogMessage("Delete backup: catalogue not saved", PathUtf8(folder));
  return removed;
}

}  // namespace vx
