/*
 * Builds driver package lists from pre-install record files in a folder. ScanPreFiles collects the
 * files ending in kPreFileExtension and sorts them by name. Scan then reads each record's status
 * file and its "-scan" sections. Each section becomes a TDeviceEntry under the TDriverPackageEntry
 * named by its FName, so sections from several records can merge into one package. Package entries
 * work out their title, principal device, icon, sort key, connection flag and file size on first
 * request and then cache them. Sort orders packages by descending key. Two process-wide lists,
 * result and history, are built on first request or when a refresh is asked for.
 */
#include "engine/core_driver_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <system_error>
#include <utility>

#include "common/date_time.h"
#include "common/ini_file.h"
#include "common/locale_format.h"
#include "common/logger.h"
#include "common/params.h"
#include "base/text.h"
#include "engine/driver_utils.h"
#include "engine/package_title.h"
#include "platform/devices.h"
#include "platform/platform.h"

namespace vx {
namespace fs = std::filesystem;

namespace {

// Date values here are measured in days, so millisecond tick counts are divided by this.
constexpr double kMillisecondsPerDay = 86400000.0;

// Sort weights of the principal device's class: the classes users care
// about most come first on the pages.
constexpr std::array<std::pair<std::string_view, int>, 7> kClassWeights{{
    {"video", 1},
    {"audio", 2},
    {"media", 3},
    {"printer", 4},
    {"display", 5},
    {"image", 6},
    {"game", 7},
}};
// Classes missing from kClassWeights get this weight, above every listed weight (1 to 7).
constexpr int kOtherClassWeight = 49;

std::string ShortDateFormat() {
  std::string format = LocaleOrDefault().short_date;
  // An empty locale short-date format falls back to kDefaultShortDateFormat.
  return format.empty() ? std::string(kDefaultShortDateFormat) : format;
}

// The separator goes only between items: {"a","b"} with ", " gives "a, b", and an empty list gives
// "".
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Whether a pre-install record is younger than the running Windows session,
// or than a day when the session is older: such packages are marked fresh
// on the pages.
bool IsFresh(double generated, const DriverListClock& clock) {
  // Written as !(x > 0) so that zero, negative values and NaN all count as not fresh.
  if (!(generated > 0)) return false;
  // With windows_start at now-3 days, a record generated at now-2 is fresh because it follows the
  // start, while one at now-4 is not. When the start equals now, only the under-one-day rule
  // applies.
  return generated > clock.windows_start || clock.now - generated < 1.0;
}

ScanSectionValues ReadScanSection(const IniFile& ini, const std::string& section) {
  ScanSectionValues v;
  v.group = ini.ReadString(section, "Group");
  v.file_name = ini.ReadString(section, "FName");
  v.date1 = ini.ReadString(section, "Date1");
  v.date2 = ini.ReadString(section, "Date2");
  v.vendor = ini.ReadString(section, "Vendor");
  v.version1 = ini.ReadString(section, "Version1");
  v.version2 = ini.ReadString(section, "Version2");
  v.class_description = ini.ReadString(section, "Class");
  v.class_guid = ini.ReadString(section, "ClassGUID");
  v.description = ini.ReadString(section, "Description");
  v.md5_hash = ini.ReadString(section, "Md5Hash");
  v.device_name = ini.ReadString(section, "DeviceName");
  return v;
}

}  // namespace

// --- TDeviceEntry ----------------------------------------------------------

TDeviceEntry::TDeviceEntry(TDriverPackageEntry* owner, const ScanSectionValues& values,
                           const TExtraParams& params)
    : package(owner),
      device_name(values.device_name.empty() ? params.device_description : values.device_name),
      class_guid(values.class_guid),
      date(LocaliseDate(values.date1, ShortDateFormat())),
      group(values.group),
      version(values.version1),
      class_description(values.class_description),
      is_connected(params.is_connected),
      is_system_driver(params.is_system_driver),
      class_name(params.class_name) {}

// class_image_index_ stays negative until it is computed, and every stored value is at least 0, so
// the lookup runs at most once per device.
int TDeviceEntry::ClassImageIndex() const {
  if (class_image_index_ >= 0) return class_image_index_;
  // When the platform is not attached, the lookup is treated as an invalid-class failure, so it is
  // logged and stored as 0.
  Result<int> index = platform::IsAttached() ? platform::ClassImageIndex(class_guid)
                                             : Result<int>::Fail(platform::kErrorInvalidClass);
  if (index) {
    // Negative indexes from the platform are clamped to 0.
    class_image_index_ = std::max(0, *index);
  } else {
    LogError("TDeviceEntry.GetIcon", "SetupDiGetClassImageIndex fail", class_guid, index.error());
    class_image_index_ = 0;
  }
  return class_image_index_;
}

// --- TDriverPackageEntry ---------------------------------------------------

TDriverPackageEntry::TDriverPackageEntry(const ScanSectionValues& values,
                                         const TExtraParams& params, fs::path download_folder)
    : file_name(values.file_name),
      package_name(PackageNameOf(values.file_name)),
      description(values.description),
      md5_hash(values.md5_hash),
      date(LocaliseDate(values.date2, ShortDateFormat())),
      vendor(DisplayVendor(values.vendor)),
      version(values.version2),
      state(params.state),
      present(params.present),
      fresh(params.fresh),
      download_day(params.download_day),
      download_folder_(std::move(download_folder)) {}

TDeviceEntry& TDriverPackageEntry::AddDevice(const ScanSectionValues& values,
                                             const TExtraParams& params) {
  // Each distinct non-empty group is added once and groups_text is rebuilt: groups "A" and "B"
  // give "A, B".
  if (!values.group.empty() &&
      std::find(groups.begin(), groups.end(), values.group) == groups.end()) {
    groups.push_back(values.group);
    groups_text = Join(groups, ", ");
  }
  // Devices are held by unique_ptr, so the references returned here and the pointers kept by
  // PrincipalDevice stay valid as more devices are added.
  devices.push_back(std::make_unique<TDeviceEntry>(this, values, params));
  device_names.push_back(devices.back()->device_name);
  return *devices.back();
}

// Picks a title source in this order: the only device's name, a non-blank description, or the
// words shared by all device names. If cleaning leaves nothing, it falls back to groups_text. The
// result is cached.
const std::string& TDriverPackageEntry::BareTitle() const {
  if (bare_title_) return *bare_title_;
  std::string title;
  if (device_names.size() == 1) {
    title = CleanTitle(device_names.front(), vendor);
  } else if (!Trim(description).empty()) {
    title = CleanTitle(description, vendor);
  } else {
    title = CommonWordsTitle(device_names, vendor);
  }
  if (title.empty()) title = groups_text;
  bare_title_ = std::move(title);
  return *bare_title_;
}

// With vendor "V" and bare title "Audio" this gives "V - Audio"; an empty bare title gives the
// vendor alone.
const std::string& TDriverPackageEntry::Title() const {
  if (title_) return *title_;
  const std::string& bare = BareTitle();
  if (bare.empty()) {
    title_ = vendor;
  } else if (vendor.empty()) {
    title_ = bare;  // " - title" would only show a stray dash
  } else {
    title_ = vendor + " - " + bare;
  }
  return *title_;
}

const TDeviceEntry* TDriverPackageEntry::PrincipalDevice() const {
  // principal_ is an optional holding a pointer, so a nullptr result (no majority) is cached too.
  if (principal_) return *principal_;
  // Devices by class image index, in the order the indexes first appear.
  std::vector<std::pair<int, std::vector<const TDeviceEntry*>>> by_index;
  for (const auto& device : devices) {
    const int index = device->ClassImageIndex();
    auto it = std::find_if(by_index.begin(), by_index.end(),
                           [&](const auto& group) { return group.first == index; });
    if (it == by_index.end()) {
      by_index.push_back({index, {device.get()}});
    } else {
      it->second.push_back(device.get());
    }
  }
  // A group must be larger than floor(n/3)*2. With 3 or 4 devices that needs 3 in one class. With
  // 2 devices the limit is 0, so the first device's class wins. A single device always wins.
  const size_t majority = (devices.size() / 3) * 2;
  const TDeviceEntry* principal = nullptr;
  for (const auto& group : by_index) {
    if (group.second.size() > majority) {
      // by_index keeps first-appearance order, so ties go to the class seen first, and the
      // principal is that group's first device.
      principal = group.second.front();
      break;
    }
  }
  principal_ = principal;
  return principal;
}

int TDriverPackageEntry::IconIndex() const {
  const TDeviceEntry* principal = PrincipalDevice();
  // Without a principal device, the package shows kDefaultIconIndex.
  return principal != nullptr ? principal->ClassImageIndex() : kDefaultIconIndex;
}

int TDriverPackageEntry::SortKey() const {
  if (sort_key_) return *sort_key_;
  // The key starts at the principal device's class weight, or kOtherClassWeight, and then gets
  // state and presence offsets. An audio package that is new, present and has no connected device
  // gives 2 + 50 = 52. A present installed video package gives 1 + 300 = 301.
  int key = kOtherClassWeight;
  if (const TDeviceEntry* principal = PrincipalDevice()) {
    const std::string class_name = LowerCase(principal->class_name);
    for (const auto& [name, weight] : kClassWeights) {
      if (class_name == name) key = weight;
    }
  }
  switch (state) {
    case kPackageNew:
    case kPackageDownloaded:
      if (!HasConnectedDevice()) key += 50;
      if (!present) key += 2000;
      break;
    case kPackagePending:
      key += 400;
      break;
    case kPackageInstalled:
      key += 300;
      break;
    case kPackageCheckAfterRestart:
      key += 200;
      break;
    default:
      break;
  }
  if (!present) key += 2000;
  sort_key_ = key;
  return key;
}

bool TDriverPackageEntry::HasConnectedDevice() const {
  // Computed on first call and cached in has_connected_.
  if (!has_connected_) {
    has_connected_ = std::any_of(devices.begin(), devices.end(),
                                 [](const auto& device) { return device->is_connected; });
  }
  return *has_connected_;
}

bool TDriverPackageEntry::IsFreshAndNotInstalled() const {
  // Relies on the numeric order of states: every state below kPackageInstalled counts as not
  // installed.
  return fresh && state < kPackageInstalled;
}

uint64_t TDriverPackageEntry::FileSize() const {
  if (file_size_) return *file_size_;
  std::error_code ec;
  const fs::path file = download_folder_ / U8Path(package_name);
  // A missing package name, a missing file or a failed size query all leave the size at 1, never
  // 0.
  uint64_t size = 1;
  if (!package_name.empty() && fs::is_regular_file(file, ec)) {
    const auto bytes = fs::file_size(file, ec);
    if (!ec) size = bytes;
  }
  file_size_ = size;
  return size;
}

// --- TDriversList ----------------------------------------------------------

DriverListClock CurrentDriverListClock() {
  DriverListClock clock;
  clock.now = NowDateTime();
  clock.windows_start = clock.now;
  if (platform::IsAttached()) {
    // Windows start is now minus uptime in days: a TickCount of 43,200,000 ms puts it half a day
    // back. When the platform is not attached, it stays equal to now.
    clock.windows_start = clock.now - platform::Sys().TickCount() / kMillisecondsPerDay;
  }
  return clock;
}

fs::path TDriversList::DownloadFolder() const {
  // An empty download_folder_ falls back to the download folder from Params().
  return download_folder_.empty() ? Params().download_dir : download_folder_;
}

TDriverPackageEntry* TDriversList::Find(std::string_view package_name) const {
  for (const auto& item : items_) {
    // Linear search comparing names with SameText; returns the first match or nullptr.
    if (SameText(item->package_name, package_name)) return item.get();
  }
  return nullptr;
}

void TDriversList::ScanPreFiles(const fs::path& folder, DriverListKind kind) {
  // Each scan starts from an empty list.
  Clear();
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> records;  // package name, path
  // The loop stops at the first listing error; records gathered before that are still scanned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathUtf8(it->path().filename());
    // The name must be longer than the extension, so the package name left after removing it is
    // never empty.
    if (name.size() <= kPreFileExtension.size()) continue;
    const std::string_view ext =
        std::string_view(name).substr(name.size() - kPreFileExtension.size());
    if (!SameText(ext, kPreFileExtension)) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    // The package name is the file name with kPreFileExtension cut off.
    records.emplace_back(name.substr(0, name.size() - kPreFileExtension.size()), it->path());
  }
  if (ec) {
    LogError("TDriversList.ScanPreFiles", "Cannot list folder", PathUtf8(folder),
             static_cast<uint32_t>(ec.value()));
  }
  // Directory order differs between file systems; the lists must not.
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return LowerCase(a.first) < LowerCase(b.first); });

  // One clock is fixed for the whole scan, so every record's freshness is measured against the
  // same "now". It is reset afterwards, so a direct Scan call uses clock_ or the current time.
  scan_clock_ = clock_ ? *clock_ : CurrentDriverListClock();
  for (const auto& [package_name, path] : records) {
    // Records without a status file are skipped here, although Scan itself would still list them
    // as new.
    if (!fs::exists(PackageStatusPath(folder, package_name), ec)) {
      LogError("TDriversList.ScanPreFiles", "Status file not found", package_name);
      continue;
    }
    Scan(path, package_name, kind);
  }
  scan_clock_.reset();
}

void TDriversList::Scan(const fs::path& pre_file, std::string_view package_name,
                        DriverListKind kind) {
  std::error_code ec;
  // History lists show only packages whose package file is still in the download folder.
  if (kind == DriverListKind::kHistory &&
      !fs::is_regular_file(DownloadFolder() / U8Path(package_name), ec)) {
    return;
  }

  const DriverListClock clock = scan_clock_ ? *scan_clock_
                                : clock_    ? *clock_
                                            : CurrentDriverListClock();
  const fs::path status_file = PackageStatusPath(pre_file.parent_path(), package_name);
  const PackageStatus status = ReadPackageStatus(status_file, DateOf(clock.now));
  if (status.status.empty()) {
    // The package still shows, as new: the record says what it offers, only
    // its progress is unknown.
    LogError("TDriversList.Scan", "Status file not found", PathUtf8(status_file));
  }

  IniFile pre;
  if (!pre.LoadFromFile(pre_file)) {
    LogError("TDriversList.Scan", "Pre-install record not readable", PathUtf8(pre_file));
    return;
  }
  // A missing Generated value reads as 0, which IsFresh rejects.
  const bool fresh = IsFresh(pre.ReadFloat("Settings", "Generated", 0), clock);

  int device_sections = 0;
  for (const std::string& section : pre.ReadSections()) {
    // Only sections whose name contains "-scan" describe devices. The text before it names the
    // device section, so "dev1-scan" with Winner "2" gives the winner section "dev1-drv-2".
    const size_t cut = section.find("-scan");
    if (cut == std::string::npos) continue;
    ++device_sections;
    const std::string device_section = section.substr(0, cut);
    const std::string winner_section =
        device_section + "-drv-" + pre.ReadString(device_section, "Winner");

    uint8_t state = status.state;
    // A section's IsPending flag changes only the New state, and only for that device.
    if (state == kPackageNew && pre.ReadBool(section, "IsPending", false)) state = kPackagePending;
    // Result lists keep only devices of present packages that are still new or downloaded; history
    // lists keep every section.
    if (kind == DriverListKind::kResult &&
        !(status.present && (state == kPackageNew || state == kPackageDownloaded))) {
      continue;
    }

    TExtraParams params;
    // IsConnected defaults to true when the record lacks it.
    params.is_connected = pre.ReadBool(section, "IsConnected", true);
    params.class_name = pre.ReadString(section, "ClassName");
    params.is_system_driver = pre.ReadBool(section, "IsSystemDriver", false);
    params.present = status.present;
    params.fresh = fresh;
    params.download_day = status.download_day;
    params.device_description = pre.ReadString(winner_section, "DeviceDescription");
    params.state = state;

    ScanSectionValues values = ReadScanSection(pre, section);
    if (Trim(values.file_name).empty()) {
      // A cut-off record still belongs to the package it is named after.
      LogError("TDriversList.Scan", "FName empty", PathUtf8(pre_file) + " [" + section + "]");
      values.file_name = std::string(package_name);
    }
    // Grouping goes by the package name derived from FName, so sections of different records that
    // share one package end up under a single entry.
    AddDevice(values, params);
  }
  if (device_sections == 0) {
    LogError("TDriversList.Scan", "No device sections", PathUtf8(pre_file));
  }
}

void TDriversList::AddDevice(const ScanSectionValues& values, const TExtraParams& params) {
  TDriverPackageEntry* entry = Find(PackageNameOf(values.file_name));
  if (entry == nullptr) {
    // A new package entry takes its package-level fields from the first device that names it.
    items_.push_back(std::make_unique<TDriverPackageEntry>(values, params, DownloadFolder()));
    entry = items_.back().get();
  }
  entry->AddDevice(values, params);
}

void TDriversList::Sort() {
  // Stable, so packages with equal keys keep the order they were read in
  // and the pages do not reshuffle them between refreshes.
  std::stable_sort(items_.begin(), items_.end(), [](const auto& left, const auto& right) {
    // Larger keys come first.
    return left->SortKey() > right->SortKey();
  });
}

// --- The process-wide lists ------------------------------------------------

namespace {

// built stays false until the first successful scan, which tells a list that was never scanned
// apart from one that scanned empty.
struct SharedList {
  TDriversList list;
  bool built = false;
};

TDriversList& GetSharedList(SharedList& shared, bool refresh, const fs::path& folder,
                            DriverListKind kind, std::string_view tag) {
  if (folder.empty()) {
    // Listing "" would read the working folder, which holds no records.
    LogError(tag, "Empty IniPath");
    // The list is returned unchanged, which may mean empty if it was never built.
    return shared.list;
  }
  // Without refresh, a built list is returned as is, even when folder differs from the one it was
  // scanned from.
  if (refresh || !shared.built) {
    shared.list.ScanPreFiles(folder, kind);
    shared.list.Sort();
    shared.built = true;
  }
  return shared.list;
}

}  // namespace

TDriversList& GetDriverResultList(bool refresh, const fs::path& folder) {
  // Each getter owns its own static list, so result and history lists are built and refreshed
  // independently.
  static SharedList shared;
  return GetSharedList(shared, refresh, folder, DriverListKind::kResult, "GetDriverResultList");
}

TDriversList& GetDriverHistoryList(bool refresh, const fs::path& folder) {
  static SharedList shared;
  return GetSharedList(shared, refresh, folder, DriverListKind::kHistory, "GetDriverHistoryList");
}

}  // namespace vx
