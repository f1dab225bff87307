#include "engine/core_result.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/closing.h"
#include "common/date_time.h"
#include "common/locale_format.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/service_endpoints.h"
#include "common/settings.h"
#include "base/text.h"
#include "engine/candidate_ranking.h"
#include "engine/core_devices_helpers.h"
#include "engine/driver_database.h"
#include "engine/driver_utils.h"
#include "engine/installed_driver.h"
#include "engine/pre_install_records.h"
#include "engine/scan_snapshot.h"
#include "platform/devices.h"
#include "platform/platform.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

bool IsUnknownVersion(std::string_view v) { return v.empty() || v == "Unknown" || v == "0.0.0.0"; }
bool IsKnownVendor(std::string_view v) { return !v.empty() && v != "Unknown"; }

// A section name the scan visits: decimal digits only, small enough to
// count with ("0", "1", ...).
std::optional<int> SectionNumber(std::string_view name) {
  if (name.empty() || name.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

char DecimalSeparator() {
  const std::string sep = LocaleOrDefault().decimal_separator;
  return sep.size() == 1 ? sep[0] : '.';
}

std::string DateOrUnknown(double date) {
  if (date == 0) return "Unknown";
  std::string text = FormatMmDdYyyy(date);
  return text.empty() ? "Unknown" : text;
}

std::string ShortDateOrUnknown(double date) {
  if (date == 0) return "Unknown";
  std::string text = FormatShortDate(date);
  return text.empty() ? "Unknown" : text;
}

// Removes an old output file; one that cannot be deleted is moved aside.
// A link is removed as a link. A real folder in the file's place is moved
// aside too, never deleted: what it holds is somebody's, not ours.
void RemoveOldOutput(const fs::path& path, std::string_view what) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  if (!fs::is_directory(status) && fs::remove(path, ec)) return;
  fs::path aside = path;
  aside += std::to_string(platform::Sys().TickCount());
  fs::rename(path, aside, ec);
  if (ec)
    LogError("GenerateDriverResult", "Cannot delete and rename " + std::string(what) + " file",
             PathUtf8(path), static_cast<uint32_t>(ec.value()));
}


const char* Bool01(bool b) { return b ? "1" : "0"; }

// Read transactions over the look-ups of consecutive devices: the
// database's shared lock is taken once per stretch instead of once per
// statement or per device (taking it costs several file-system calls). A
// stretch ends once it is kMaxAge old, before each spreading pause and at
// the end of the scan, so a database writer waits a fraction of a second at
// most, never for a whole scan.
class LookupTransactions {
 public:
  static constexpr std::chrono::milliseconds kMaxAge{50};

  explicit LookupTransactions(SqliteDb& db) : db_(db) {}
  ~LookupTransactions() { End(); }
  LookupTransactions(const LookupTransactions&) = delete;
  LookupTransactions& operator=(const LookupTransactions&) = delete;

  // Before a device's look-ups: keeps a young transaction, else starts one.
  void Ensure() {
    const auto now = std::chrono::steady_clock::now();
    if (open_ && now - began_ < kMaxAge) return;
    End();
    open_ = db_.Exec("BEGIN") == 0;
    began_ = now;
  }
  void End() {
    if (open_ && db_.Exec("COMMIT") != 0) db_.Exec("ROLLBACK");
    open_ = false;
  }

 private:
  SqliteDb& db_;
  bool open_ = false;
  std::chrono::steady_clock::time_point began_;
};

// The decision record, built as text line by line and saved at the end.
class DecisionRecord {
 public:
  void Add(const IniFile& devices, const std::string& section, const RankingDevice& device,
           std::string_view status, const TDriverItems& candidates,
           std::optional<size_t> winner) {
    Line("[" + section + "]");
    if (devices.AppendSectionValues(section, text_, "\r\n") == 0)
      LogError("GenerateExtraSnapshot", "List empty", section);
    Line("DeviceVersion=" + std::string(device.system_driver ? "!" : "") +
         device.installed_version);
    Line("DeviceDate=" + ShortDateOrUnknown(device.installed_date));
    Line("Status=" + std::string(status));
    Line("Count=" + std::to_string(candidates.size()));
    if (winner) {
      const TDriverItem& w = candidates[*winner];
      Line("WinnerHash=" + w.file_hash + "_" + w.hardware_id + "_" + w.vendor);
      Line("Winner=" + std::to_string(*winner));
    }
    Line({});
    for (size_t i = 0; i < candidates.size(); ++i) {
      const TDriverItem& c = candidates[i];
      Line("[" + section + "-drv-" + std::to_string(i) + "]");
      Line(std::string("Winner=") + Bool01(winner && *winner == i));
      Line(std::string("IsDecline=") + Bool01(c.declined));
      Line("DeclineReason=" + c.decline_reason);
      Line("HID=" + c.hardware_id);
      Line("Version=" + c.version);
      Line("Link=" + c.file_name);
      Line("Installer=" + c.installer);
      Line("Filehash=" + c.file_hash);
      Line("FileDescription=" + c.file_description);
      Line("DeviceDescription=" + c.device_description);
      Line("Vendor=" + c.vendor);
      Line("HidVendor=" + c.hid_vendor);
      Line("NameVendor=" + c.name_vendor);
      Line("HIDindex=" + std::to_string(c.id_position));
      Line("HIDInfIndex=" + std::to_string(c.inf_line_index));
      Line("Rank=" + std::to_string(c.rank));
      Line(std::string("IsRegularHID=") + Bool01(c.from_hardware_ids));
      Line(std::string("IsFullHID=") + Bool01(c.full_id));
      Line(std::string("FoundByProvider=") + Bool01(c.found_by_provider));
      Line(std::string("FoundByManufacturer=") + Bool01(c.found_by_manufacturer));
      Line(std::string("FoundByHidVendor=") + Bool01(c.found_by_hid_vendor));
      Line(std::string("FoundByNameVendor=") + Bool01(c.found_by_name_vendor));
      Line(std::string("FoundByNoneVendor=") + Bool01(c.found_by_no_vendor));
      Line(std::string("FoundByVersion=") + Bool01(c.newer_by_version));
      Line(std::string("FoundByDate=") + Bool01(c.newer_by_date));
      Line("Date=" + FormatShortDate(c.date));
      Line({});
    }
  }

  bool empty() const { return text_.empty(); }

  // Through the INI component, so values with line breaks cannot break the
  // layout; the result is the same lines as long as the values are sane.
  // True when the file was written; `ini` then holds what it holds.
  bool Save(const fs::path& path, IniFile& ini) const {
    ini.LoadFromText(text_);
    ini.SetFileName(path);
    return ini.UpdateFile(IniUpdateLog{"GenerateDriverResult", "DevicesPlus.ini save fail",
                                       "DevicesPlus.ini save fail 2"});
  }

 private:
  // Values come from the database and the devices: a line break inside one
  // would start a line of its own (a section or key of the record), so
  // control characters become blanks.
  void Line(std::string_view line) {
    for (char c : line) text_ += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    text_ += "\r\n";
  }

  std::string text_;
};

// Sets a package's status back to an offer when it was installed before
// (a newer scan offers it again, so the installed state is stale).
// Downloads land in the download folder under the package name.
void ResetPackageStatus(const std::string& package_name) {
  IniFile status;
  if (!status.LoadFromFile(Params().base_dir / U8Path(package_name + ".status"))) return;
  std::error_code ec;
  const std::string current = status.ReadString("Settings", "Status");
  if (current != "Installed" && current != "Pending") return;
  const bool downloaded = !Params().download_dir.empty() &&
                          fs::exists(Params().download_dir / U8Path(package_name), ec);
  status.WriteString("Settings", "Status", downloaded ? "Downloaded" : "New");
  status.UpdateFile(IniUpdateLog{"GenerateDriverResult", "Ini.UpdateFile fail",
                                 "Ini.UpdateFile fail 2"});
}

struct ScanFiles {
  fs::path database, device_list, scan_result, decision_record;
};

// What the scan reads and works out about one device of the list.
struct DeviceVisit {
  std::string section;
  int number = 0;
  std::string description, class_name, bus_description, enum_key, device_class;
  DeviceStoreValues store;
  std::string hardware_ids, compatible_ids;
  TDriverItems candidates;
  // The installed driver as the list records it (Reg*/Dev* keys).
  std::string reg_version, dev_version;
  double reg_date = 0, dev_date = 0;
  RankingDevice device;
};

// How a device's visit ended.
enum class VisitEnd { kNext, kStop };

// One run of the scan, in the order of its steps: Start (database check,
// inputs, old outputs, the result's header, the device set), VisitDevices
// (one VisitDevice per numbered section of the device list) and Finish (every
// output completed and saved, whatever stopped the walk).
class ScanRun {
 public:
  ScanRun(const ScanRequest& request, const ScanCallback& callback)
      : request_(request), callback_(callback) {}

  int Run() {
    if (!Start()) {
      Report(kScanNoDatabase, {}, 0, 0, 0);
      return kScanNoDatabase;
    }
    bool completed = false;
    try {
      VisitDevices();
      completed = !failed_;
    } catch (const std::exception& e) {
      LogError("GenerateDriverResult", "Common error", e.what());
    } catch (...) {
      LogError("GenerateDriverResult", "Common error", "unknown exception");
    }
    return Finish(completed);
  }

 private:
  void Report(int status, const std::string& text, int total, int found, int index) {
    if (callback_) callback_(status, text, cancel_, total, found, index);
  }

  // --- Start ---------------------------------------------------------------

  bool Start() {
    start_tick_ = platform::Sys().TickCount();
    env_.base_dir = Params().base_dir;
    env_.windows64 = platform::Sys().IsWindows64();
    env_.windows_code = Params().windows_version;
    files_ = {DatabasePathOrDefault(env_, request_.database),
              request_.device_list.empty() ? DefaultDeviceListPath() : request_.device_list,
              request_.scan_result.empty() ? DefaultScanResultPath() : request_.scan_result,
              request_.decision_record.empty() ? DefaultDecisionRecordPath()
                                               : request_.decision_record};
    if (!OpenDatabase()) return false;
    OpenDeviceListAndClearOutputs();
    StartScanResult();
    OpenDeviceSet();
    return true;
  }

  // A missing or unreadable database leaves every file as it was.
  bool OpenDatabase() {
    std::error_code ec;
    if (!fs::is_regular_file(files_.database, ec)) {
      LogError("GenerateDriverResult", "BasePath not found", PathUtf8(files_.database));
      return false;
    }
    if (db_.Open(files_.database) != 0) {
      LogError("GenerateDriverResult", "Database open fail",
               PathUtf8(files_.database) + " " + db_.message());
      return false;
    }
    windows_ = RunningWindows{Params().windows_version, env_.windows64};
    windows_text_ = request_.windows_version;
    if (windows_text_.empty()) windows_text_ = std::to_string(Params().windows_version);
    db_.set_windows_code(Params().windows_version);
    return true;
  }

  void OpenDeviceListAndClearOutputs() {
    devices_.LoadFromFile(files_.device_list);
    RemoveOldOutput(files_.decision_record, "DevicesPlus.ini");
    RemoveOldOutput(files_.scan_result, "Scan.ini");
  }

  // The result's [Settings] up to "Base" and [Errors]; the usage snapshot of
  // this scan begins with the same database date.
  void StartScanResult() {
    base_date_ = ReadDatabaseSetting(db_, "date");
    const double now = NowDateTime();
    scan_.SetFileName(files_.scan_result);
    scan_.WriteString("Settings", "Program", Params().product_name);
    scan_.WriteString("Settings", "ProgramCreated",
                      FormatMmDdYyyy(FileModifiedDateTime(request_.program_file)));
    scan_.WriteString("Settings", "Generated", FormatMmDdYyyy(now));
    scan_.WriteString("Settings", "GeneratedTime",
                      FormatTimePicture(LocaleOrDefault().long_time, LocalNowOrUtc()));
    scan_.WriteFloat("Settings", "GeneratedRaw", now, DecimalSeparator());
    scan_.WriteInteger("Settings", "Windows", Params().windows_version);
    scan_.WriteBool("Settings", "x64", env_.windows64);
    scan_.WriteInteger("Settings", "Version", 1);
    scan_.WriteString("Settings", "Base", base_date_);
    scan_.WriteInteger("Errors", "Dump", 0);

    snapshot_.Begin(base_date_, std::string(kServiceBuild), FormatMmDdYyyy(now), windows_);
    // A whole database is not filtered by Windows version.
    whole_database_ = ReadDatabaseSetting(db_, "cut") == "1";
  }

  void OpenDeviceSet() {
    if (auto opened = platform::OpenDeviceInfoSet({})) {
      set_ = std::move(*opened);
    } else {
      // Without the set the installed driver nodes cannot be read; the
      // device list's own values still allow matching.
      LogError("GenerateDriverResult", "SetupDiGetClassDevs fail", {}, opened.error());
    }
    if (set_) device_index_.emplace(*set_);
  }

  // --- The walk over the device list ---------------------------------------

  void VisitDevices() {
    total_ = devices_.ReadInteger("Settings", "UniqueDevices", 0);
    spreading_ = request_.spread_seconds >= 1;
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::seconds(spreading_ ? request_.spread_seconds : 0);
    std::unordered_set<std::string> visited;
    lookups_.emplace(db_.sqlite());
    for (const std::string& section : devices_.ReadSections()) {
      const auto number = SectionNumber(section);
      // A repeated section would only show the first copy's values again.
      if (!number || !visited.insert(section).second) continue;
      if (ProgramClosing()) break;
      DeviceVisit visit;
      visit.section = section;
      visit.number = *number;
      if (VisitDevice(visit) == VisitEnd::kStop) break;
    }
    lookups_.reset();
  }

  VisitEnd VisitDevice(DeviceVisit& visit) {
    if (!AnnounceDevice(visit)) return VisitEnd::kStop;
    SpreadPause(visit.number);
    if (InstalledFromThisDatabase(visit)) return VisitEnd::kNext;
    if (!LookUpCandidates(visit)) {
      failed_ = true;
      return VisitEnd::kStop;
    }
    ReadListedDriverFacts(visit);
    if (visit.candidates.empty()) {
      RecordUncoveredDevice(visit);
      return VisitEnd::kNext;
    }
    SetInstalledDriverFacts(visit);
    CheckCandidateVendors(visit);
    Decide(visit);
    return VisitEnd::kNext;
  }

  // Progress before the device; false when the caller cancelled.
  bool AnnounceDevice(DeviceVisit& visit) {
    visit.description = devices_.ReadString(visit.section, "DeviceDescRaw");
    visit.class_name = devices_.ReadString(visit.section, "ClassName");
    visit.bus_description = devices_.ReadString(visit.section, "DevBusDesc");
    visit.enum_key = Trim(devices_.ReadString(visit.section, "EnumKey"));
    Report(kScanDevice, visit.description, total_, found_, ++index_);
    return !cancel_;
  }

  // Spreads a scan over at least the requested time: the time left is
  // shared among the devices still to come.
  void SpreadPause(int number) {
    if (!spreading_) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      spreading_ = false;
      return;
    }
    // A list whose numbers reach "UniqueDevices" divides by one: the rest
    // of the time goes to this device and the scan carries on.
    const int devices_left = std::max(1, total_ - number);
    const auto wait = left / devices_left;
    if (wait.count() <= 10) return;
    lookups_->End();
    if (request_.sleep)
      request_.sleep(wait);
    else
      std::this_thread::sleep_for(wait);
  }

  // The device's update from this very database was installed and
  // confirmed (the per-device store the install pipeline writes).
  bool InstalledFromThisDatabase(DeviceVisit& visit) {
    visit.store = ReadDeviceStoreValues(visit.enum_key);
    return !base_date_.empty() && visit.store.base_date == base_date_ && visit.store.status == "1";
  }

  // Hardware ids full then short, then compatible ids full then short.
  // False when the database no longer answers (logged).
  bool LookUpCandidates(DeviceVisit& visit) {
    lookups_->Ensure();
    HidDoneList done_full, done_short;
    visit.hardware_ids = Trim(devices_.ReadString(visit.section, "HardwareIDregular"));
    visit.compatible_ids = Trim(devices_.ReadString(visit.section, "HardwareIDcompat"));
    return FindDriversByHID(db_, visit.candidates, visit.hardware_ids, windows_text_, done_full,
                            whole_database_, true, true) &&
           FindDriversByHID(db_, visit.candidates, visit.hardware_ids, windows_text_, done_short,
                            whole_database_, false, true) &&
           FindDriversByHID(db_, visit.candidates, visit.compatible_ids, windows_text_, done_full,
                            whole_database_, true, false) &&
           FindDriversByHID(db_, visit.candidates, visit.compatible_ids, windows_text_,
                            done_short, whole_database_, false, false);
  }

  // The installed driver's vendors, versions and dates as the device list
  // records them.
  void ReadListedDriverFacts(DeviceVisit& visit) {
    const std::string& section = visit.section;
    RankingDevice& device = visit.device;
    device.reg_provider = CanonicalVendor(devices_.ReadString(section, "RegProvider"));
    device.dev_provider = CanonicalVendor(devices_.ReadString(section, "DevProvider"));
    device.reg_manufacturer = CanonicalVendor(devices_.ReadString(section, "RegManufacturer"));
    device.dev_manufacturer = CanonicalVendor(devices_.ReadString(section, "DevManufacturer"));
    visit.reg_version = Trim(devices_.ReadString(section, "RegDriverVersion"));
    visit.dev_version = Trim(devices_.ReadString(section, "DevDriverVersion"));
    visit.reg_date = devices_.ReadFloat(section, "RegDriverDate", 0);
    visit.dev_date = devices_.ReadFloat(section, "DevDriverDate", 0);
    device.failed = devices_.ReadBool(section, "IsFailed", false);
    device.description = visit.description;
    device.bus_description = visit.bus_description;
    visit.device_class = devices_.ReadString(section, "Class");
  }

  // A working device the database has nothing for goes into the usage
  // snapshot as not covered, unless its driver is in-box or of a vendor
  // that ships no driver updates.
  void RecordUncoveredDevice(const DeviceVisit& visit) {
    const RankingDevice& device = visit.device;
    if (visit.class_name == "Unknown" || visit.device_class == "Unknown" || device.failed) return;
    std::string version = !IsUnknownVersion(visit.dev_version) ? visit.dev_version
                                                               : visit.reg_version;
    if (IsUnknownVersion(version)) version.clear();
    const double date = visit.dev_date > 0 ? visit.dev_date : visit.reg_date > 0 ? visit.reg_date : 0;
    const std::string vendor =
        IsKnownVendor(device.dev_provider) ? device.dev_provider : device.reg_provider;
    static const std::string_view kQuietVendors[] = {"TAP", "ORACLE", "ELDOS", "MICROSOFT"};
    const bool quiet = std::find(std::begin(kQuietVendors), std::end(kQuietVendors), vendor) !=
                       std::end(kQuietVendors);
    if (quiet || IsInboxWindowsDriver(version, vendor, windows_)) return;
    const auto ids = SplitHardwareIds(visit.hardware_ids);
    const std::string first_id = ids.empty() ? std::string() : ids.front();
    snapshot_.AddRecord(nullptr, version, vendor, first_id, visit.class_name, visit.description,
                        "unknown", date);
  }

  // The installed driver for the ranking: the driver node's values (queried
  // once and cached in the device list), else the list's Dev* and Reg* keys.
  void SetInstalledDriverFacts(DeviceVisit& visit) {
    const std::string& section = visit.section;
    std::string drv_provider = devices_.ReadString(section, "DrvProvider");
    std::string drv_manufacturer = devices_.ReadString(section, "DrvManufacturer");
    std::string drv_version = devices_.ReadString(section, "DrvDriverVersion");
    double drv_date = devices_.ReadFloat(section, "DrvDriverDate", 0);
    if (drv_provider.empty() && drv_manufacturer.empty() && drv_version.empty() &&
        drv_date == 0 && device_index_) {
      double date = 0;
      std::string version, manufacturer, provider;
      if (GetDriverParameters(*device_index_, visit.enum_key, scan_, date, version, manufacturer,
                              provider, visit.section)) {
        drv_provider = provider;
        drv_manufacturer = manufacturer;
        drv_version = version;
        drv_date = date;
        devices_.WriteString(section, "DrvProvider", provider);
        devices_.WriteString(section, "DrvManufacturer", manufacturer);
        devices_.WriteString(section, "DrvDriverVersion", version);
        if (!IsUnknownVersion(version)) devices_.WriteString(section, "DriverVersion", version);
        devices_.WriteFloat(section, "DrvDriverDate", date, DecimalSeparator());
      }
    }
    RankingDevice& device = visit.device;
    device.drv_provider = CanonicalVendor(drv_provider);
    device.drv_manufacturer = CanonicalVendor(drv_manufacturer);

    std::string installed_version = !IsUnknownVersion(drv_version)         ? drv_version
                                    : !IsUnknownVersion(visit.dev_version) ? visit.dev_version
                                                                           : visit.reg_version;
    if (IsUnknownVersion(installed_version)) installed_version.clear();
    device.installed_version = installed_version;
    device.installed_date = drv_date > 0         ? drv_date
                            : visit.dev_date > 0 ? visit.dev_date
                            : visit.reg_date > 0 ? visit.reg_date
                                                 : 0;
    device.installed_vendor = IsKnownVendor(device.drv_provider)   ? device.drv_provider
                              : IsKnownVendor(device.dev_provider) ? device.dev_provider
                                                                   : device.reg_provider;
    DeriveDeviceFlags(device, visit.class_name, visit.device_class, windows_);
  }

  // Declines candidates of implausible vendors; every candidate then goes
  // into the usage snapshot.
  void CheckCandidateVendors(DeviceVisit& visit) {
    AssignHidVendors(visit.candidates, DeviceVendorByCodes(db_, visit.hardware_ids),
                     [&](std::string_view id) { return VendorByCode(db_, id); });
    CheckVendorPlausibility(visit.candidates, visit.device);
    snapshot_.AddCandidates(visit.candidates, visit.device.installed_version,
                            visit.device.installed_vendor, visit.device.installed_date);
  }

  // Ranks and picks the winner, records the decision and, for an offer,
  // writes the result section. A winner installed and confirmed before is
  // no offer; installed without confirmation it is offered as pending.
  void Decide(DeviceVisit& visit) {
    TDriverItems& candidates = visit.candidates;
    const RankingOutcome outcome = RankAndSelect(candidates, visit.device, windows_);
    if (outcome.status != RankingStatus::kWinner || !outcome.winner) {
      decisions_.Add(devices_, visit.section, visit.device, RankingStatusText(outcome.status),
                     candidates, std::nullopt);
      return;
    }
    const TDriverItem& winner = candidates[*outcome.winner];
    const bool pending = !winner.file_hash.empty() && visit.store.version == winner.file_hash;
    if (pending && visit.store.status == "1") {
      decisions_.Add(devices_, visit.section, visit.device, "Pending", candidates,
                     outcome.winner);
      return;
    }
    decisions_.Add(devices_, visit.section, visit.device, "Success", candidates, outcome.winner);
    WriteResultSection(visit, winner, pending);
  }

  // The offer's section of the scan result, keys in their fixed order.
  void WriteResultSection(const DeviceVisit& visit, const TDriverItem& winner, bool pending) {
    const std::string& section = visit.section;
    const RankingDevice& device = visit.device;
    const std::string class_key = devices_.ReadString(section, "ClassKey");
    const std::string out = std::to_string(++result_section_);
    if (!pending) ++found_;

    const std::string package_name = PackageNameOf(winner.file_name);
    std::string name = devices_.ReadString(section, "DeviceDescRaw");
    if (name.empty()) name = visit.bus_description;
    if (!name.empty()) scan_.WriteString(out, "DeviceName", name);
    scan_.WriteString(out, "FName", winner.file_name);
    scan_.WriteString(out, "PackageName", package_name);
    // A name that is not a plain file name never names a file of ours.
    const bool plain_name = IsPlainPackageName(package_name);
    if (!plain_name && !package_name.empty())
      LogError("GenerateDriverResult", "PackageName invalid", package_name);
    if (!pending && plain_name) ResetPackageStatus(package_name);
    scan_.WriteString(out, "AltFName", winner.file_name);
    scan_.WriteString(out, "Date1", DateOrUnknown(device.installed_date));
    scan_.WriteFloat(out, "Date1Raw", device.installed_date, DecimalSeparator());
    scan_.WriteString(out, "Date2", DateOrUnknown(winner.date));
    scan_.WriteString(out, "Vendor", winner.vendor);
    scan_.WriteString(out, "Version1",
                      IsUnknownVersion(device.installed_version) ? "Unknown"
                                                                 : device.installed_version);
    scan_.WriteString(out, "Version2",
                      IsUnknownVersion(winner.version) ? "Unknown" : winner.version);
    scan_.WriteString(out, "Installer", winner.installer);
    scan_.WriteString(out, "Description", winner.file_description);
    for (const char* key :
         {"Class", "ClassName", "ClassGUID", "InfPath", "InfSection", "IsConnected"})
      scan_.WriteString(out, key, devices_.ReadString(section, key));
    scan_.WriteString(out, "HardId", winner.hardware_id);
    scan_.WriteString(out, "HardIdRaw", winner.raw_id);
    scan_.WriteString(out, "Md5Hash", winner.file_hash);
    scan_.WriteBool(out, "FullHID", winner.full_id);
    scan_.WriteString(out, "DeviceIniSection", section);
    scan_.WriteString(out, "EnumKey", visit.enum_key);
    scan_.WriteString(out, "ClassKey", class_key);
    scan_.WriteString(out, "BaseDate", base_date_);
    scan_.WriteBool(out, "IsPending", pending);
    scan_.WriteBool(out, "IsSystemDriver", device.system_driver);
  }

  // --- Finish --------------------------------------------------------------

  int Finish(bool completed) {
    lookups_.reset();
    db_.Close();
    devices_.UpdateFile(IniUpdateLog{"GenerateDriverResult", "Devices.ini save fail",
                                     "Devices.ini save fail 2"});
    device_index_.reset();
    set_.reset();
    IniFile saved_record;
    const bool record_saved =
        !decisions_.empty() && decisions_.Save(files_.decision_record, saved_record);
    scan_.WriteInteger("Settings", "TimeToGenerate",
                       static_cast<int32_t>(platform::Sys().TickCount() - start_tick_));
    scan_.UpdateFile(IniUpdateLog{"GenerateDriverResult", "Scan.ini save fail",
                                  "Scan.ini save fail 2"});
    SendUsageSnapshot(snapshot_);
    // A record that could not be saved is read back as the file stands.
    CreateInstallSnapshots(Params().base_dir, files_.scan_result, files_.decision_record,
                           record_saved ? &saved_record : nullptr);
    const int status = failed_ ? kScanFailed : cancel_ ? kScanCancelled : kScanFinished;
    Report(status, {}, total_, found_, 0);
    if (completed && !cancel_ && request_.diagnostic_archive) CreateDebugBackup("scan");
    return status;
  }

  const ScanRequest& request_;
  const ScanCallback& callback_;
  bool cancel_ = false;
  bool failed_ = false;  // a look-up statement failed
  uint32_t start_tick_ = 0;
  DatabaseEnv env_;
  ScanFiles files_;
  DriverDatabase db_;
  RunningWindows windows_{};
  std::string windows_text_;
  IniFile devices_;
  IniFile scan_;
  std::string base_date_;
  UsageSnapshot snapshot_;
  bool whole_database_ = false;
  std::unique_ptr<platform::DeviceInfoSet> set_;
  std::optional<DeviceIndex> device_index_;
  std::optional<LookupTransactions> lookups_;
  DecisionRecord decisions_;
  int total_ = 0;
  bool spreading_ = false;
  std::chrono::steady_clock::time_point deadline_;
  int found_ = 0;
  int index_ = 0;
  int result_section_ = 0;
};

}  // namespace

fs::path DefaultDeviceListPath() { return Params().base_dir / "Devices.ini"; }
fs::path DefaultScanResultPath() { return Params().base_dir / "Scan.ini"; }
fs::path DefaultDecisionRecordPath() { return Params().base_dir / "DevicesPlus.ini"; }

int GenerateDriverResult(const ScanRequest& request, const ScanCallback& callback) {
  return ScanRun(request, callback).Run();
}

}  // namespace vx
