/*
 * Reads device properties through a device info set and the registry, and turns each into a
 * trimmed string, a number or a local date. Expected absences (not found, invalid data, and for
 * the date reader also not supported) quietly give an empty string or zero. Other failures are
 * logged; the string readers then return "ERROR: " text. The class-key and pseudo-enum helpers
 * build local-machine registry paths from a driver key or an instance id, and one writer creates
 * the pseudo-enum key and stores a string in it. Friendly class names are cached per upper-cased
 * GUID behind g_class_mu until ClearClassNameCache empties the cache.
 */
#include "engine/core_devices_helpers.h"

#include <atomic>
#include <map>
#include <mutex>

#include "common/date_time.h"
#include "common/logger.h"
#include "common/params.h"
#include "base/text.h"
#include "platform/platform.h"
#include "platform/registry.h"

namespace vx {

namespace {

using platform::DeviceValue;
using platform::RegRoot;

std::mutex g_class_mu;
// Guarded by g_class_mu. The "Unknown" fallback is cached too, so a failed lookup is not repeated.
std::map<std::string, std::string> g_class_names;  // upper-case GUID -> description

std::string ClassKeyPath(std::string_view driver_key) {
  return std::string(kClassKeyRoot) + std::string(driver_key);
}

std::string PseudoEnumPath(std::string_view instance_id) {
  return std::string(kPseudoEnumRoot) + std::string(instance_id);
}

// FILETIME from the 8 raw bytes Windows stores (little-endian).
uint64_t FileTimeFromBytes(std::string_view raw) {
  uint64_t v = 0;
  // Reads bytes from index 7 down to 0, so raw[0] ends up lowest: bytes 01 00 00 00 00 00 00 00
  // give 1. It reads eight bytes without checking, so callers must pass at least eight.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(raw[i]);
  return v;
}

}  // namespace

int DeviceWindowsCode() { return WindowsVersionCode(platform::Sys().Version()); }

std::string ErrorWithCode(uint32_t code) {
  return SystemErrorText(code) + " " + std::to_string(code);
}

std::string ReadDeviceStringProperty(platform::DeviceInfoSet& set, const platform::DeviceInfo& dev,
                                     const platform::DevPropKey& key) {
  if (DeviceWindowsCode() <= 5) return {};
  auto v = set.Property(dev, key);
  if (!v) {
    // These two errors mean the device has no usable value for this key, so the result is empty
    // and nothing is logged.
    if (v.error() == platform::kErrorNotFound || v.error() == kErrorInvalidData) return {};
    if (v.error() == kErrorNotSupported) {
      // Missing export: say it once, every device would repeat it.
      static std::atomic<bool> told{false};
      // exchange returns the previous value, so exactly one caller across all threads logs.
      if (!told.exchange(true))
        LogError("ReadDeviceStringProperty", "SetupDiGetDeviceProperty not exists");
      return {};
    }
    LogError("ReadDeviceStringProperty", "SetupDiGetDeviceProperty fail",
             std::string(key.fmtid) + " " + std::to_string(key.pid), v.error());
    // Other failures reach the caller as text such as "ERROR: <message> <code>" instead of an
    // empty string.
    return "ERROR: " + ErrorWithCode(v.error());
  }
  switch (v->kind) {
    case DeviceValue::Kind::kString:
    case DeviceValue::Kind::kGuid:
      return Trim(v->text);
    case DeviceValue::Kind::kStrings:
      // A string buffer receives a list's first item.
      return v->strings.empty() ? std::string() : Trim(v->strings.front());
    case DeviceValue::Kind::kNumber:
    case DeviceValue::Kind::kBool:
      // Numbers and bools both print their number field in decimal, so 42 gives "42".
      return std::to_string(v->number);
    default:
      return {};
  }
}

double ReadDeviceDateProperty(platform::DeviceInfoSet& set, const platform::DeviceInfo& dev,
                              const platform::DevPropKey& key) {
  if (DeviceWindowsCode() <= 5) return 0;
  auto v = set.Property(dev, key);
  if (!v) {
    const uint32_t e = v.error();
    // Every failure returns 0; only errors outside the three expected ones are logged.
    if (e != platform::kErrorNotFound && e != kErrorInvalidData && e != kErrorNotSupported)
      LogError("ReadDeviceDateProperty", "SetupDiGetDeviceProperty fail",
               std::string(key.fmtid) + " " + std::to_string(key.pid), e);
    return 0;
  }
  // A zero FILETIME counts as no date, so it gives 0 instead of being converted.
  if (v->kind != DeviceValue::Kind::kFileTime || v->number == 0) return 0;
  return LocalDateTimeFromFileTime(v->number);
}

std::string ReadRegistryStringProperty(platform::DeviceInfoSet& set,
                                       const platform::DeviceInfo& dev, uint32_t spdrp) {
  auto v = platform::RegistryString(set, dev, spdrp);
  if (v) return Trim(*v);
  if (v.error() == kErrorInvalidData) return {};
  LogError("ReadRegistryStringProperty", "SetupDiGetDeviceRegistryProperty fail",
           "PropertyIndex=" + std::to_string(spdrp), v.error());
  // Unlike the device-property reader, this error text carries no numeric code.
  return "ERROR: " + SystemErrorText(v.error());
}

uint32_t ReadRegistryDwordProperty(platform::DeviceInfoSet& set, const platform::DeviceInfo& dev,
                                   uint32_t spdrp) {
  auto v = platform::RegistryDword(set, dev, spdrp);
  if (v) return *v;
  // Most devices lack some numeric properties; only real failures are news.
  if (v.error() != kErrorInvalidData)
    LogError("ReadRegistryDwordProperty", "SetupDiGetDeviceRegistryProperty fail",
             "PropertyIndex=" + std::to_string(spdrp), v.error());
  // An absent value and a failed read both give 0, so callers cannot tell either from a stored 0.
  return 0;
}

std::string ReadClassKeyString(std::string_view driver_key, std::string_view value_name) {
  if (driver_key.empty()) return {};
  auto key = platform::Reg().OpenKey(RegRoot::kLocalMachine, ClassKeyPath(driver_key), false);
  if (!key) return {};
  auto v = (*key)->QueryValue(value_name);
  // A missing value or any type other than REG_SZ gives an empty string.
  if (!v || v->type != platform::kRegSz) return {};
  return platform::DecodeRegString(v->data);
}

double ReadClassKeyDate(std::string_view driver_key, std::string_view value_name) {
  if (driver_key.empty()) return 0;
  auto raw = platform::ReadRegBinary(platform::Reg(), RegRoot::kLocalMachine,
                                     ClassKeyPath(driver_key), value_name);
  // Anything other than exactly 8 bytes gives 0; this check also covers the fixed-width read in
  // FileTimeFromBytes.
  if (!raw || raw->size() != 8) return 0;
  const uint64_t ft = FileTimeFromBytes(*raw);
  return ft == 0 ? 0 : LocalDateTimeFromFileTime(ft);
}

std::string ReadPseudoEnumString(std::string_view instance_id, std::string_view value_name) {
  if (instance_id.empty()) return {};
  auto v = platform::ReadRegString(platform::Reg(), RegRoot::kLocalMachine,
                                   PseudoEnumPath(instance_id), value_name);
  return v ? *v : std::string();
}

DeviceStoreValues ReadDeviceStoreValues(std::string_view instance_id) {
  DeviceStoreValues out;
  if (instance_id.empty()) return out;
  // Most devices never had an install, so most keys are missing: one
  // opening answers all three then.
  auto key = platform::Reg().OpenKey(RegRoot::kLocalMachine, PseudoEnumPath(instance_id), false);
  // If the key is missing, all three fields stay empty.
  if (!key) return out;
  // Reads from the key opened once above; a missing value gives an empty string.
  auto read = [&](std::string_view name) {
    auto v = platform::ReadRegString(**key, name);
    return v ? *v : std::string();
  };
  out.base_date = read(kInstalledBaseDateValue);
  out.status = read(kInstalledStatusValue);
  out.version = read(kInstalledVersionValue);
  return out;
}

bool WritePseudoEnumRegistryStringProperty(std::string_view instance_id,
                                           std::string_view value_name, std::string_view text) {
  if (instance_id.empty()) return false;
  // CreateKey is used rather than OpenKey, so writing works even when the pseudo-enum key does not
  // exist yet.
  auto key = platform::Reg().CreateKey(RegRoot::kLocalMachine, PseudoEnumPath(instance_id));
  if (!key) {
    LogError("WritePseudoEnumRegistryStringProperty", "OpenKey fail",
             "DriverKey=" + std::string(instance_id), key.error());
    return false;
  }
  Status st = (*key)->SetValue(value_name, {platform::kRegSz, platform::EncodeRegString(text)});
  // Any nonzero Status counts as failure and is logged with the value name.
  if (st != 0) {
    LogError("WritePseudoEnumRegistryStringProperty", "SetValue fail",
             "DriverKey=" + std::string(instance_id) + " " + std::string(value_name), st);
    return false;
  }
  return true;
}

std::string GetFriendlyClassName(std::string_view class_guid) {
  // The key is upper-cased so GUIDs that differ only in letter case share one entry; the platform
  // lookup still gets the original text.
  const std::string id = UpperCase(class_guid);
  {
    // The lock is held only for the lookup, so the class query below runs unlocked. Two threads
    // may both query the same GUID; emplace then keeps the first result.
    std::lock_guard lock(g_class_mu);
    auto it = g_class_names.find(id);
    if (it != g_class_names.end()) return it->second;
  }
  std::string desc = "Unknown";
  auto d = platform::ClassDescription(class_guid);
  if (d) {
    desc = *d;
  } else if (d.error() != platform::kErrorInvalidClass) {
    LogError("GetFriendlyClassName", "SetupDiGetClassDescription fail",
             "GUID=" + std::string(class_guid), d.error());
  }
  std::lock_guard lock(g_class_mu);
  g_class_names.emplace(id, desc);
  return desc;
}

void ClearClassNameCache() {
  std::lock_guard lock(g_class_mu);
  g_class_names.clear();
}

}  // namespace vx
