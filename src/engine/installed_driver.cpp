/*
 * Finds a device by instance identifier in a device-information set and reads its installed driver
 * node: provider, manufacturer, date and version text. FindDevice walks the set on every call,
 * while DeviceIndex enumerates it once, on its first Find, into a map keyed by the lower-cased
 * identifier. The overload of GetDriverParameters that takes a set builds a throwaway index; the
 * other reuses the caller's index. Each failure of GetDriverParameters is logged and also written
 * to the scan result's [Errors] section through RecordError.
 */
#include "engine/installed_driver.h"

#include "common/date_time.h"
#include "common/logger.h"
#include "base/text.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace vx {

namespace {

// The failure as the scan result's [Errors] section records it.
void RecordError(IniFile& scan_result, std::string_view device_number, std::string_view function,
                 std::string_view instance_id, uint32_t code) {
  // Keyed by the device's number, so the line tells which device failed.
  const std::string key = (device_number.empty() ? std::string("GetDriverParameters")
                                                 : std::string(device_number)) +
                          "_" + std::to_string(platform::Sys().TickCount());
  // The value holds the failing function, the instance identifier, the system's error text and the
  // numeric code.
  std::string text = std::string(function) + " " + std::string(instance_id) + ": " +
                     SystemErrorText(code) + " " + std::to_string(code);
  // Several failures may share one tick; keep each.
  std::string unique = key;
  // If the key "5_1000" is taken, the loop tries "5_1000_2", then "5_1000_3", and so on, so no
  // earlier failure is overwritten.
  for (int n = 2; scan_result.ValueExists("Errors", unique); ++n)
    unique = key + "_" + std::to_string(n);
  scan_result.WriteString("Errors", unique, text);
}

// A damaged set could answer forever; no real machine has this many devices.
constexpr uint32_t kMaxDevices = 1u << 20;

}  // namespace

bool FindDevice(platform::DeviceInfoSet& set, std::string_view instance_id,
                platform::DeviceInfo& info, uint32_t& index) {
  const std::string wanted = LowerCase(instance_id);
  // An enumeration error other than no-more-items skips that index and goes on, so one unreadable
  // entry does not end the search.
  for (uint32_t i = 0; i < kMaxDevices; ++i) {
    auto dev = set.Enum(i);
    if (!dev) {
      if (dev.error() == kErrorNoMoreItems) break;
      LogError("FindDevice", "SetupDiEnumDeviceInfo fail",
               "InstanceID=" + std::string(instance_id) + ", Devn=" + std::to_string(i),
               dev.error());
      continue;
    }
    if (dev->instance_id.empty()) {
      LogError("FindDevice", "SetupDiGetDeviceInstanceId fail",
               "InstanceID=" + std::string(instance_id) + ", Devn=" + std::to_string(i),
               dev->instance_id_error);
      continue;
    }
    // The first device whose identifier matches ignoring case wins; the loop stops there.
    if (LowerCase(dev->instance_id) == wanted) {
      info = *dev;
      index = i;
      return true;
    }
  }
  LogError("FindDevice", "Not found", "InstanceID=" + std::string(instance_id));
  return false;
}

void DeviceIndex::Build() {
  // This is set before enumerating, so a partial enumeration is not repeated by later Finds.
  built_ = true;
  for (uint32_t i = 0; i < kMaxDevices; ++i) {
    auto dev = set_.Enum(i);
    if (!dev) {
      if (dev.error() == kErrorNoMoreItems) break;
      LogError("FindDevice", "SetupDiEnumDeviceInfo fail", "Devn=" + std::to_string(i),
               dev.error());
      continue;
    }
    if (dev->instance_id.empty()) {
      LogError("FindDevice", "SetupDiGetDeviceInstanceId fail", "Devn=" + std::to_string(i),
               dev->instance_id_error);
      continue;
    }
    std::string key = LowerCase(dev->instance_id);
    // try_emplace keeps the first device for a duplicate lower-cased identifier, which matches the
    // first-match rule of FindDevice.
    devices_.try_emplace(std::move(key), std::move(*dev), i);
  }
}

bool DeviceIndex::Find(std::string_view instance_id, platform::DeviceInfo& info,
                       uint32_t& index) {
  if (!built_) Build();
  auto it = devices_.find(LowerCase(instance_id));
  if (it == devices_.end()) {
    LogError("FindDevice", "Not found", "InstanceID=" + std::string(instance_id));
    return false;
  }
  info = it->second.first;
  index = it->second.second;
  return true;
}

bool GetDriverParameters(platform::DeviceInfoSet& set, std::string_view instance_id,
                         IniFile& scan_result, double& date, std::string& version,
                         std::string& manufacturer, std::string& provider) {
  // A fresh index per call, so this overload enumerates the whole set every time.
  DeviceIndex devices(set);
  return GetDriverParameters(devices, instance_id, scan_result, date, version, manufacturer,
                             provider);
}

bool GetDriverParameters(DeviceIndex& devices, std::string_view instance_id,
                         IniFile& scan_result, double& date, std::string& version,
                         std::string& manufacturer, std::string& provider,
                         std::string_view device_number) {
  platform::DeviceInfoSet& set = devices.set();
  const std::string params = "EnumKey=" + std::string(instance_id);
  platform::DeviceInfo info;
  uint32_t index = 0;
  // An empty identifier fails without any enumeration and is recorded with kErrorNotFound.
  if (instance_id.empty() || !devices.Find(instance_id, info, index)) {
    LogError("GetDriverParameters", "FindDevice fail", params);
    RecordError(scan_result, device_number, "FindDevice", instance_id, platform::kErrorNotFound);
    return false;
  }
  auto node = set.InstalledDriver(info);
  if (!node) {
    // No-more-items means the device has no installed driver node, so it is logged as a message
    // rather than as an error.
    if (node.error() == kErrorNoMoreItems) {
      LogMessage("GetDriverParameters", "SetupDiEnumDriverInfoW fail, " + params);
      RecordError(scan_result, device_number, "SetupDiEnumDriverInfoW", instance_id, node.error());
    } else {
      LogError("GetDriverParameters", "SetupDiBuildDriverInfoList fail", params, node.error());
      RecordError(scan_result, device_number, "SetupDiBuildDriverInfoList", instance_id, node.error());
    }
    return false;
  }
  provider = node->provider;
  manufacturer = node->manufacturer;
  // A zero file time gives date 0; any other value is converted to local time first.
  date = node->date ? DateOf(LocalDateTimeFromFileTime(node->date)) : 0;
  version = platform::DriverVersionText(node->version);
  return true;
}

}  // namespace vx
