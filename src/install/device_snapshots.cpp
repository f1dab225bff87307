/*
 * Reads a package's pre-install record (the ".pre" INI file) into device objects, takes a fresh
 * reading of each device from the live device set, and compares the two to tell whether the driver
 * changed. CollectDevices builds one TDevice per matching "-scan" section, ExtractSnapshot and
 * GenerateInitialMultiHashes fill the initial values, and UpdateFiles(true) hashes the INF's copy
 * files. GetCurrentSnapshot then rewrites each device into an in-memory scratch INI, and
 * GenerateCurrentMultiHashes fills the current values from it. When a device cannot be read, its
 * driver class key is used instead. The initial values must be filled before any current reading,
 * because both the fallback and the missing-reading rule copy from them; CheckUpdated,
 * IsAnyDeviceUpdated and CollectDevices then compare initial against current as text.
 */
#include "install/device_snapshots.h"

#include <chrono>
#include <thread>

#include "base/text.h"
#include "common/date_time.h"
#include "common/ini_file.h"
#include "common/locale_format.h"
#include "common/logger.h"
#include "common/md5.h"
#include "common/params.h"
#include "engine/core_devices.h"
#include "engine/core_devices_helpers.h"
#include "engine/driver_utils.h"
#include "engine/installed_driver.h"
#include "platform/devices.h"
#include "platform/platform.h"
#include "platform/system_control.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// Dump writes its boolean fields as "1" or "0" through this.
std::string Bool01(bool b) { return b ? "1" : "0"; }

// The value from the first "|" on; empty when it has none.
std::string FromBar(const std::string& s) {
  // Used by FallBackToDriverKey to keep the Dev part of a combined value: "A|B" gives "|B", with
  // the bar kept so it can be appended directly.
  const size_t bar = s.find('|');
  return bar == std::string::npos ? std::string() : s.substr(bar);
}

// The combined value of three readings already in their one form.
std::string Combine(const std::string& reg, const std::string& drv, const std::string& dev) {
  // Example: reg "1.0", drv "", dev "2.0" gives "|2.0"; all three empty gives "". So a combined
  // value has a bar whenever a Drv or Dev reading exists, and otherwise is the Reg reading alone.
  if (!drv.empty() || !dev.empty()) return drv + "|" + dev;
  return reg;
}

// The four readings compared for each device; the value chooses how OneForm normalises a reading.
enum class Quantity { kDate, kVersion, kProvider, kManufacturer };

// Initial and current values are compared with plain string equality, so dates and versions are
// first brought to one text form; provider and manufacturer are only trimmed.
std::string OneForm(Quantity q, std::string_view reading) {
  switch (q) {
    case Quantity::kDate: return DateReadingText(reading);
    case Quantity::kVersion: return VersionReadingText(reading);
    default: return Trim(reading);
  }
}

// One row per quantity: the three INI key names, member pointers to the three raw-reading fields,
// and member pointers to the combined initial and current fields. This lets both hash builders
// treat all four quantities alike through device.*field.
struct QuantityKeys {
  Quantity q;
  const char* reg;
  const char* drv;
  const char* dev;
  std::string TDevice::*reg_field;
  std::string TDevice::*drv_field;
  std::string TDevice::*dev_field;
  std::string TDevice::*initial;
  std::string TDevice::*current;
};

// In each row the key names and field pointers must belong to the same quantity. CheckUpdated and
// Dump name these fields separately, so a new quantity must be added there as well.
const QuantityKeys kQuantities[] = {
    {Quantity::kDate, "RegDriverDate", "DrvDriverDate", "DevDriverDate", &TDevice::RegDriverDate,
     &TDevice::DrvDriverDate, &TDevice::DevDriverDate, &TDevice::DateHashInitial,
     &TDevice::DateHashCurrent},
    {Quantity::kVersion, "RegDriverVersion", "DrvDriverVersion", "DevDriverVersion",
     &TDevice::RegDriverVersion, &TDevice::DrvDriverVersion, &TDevice::DevDriverVersion,
     &TDevice::VersionHashInitial, &TDevice::VersionHashCurrent},
    {Quantity::kProvider, "RegProvider", "DrvProvider", "DevProvider", &TDevice::RegProvider,
     &TDevice::DrvProvider, &TDevice::DevProvider, &TDevice::ProviderHashInitial,
     &TDevice::ProviderHashCurrent},
    {Quantity::kManufacturer, "RegManufacturer", "DrvManufacturer", "DevManufacturer",
     &TDevice::RegManufacturer, &TDevice::DrvManufacturer, &TDevice::DevManufacturer,
     &TDevice::ManufacturerHashInitial, &TDevice::ManufacturerHashCurrent},
};

// Section lines with "[name]" on top and an empty line below.
std::vector<std::string> Framed(const std::string& name, std::vector<std::string> lines) {
  // Example: name "dev1" with lines {"a=1"} gives {"[dev1]", "a=1", ""}.
  lines.insert(lines.begin(), "[" + name + "]");
  lines.emplace_back();
  return lines;
}

// Each piece split on '\n' loses a trailing '\r'. If the text ends in a newline, the empty last
// piece is dropped, so the result holds only the text's lines.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Only the first character of the locale's separator is used, and '.' is used when it is empty.
// GetCurrentSnapshot passes it to WriteFloat for DrvDriverDate.
char DecimalSeparator() {
  const std::string sep = LocaleOrDefault().decimal_separator;
  return sep.empty() ? '.' : sep[0];
}

// Falls back to the raw number's INI text when the value is not a convertible local time, so Dump
// still writes a value.
std::string DateTimeText(double value) {
  platform::LocalTime t;
  if (!LocalTimeFromDateTime(value, t)) return IniFloatText(value);
  return FormatDateTimeText(t, LocaleOrDefault());
}

// Only logs. Reading goes on either way, and the values it yields become the device's readings.
void CheckSectionKeys(const IniFile& ini, std::string_view section, const char* tag) {
  if (!ini.SectionExists(section))
    LogError(tag, "Section not found", section);
  else if (!ini.ValueExists(section, "RegDriverDate"))
    LogError(tag, "RegDriverDate not found", section);
}

// The device could not be read: what its class key says.
void FallBackToDriverKey(TDevice& d, bool with_files) {
  // Found and IsConnectedCurrent are set false here, so a device that is not found is not mistaken
  // for a live reading.
  d.Found = false;
  // Whatever the class key cannot tell stays as it was before, so the
  // absence of the device alone is not a change.
  if (d.DateHashCurrent.empty()) d.DateHashCurrent = d.DateHashInitial;
  if (d.VersionHashCurrent.empty()) d.VersionHashCurrent = d.VersionHashInitial;
  if (d.ProviderHashCurrent.empty()) d.ProviderHashCurrent = d.ProviderHashInitial;
  if (d.ManufacturerHashCurrent.empty()) d.ManufacturerHashCurrent = d.ManufacturerHashInitial;
  if (d.InfPathCurrent.empty()) d.InfPathCurrent = d.InfPathInitial;
  if (d.InfSectionCurrent.empty()) d.InfSectionCurrent = d.InfSectionInitial;
  if (d.InstallCurrent == 0) d.InstallCurrent = d.InstallInitial;
  d.IsConnectedCurrent = false;
  // With no class key, only the copies from the initial values above remain.
  if (d.DriverKey.empty()) {
    LogError("GetCurrentSnapshot.OnFail", "DriverKey empty", d.Name);
  } else {
    // A combined value without "|" is a registry reading itself: the class
    // key's reading takes its place. With "|" it takes the Drv place.
    auto replace = [](std::string& current, const std::string& initial, const std::string& value) {
      // Example: initial "20200101|X" with class-key value "20210101" gives "20210101|X". Initial
      // "20200101" with that value gives "20210101".
      current = initial.find('|') == std::string::npos ? value : value + FromBar(initial);
    };
    // In the Drv place the date is the driver node's: the day alone.
    const double key_date = ReadClassKeyDate(d.DriverKey, "DriverDateData");
    // A bar in the initial date means the initial date came from the Drv or Dev place. The key
    // date is then cut to its day with DateOf, to match that form; otherwise the full value is
    // kept.
    const bool drv_place = d.DateHashInitial.find('|') != std::string::npos;
    const std::string date = IniFloatText(drv_place ? DateOf(key_date) : key_date);
    // A key date whose text is "0" counts as no date, and the copied initial value stays.
    if (date != "0") replace(d.DateHashCurrent, d.DateHashInitial, DateReadingText(date));
    // Empty after normalising means the key has no version, and the copied initial value stays.
    const std::string version = NormaliseVersion(ReadClassKeyString(d.DriverKey, "DriverVersion"));
    if (!version.empty()) replace(d.VersionHashCurrent, d.VersionHashInitial, version);
    const std::string provider = ReadClassKeyString(d.DriverKey, "ProviderName");
    if (!provider.empty()) replace(d.ProviderHashCurrent, d.ProviderHashInitial, provider);
    LogMessage("GetCurrentSnapshot", "DriverDateData=" + date);
    LogMessage("GetCurrentSnapshot", "DriverVersion=" + version);
    LogMessage("GetCurrentSnapshot", "ProviderName=" + provider);
  }
  // With files, the hashes use InfPathCurrent. After the copies above, that is the initial path
  // unless a current path was already set.
  if (with_files) d.UpdateFiles(false);
}

// Time to wait before a second search for a device that was not found; SetSnapshotRetryDelay
// changes it.
std::chrono::milliseconds g_find_retry_delay{1000};

}  // namespace

void SetSnapshotRetryDelay(std::chrono::milliseconds delay) { g_find_retry_delay = delay; }

// Examples: "" and "0" give ""; text ParseIniFloat cannot read is returned trimmed as it is; a
// value parsed as zero gives "". Any other value is rewritten by IniFloatText with '.', so one
// value always has one text.
std::string DateReadingText(std::string_view reading) {
  const std::string t = Trim(reading);
  if (t.empty() || t == "0") return {};
  double v = 0;
  if (!ParseIniFloat(t, v)) return t;
  if (v == 0) return {};
  return IniFloatText(v, '.');
}

std::string VersionReadingText(std::string_view reading) {
  const std::string t = Trim(reading);
  if (t.empty()) return t;
  const std::string v = NormaliseVersion(t);
  // A driver node without a version reports 0.0.0.0: no reading.
  return v.find_first_not_of("0.") == std::string::npos ? std::string() : v;
}

// --- Before ---------------------------------------------------------------------

void GenerateInitialMultiHashes(const IniFile& ini, std::string_view section, TDevice& device) {
  // The raw Reg/Drv/Dev fields keep the readings exactly as the file holds them.
  // GenerateCurrentMultiHashes normalises them again later as its "before" values.
  CheckSectionKeys(ini, section, "GenerateInitialMultiHashes");
  for (const auto& k : kQuantities) {
    device.*k.reg_field = ini.ReadString(section, k.reg);
    device.*k.drv_field = ini.ReadString(section, k.drv);
    device.*k.dev_field = ini.ReadString(section, k.dev);
    device.*k.initial = Combine(OneForm(k.q, device.*k.reg_field), OneForm(k.q, device.*k.drv_field),
                                OneForm(k.q, device.*k.dev_field));
  }
}

// DeviceIniSection must already be set, since it names every section read here; CollectDevices
// sets it first.
void ExtractSnapshot(const IniFile& snapshot, TDevice& device) {
  const std::string& s = device.DeviceIniSection;
  auto before = snapshot.ReadSectionValues(s);
  if (before.empty()) LogError("ExtractSnapshot", "Empty before section: " + s + " for " + device.Name);
  device.BeforeLines = Framed(s, std::move(before));

  // A missing or non-positive Count is logged, and no candidate sections are read.
  const int count = snapshot.ReadInteger(s, "Count", 0);
  if (count <= 0) LogError("ExtractSnapshot", "CandidateAmount empty", device.Name);
  device.CandidateLines.clear();
  // The sections present bound the loop, not the number the file claims.
  for (int i = 0; i < count; ++i) {
    const std::string name = s + "-drv-" + std::to_string(i);
    auto lines = snapshot.ReadSectionValues(name);
    if (lines.empty()) {
      LogError("ExtractSnapshot", "Empty section: " + name + " for " + device.Name);
      // A section that is present but empty is kept as a header and a blank line. The first absent
      // section ends the loop, even if Count claims more.
      if (!snapshot.SectionExists(name)) break;
    }
    for (auto& l : Framed(name, std::move(lines))) device.CandidateLines.push_back(std::move(l));
  }

  // Name is replaced by DeviceDescRaw even when that is empty; an empty value is only logged.
  device.Name = snapshot.ReadString(s, "DeviceDescRaw");
  if (device.Name.empty()) LogError("ExtractSnapshot", "DeviceDescRaw empty", s);
  GenerateInitialMultiHashes(snapshot, s, device);
  // 0 when the key is absent, which GetCurrentSnapshot and FallBackToDriverKey treat as no install
  // date.
  device.InstallInitial = snapshot.ReadFloat(s, "DevInstallDateRaw", 0);
}

// --- After ------------------------------------------------------------------------

void GenerateCurrentMultiHashes(const IniFile& ini, std::string_view section, TDevice& device) {
  CheckSectionKeys(ini, section, "GenerateCurrentMultiHashes");
  device.IsConnectedCurrent = ini.ReadBool(section, "IsConnected", false);
  for (const auto& k : kQuantities) {
    // A missing Reg reading is not filled from before; only the Drv and Dev places are.
    const std::string reg = OneForm(k.q, ini.ReadString(section, k.reg));
    std::string drv = OneForm(k.q, ini.ReadString(section, k.drv));
    std::string dev = OneForm(k.q, ini.ReadString(section, k.dev));
    // A reading that went missing keeps its value from before: an absent
    // reading is not a change of driver.
    const std::string drv_before = OneForm(k.q, device.*k.drv_field);
    if (drv.empty() && !drv_before.empty()) {
      LogError("GenerateCurrentMultiHashes", "new " + std::string(k.drv) + " empty " + device.Name,
               device.*k.drv_field);
      drv = drv_before;
    }
    const std::string dev_before = OneForm(k.q, device.*k.dev_field);
    if (dev.empty() && !dev_before.empty()) {
      LogError("GenerateCurrentMultiHashes", "new " + std::string(k.dev) + " empty " + device.Name,
               device.*k.dev_field);
      dev = dev_before;
    }
    device.*k.current = Combine(reg, drv, dev);
  }
}

// before=true fills FilesBefore and FilesHashInitial from the initial INF path and section; false
// fills FilesAfter and FilesHashCurrent from the current ones.
void TDevice::UpdateFiles(bool before) {
  std::vector<std::string>& list = before ? FilesBefore : FilesAfter;
  const std::string& inf_path = before ? InfPathInitial : InfPathCurrent;
  const std::string& section = before ? InfSectionInitial : InfSectionCurrent;
  const char* which = before ? "InfPathInitial empty" : "InfPathCurrent empty";
  if (inf_path.empty()) {
    if (IsConnectedInitial)
      LogError("UpdateFiles", which, Name);
    else
      LogMessage(std::string(which) + ": " + Name);
    list.clear();  // an earlier reading's lines are no files
  } else {
    std::string resolved;
    // The path ListInfCopyFiles reports through resolved becomes the last entry, so it is hashed
    // with the listed files.
    list = ListInfCopyFiles(inf_path, section, &resolved);
    list.push_back(resolved);
  }
  // A list that is empty, or holds only one line starting with "[", counts as no files. A section
  // of "NO_DRV" skips the message.
  if ((list.empty() || (list.size() == 1 && StartsWithText(list[0], "["))) && section != "NO_DRV")
    LogMessage("UpdateFiles: no files found for " + Name);

  std::string hashes;
  // Each existing file's line gets " <md5>" appended, and its hash is added to the running string
  // in list order. The combined value therefore changes if the order changes. Redirection is
  // turned off only for the hash read.
  for (auto& line : list) {
    if (line.empty()) continue;
    const fs::path host = platform::Sys().HostPath(line);
    std::error_code ec;
    if (fs::is_regular_file(host, ec)) {
      platform::FsRedirectionState redirection;
      platform::DisableFsRedirection(redirection);
      auto md5 = Md5HexOfFile(host);
      platform::RevertFsRedirection(redirection);
      if (md5) {
        line += " " + *md5;
        hashes += *md5;
        continue;
      }
    }
    // Lines containing '%' that do not name an existing file are skipped without an error.
    if (line.find('%') != std::string::npos) continue;
    LogError("UpdateFiles", "UpdateFiles: cannot find file " + line + " for " + Name);
  }
  (before ? FilesHashInitial : FilesHashCurrent) = hashes;
  // Framed after hashing, so the header line is never treated as a file.
  if (!list.empty())
    list = Framed(DeviceIniSection + (before ? "-files-before" : "-files-after"), std::move(list));
}

// Returns false only when the device set cannot be opened. A device that fails later falls back to
// its class key, and the loop goes on; quiet only silences the per-device "Found" line.
bool GetCurrentSnapshot(TDeviceList& devices, bool with_files, bool quiet) {
  auto set = platform::OpenDeviceInfoSet();
  if (!set) {
    LogError("GetCurrentSnapshot", "SetupDiGetClassDevs fail", {}, set.error());
    return false;
  }
  // The index is built over the set's contents, so it is held by pointer and can be rebuilt when
  // the set is replaced.
  auto index = std::make_unique<DeviceIndex>(**set);
  IniFile scratch;
  // An in-memory INI used per device; its file name is set, but it is not saved here.
  scratch.SetFileName(Params().base_dir / "Temp.ini");  // never written
  const char sep = DecimalSeparator();

  for (auto& dp : devices) {
    TDevice& d = *dp;
    if (d.EnumKey.empty()) {
      LogError("GetCurrentSnapshot", "EnumKey empty", d.Name);
      FallBackToDriverKey(d, with_files);
      continue;
    }
    // Cleared here, so a device that falls back further down ends with no after lines.
    d.AfterLines.clear();
    platform::DeviceInfo info;
    uint32_t position = 0;
    if (!index->Find(d.EnumKey, info, position)) {
      LogMessage("GetCurrentSnapshot.FindDevice fail: " + d.Name + " | " + d.EnumKey);
      std::this_thread::sleep_for(g_find_retry_delay);
      // A device that arrived meanwhile is only in a new set.
      if (auto again = platform::OpenDeviceInfoSet()) {
        // The old index is dropped before the set it was built on is replaced, then rebuilt over
        // the new set. If no new set opens, the old one is searched again.
        index.reset();
        *set = std::move(*again);
        index = std::make_unique<DeviceIndex>(**set);
      }
      if (!index->Find(d.EnumKey, info, position)) {
        LogError("GetCurrentSnapshot", "GetCurrentSnapshot.FindDevice fail: " + d.Name + " | " + d.EnumKey);
        FallBackToDriverKey(d, with_files);
        continue;
      }
    }
    // Cleared for each device, so one device's keys never show up in the next one's reading.
    scratch.Clear();
    const std::string after = d.DeviceIniSection + "-after";
    // Writes the device's live details into the "<DeviceIniSection>-after" section of the scratch
    // file.
    if (!AddDevices(**set, info, info.instance_id, {}, {}, {}, position, after, scratch)) {
      LogError("GetCurrentSnapshot", "GetDeviceDetail fail", d.Name);
      FallBackToDriverKey(d, with_files);
      continue;
    }
    double date = 0;
    std::string version, manufacturer, provider;
    // A failure is logged only for a device that is connected and not failed. The values are
    // written below in every case, empty or 0 when nothing was read.
    if (!GetDriverParameters(*index, d.EnumKey, scratch, date, version, manufacturer, provider) &&
        scratch.ReadBool(after, "IsConnected", false) && !scratch.ReadBool(after, "IsFailed", false))
      LogError("GetCurrentSnapshot", "GetCurrentSnapshot.GetDriverParameters fail: " + d.Name);
    // The Drv keys go into the scratch section, so GenerateCurrentMultiHashes reads them like the
    // ".pre" file's keys.
    scratch.WriteString(after, "DrvProvider", provider);
    scratch.WriteString(after, "DrvManufacturer", manufacturer);
    scratch.WriteString(after, "DrvDriverVersion", version);
    scratch.WriteFloat(after, "DrvDriverDate", date, sep);

    // The whole scratch text is kept, including any "Errors" section, which is also logged line by
    // line.
    d.AfterLines = TextLines(scratch.ToText());
    for (const auto& key : scratch.ReadSection("Errors"))
      LogError("GetCurrentSnapshot", scratch.ReadString("Errors", key), d.Name);

    GenerateCurrentMultiHashes(scratch, after, d);
    // A zero install date, and an empty section or INF path, each keep the initial value, so a
    // missing property does not count as a change.
    d.InstallCurrent = ReadDeviceDateProperty(**set, info, platform::devpkey::kInstallDate);
    if (d.InstallCurrent == 0) d.InstallCurrent = d.InstallInitial;
    d.InfSectionCurrent = scratch.ReadString(after, "InfSection");
    if (d.InfSectionCurrent.empty()) d.InfSectionCurrent = d.InfSectionInitial;
    d.InfPathCurrent = scratch.ReadString(after, "InfPath");
    if (d.InfPathCurrent.empty()) d.InfPathCurrent = d.InfPathInitial;
    d.NeedRestart = scratch.ReadBool(after, "NeedRestart", false);
    d.Found = true;
    if (!quiet)
      LogMessage("GetCurrentSnapshot",
                 "Found: " + d.Name + " " + d.VersionHashCurrent + " " + d.DateHashCurrent);
    if (with_files) d.UpdateFiles(false);
  }
  return true;
}

// --- Comparison ---------------------------------------------------------------------

bool TDevice::CheckUpdated(bool with_files) {
  // Every pair is checked, and the word for each one that differs is appended to DetectedUpdate.
  // Example: date and version changed gives "Date Version ". The install dates are compared as INI
  // float text. IsInstalled is only ever set true here.
  bool changed = false;
  auto check = [&](const std::string& before, const std::string& after, const char* word,
                   const char* reason) {
    if (before == after) return;
    DetectedUpdate += word;
    LogMessage("IsAnyDeviceUpdated: detected by " + std::string(reason) + " at " + Name + ": " +
               before + " vs " + after);
    changed = true;
  };
  check(DateHashInitial, DateHashCurrent, "Date ", "Date");
  check(VersionHashInitial, VersionHashCurrent, "Version ", "Version");
  check(ProviderHashInitial, ProviderHashCurrent, "Provider ", "Provider");
  check(ManufacturerHashInitial, ManufacturerHashCurrent, "Manufacturer ", "Manufacturer");
  check(IniFloatText(InstallInitial), IniFloatText(InstallCurrent), "Install ", "Install");
  check(InfPathInitial, InfPathCurrent, "InfPath ", "InfPath");
  check(InfSectionInitial, InfSectionCurrent, "InfSection ", "InfSection");
  if (with_files) check(FilesHashInitial, FilesHashCurrent, "Files ", "FilesHash");
  if (changed) IsInstalled = true;
  return changed;
}

// Each device is checked with no early stop, so every device's DetectedUpdate is filled.
bool IsAnyDeviceUpdated(TDeviceList& devices) {
  // Without a fresh reading nothing can be said to have changed.
  if (!GetCurrentSnapshot(devices, true, false)) return false;
  bool any = false;
  for (auto& d : devices)
    if (d->CheckUpdated(true)) any = true;
  if (!any) LogMessage("IsAnyDeviceUpdated: nothing found");
  return any;
}

// DumpLines is created on the first call and reused afterwards. The returned reference stays valid
// until the next Dump on this device or the device's end. Unlike Framed, no blank line closes the
// section.
const std::vector<std::string>& TDevice::Dump(std::string_view suffix) {
  if (!DumpLines) DumpLines.emplace();
  std::vector<std::string>& out = *DumpLines;
  out.clear();
  out.push_back("[" + DeviceIniSection + "-" + std::string(suffix) + "]");
  const std::pair<const char*, std::string> lines[] = {
      {"Name", Name},
      {"DriverHash", DriverHash},
      {"BaseDate", BaseDate},
      {"FileDescription", FileDescription},
      {"HardwareIDRaw", HardwareIDRaw},
      {"DeviceID", DeviceID},
      {"EnumKey", EnumKey},
      {"Vendor", Vendor},
      {"Version", Version},
      {"Date", Date},
      {"Installer", Installer},
      {"RegDriverDate", RegDriverDate},
      {"DrvDriverDate", DrvDriverDate},
      {"DevDriverDate", DevDriverDate},
      {"RegDriverVersion", RegDriverVersion},
      {"DrvDriverVersion", DrvDriverVersion},
      {"DevDriverVersion", DevDriverVersion},
      {"RegProvider", RegProvider},
      {"DrvProvider", DrvProvider},
      {"DevProvider", DevProvider},
      {"RegManufacturer", RegManufacturer},
      {"DrvManufacturer", DrvManufacturer},
      {"DevManufacturer", DevManufacturer},
      {"DateHashInitial", DateHashInitial},
      {"DateHashCurrent", DateHashCurrent},
      {"VersionHashInitial", VersionHashInitial},
      {"VersionHashCurrent", VersionHashCurrent},
      {"ProviderHashInitial", ProviderHashInitial},
      {"ProviderHashCurrent", ProviderHashCurrent},
      {"ManufacturerHashInitial", ManufacturerHashInitial},
      {"ManufacturerHashCurrent", ManufacturerHashCurrent},
      {"InfSectionInitial", InfSectionInitial},
      {"InfSectionCurrent", InfSectionCurrent},
      {"InfPathInitial", InfPathInitial},
      {"InfPathCurrent", InfPathCurrent},
      {"FilesHashInitial", FilesHashInitial},
      {"FilesHashCurrent", FilesHashCurrent},
      {"InstallInitial", DateTimeText(InstallInitial)},
      {"InstallCurrent", DateTimeText(InstallCurrent)},
      {"DetectedUpdate", DetectedUpdate},
      {"FullHID", Bool01(FullHID)},
      {"DriverKey", DriverKey},
      {"NeedRestart", Bool01(NeedRestart)},
      {"IsConnectedInitial", Bool01(IsConnectedInitial)},
      {"IsConnectedCurrent", Bool01(IsConnectedCurrent)},
      {"IsInstalled", Bool01(IsInstalled)},
      {"Found", Bool01(Found)},
  };
  for (const auto& [key, value] : lines) out.push_back(std::string(key) + "=" + value);
  return out;
}

// --- Collecting ---------------------------------------------------------------------

CollectResult CollectDevices(std::string_view package_name, const fs::path& base_dir) {
  CollectResult result;
  // An empty base_dir means the configured base folder.
  const fs::path dir = base_dir.empty() ? Params().base_dir : base_dir;
  const std::string package(package_name);
  IniFile ini(dir / U8Path(package + ".pre"));
  const auto sections = ini.ReadSections();
  if (sections.empty()) LogError("CollectDevices", "CollectDevices: no sections", package);

  for (const auto& section : sections) {
    // Only sections whose name contains "-scan" and whose PackageName exactly equals the given
    // name make devices.
    if (section.find("-scan") == std::string::npos) continue;
    if (ini.ReadString(section, "PackageName") != package) continue;
    auto d = std::make_unique<TDevice>();
    // Set before the EnumKey check, so a Net device skipped for an empty EnumKey still sets the
    // flag.
    if (ini.ReadString(section, "ClassName") == "Net") result.has_network_device = true;
    d->EnumKey = ini.ReadString(section, "EnumKey");
    if (d->EnumKey.empty()) {
      LogError("CollectDevices", "EnumKey empty", section);
      continue;
    }
    d->FileDescription = ini.ReadString(section, "Description");
    d->Installer = ini.ReadString(section, "Installer");
    d->DeviceIniSection = ini.ReadString(section, "DeviceIniSection");
    d->InfSectionInitial = ini.ReadString(section, "InfSection");
    d->InfPathInitial = ini.ReadString(section, "InfPath");
    d->HardwareID = ini.ReadString(section, "HardId");
    d->HardwareIDRaw = ini.ReadString(section, "HardIdRaw");
    d->DeviceID = d->HardwareIDRaw.empty() ? std::string() : GenerateDeviceID(d->HardwareIDRaw);
    d->DriverKey = ini.ReadString(section, "ClassKey");
    d->Version = ini.ReadString(section, "Version2");
    d->Date = ini.ReadString(section, "Date2");
    d->Vendor = ini.ReadString(section, "Vendor");
    d->DriverHash = ini.ReadString(section, "Md5Hash");
    d->BaseDate = ini.ReadString(section, "BaseDate");
    d->FullHID = ini.ReadBool(section, "FullHID", false);
    d->IsConnectedInitial = ini.ReadBool(section, "IsConnected", false);
    // Any device not connected at scan time clears all_connected.
    if (!d->IsConnectedInitial) result.all_connected = false;
    auto scan = ini.ReadSectionValues(section);
    if (scan.empty()) LogError("CollectDevices", "Device.Scan empty", section);
    d->ScanLines = Framed(d->DeviceIniSection + "-scan", std::move(scan));
    // Runs after DeviceIniSection is set, and before UpdateFiles(true), which needs the initial
    // INF path and section read above.
    ExtractSnapshot(ini, *d);
    d->UpdateFiles(true);
    result.devices.push_back(std::move(d));
  }
  if (result.devices.empty()) LogError("CollectDevices", "Nothing found", package);

  // A quiet current reading follows. Any pair that differs sets any_changed; if the device set
  // cannot be opened, nothing is compared.
  if (GetCurrentSnapshot(result.devices, true, true)) {
    for (const auto& dp : result.devices) {
      const TDevice& d = *dp;
      LogMessage("Found device: " + d.Name);
      auto differs = [&](const std::string& label, const std::string& before,
                         const std::string& after) {
        if (before == after) return;
        LogMessage(label + " was changed from " + before + " to " + after);
        result.any_changed = true;
      };
      differs("VersionHash", d.VersionHashInitial, d.VersionHashCurrent);
      differs("DateHash", d.DateHashInitial, d.DateHashCurrent);
      differs("ProviderHash", d.ProviderHashInitial, d.ProviderHashCurrent);
      differs("ManufacturerHash", d.ManufacturerHashInitial, d.ManufacturerHashCurrent);
      differs("InfSectionHash", d.InfSectionInitial, d.InfSectionCurrent);
      differs("InfPathHash", d.InfPathInitial, d.InfPathCurrent);
      differs("FilesHash", d.FilesHashInitial, d.FilesHashCurrent);
      differs("InstallHash", IniFloatText(d.InstallInitial), IniFloatText(d.InstallCurrent));
    }
  }
  LogMessage("CollectDevices: Found " + std::to_string(result.devices.size()) + " devices");
  return result;
}

}  // namespace vx
