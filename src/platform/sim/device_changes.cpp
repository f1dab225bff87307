// Direct device changes on the simulated machine (see device_changes.h).
// Changes that wait for a restart are kept in the registry
// (HKLM\SYSTEM\VantrixSimulator\PendingDriverChanges, and Windows' own
// PendingFileRenameOperations); Reboot carries them out.
#include "platform/sim/device_changes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/text.h"
#include "platform/devices.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/sim/driver_registry.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_devices.h"

namespace vx::sim {

namespace fs = std::filesystem;
using platform::RegRoot;
using platform::RegValue;

namespace {
// Each queued change is a subkey named by a decimal number under this key. It holds the instance
// id and the DriverValues fields as strings, written by SetDriverValuesAfterReboot and replayed by
// Reboot in numeric order.
constexpr const char* kPendingKey = "SYSTEM\\VantrixSimulator\\PendingDriverChanges";
constexpr const char* kSessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
}  // namespace

// A text with at least two backslashes that names an existing Enum key is taken as the instance id
// itself and returned alone. Otherwise each enumerated device whose hardware or compatible ids
// match case-insensitively is returned, in enumeration order. An empty or blank selector yields
// nothing.
std::vector<std::string> SelectDevices(std::string_view selector, bool all) {
  std::vector<std::string> out;
  const std::string sel = Trim(selector);
  if (sel.empty()) return out;
  // The backslash count keeps a plain hardware id such as PCI\VEN_1234&DEV_5678 (one backslash)
  // out of the instance-id path, so it is matched against device ids below.
  if (std::count(sel.begin(), sel.end(), '\\') >= 2 &&
      platform::Reg().OpenKey(RegRoot::kLocalMachine, EnumPath(sel), false)) {
    out.push_back(sel);
    return out;
  }
  // Without all only present devices are scanned; with it, devices whose node has gone are
  // included too.
  platform::DeviceSetScope scope;
  scope.present_only = !all;
  auto set = platform::OpenDeviceInfoSet(scope);
  if (!set) return out;
  // Enum gives an empty result past the last index, which ends the loop.
  for (uint32_t i = 0;; ++i) {
    auto dev = (*set)->Enum(i);
    if (!dev) break;
    auto hw = platform::RegistryStrings(**set, *dev, platform::kSpdrpHardwareId)
                  .value_or(std::vector<std::string>{});
    auto compat = platform::RegistryStrings(**set, *dev, platform::kSpdrpCompatibleIds)
                      .value_or(std::vector<std::string>{});
    // A device is listed once even when the selector is in both of its lists, since the two checks
    // are joined by or.
    if (IndexOfId(hw, sel) >= 0 || IndexOfId(compat, sel) >= 0) out.push_back(dev->instance_id);
  }
  return out;
}

// Writes straight into the device's driver key under the class key, creating the key when the
// device has none; empty fields keep their old values. After a failed write the later ones are
// skipped, so the first error is returned. The registry fault's code, when set, fails the call
// before anything is written.
Status SetDriverValues(std::string_view instance_id, const DriverValues& values) {
  if (auto code = RegistryFault()) return *code;
  auto device = platform::Reg().OpenKey(RegRoot::kLocalMachine, EnumPath(instance_id), true);
  if (!device) return platform::kErrorNoSuchDevinst;
  // An empty class GUID makes DriverKeyOf fall back on the device's own ClassGUID value.
  auto driver = DriverKeyOf(**device, {});
  if (!driver) return driver.error();
  auto key = platform::Reg().CreateKey(RegRoot::kLocalMachine, std::string(kClassKey) + "\\" + *driver);
  if (!key) return key.error();
  // Writing Driver ties a newly made driver key to the device; for an existing one it rewrites the
  // same name.
  Status s = WriteString(**device, "Driver", *driver);
  auto put = [&](std::string_view name, const std::string& value) {
    if (!s && !value.empty()) s = WriteString(**key, name, value);
  };
  // A date that does not parse is refused with kErrorInvalidParameter. One that parses is kept
  // twice, as text and as a binary FILETIME.
  if (!values.date.empty()) {
    const uint64_t ft = FileTimeOfDriverDate(values.date);
    if (!ft) return kErrorInvalidParameter;
    put("DriverDate", DriverDateText(ft));
    if (!s) s = WriteFileTime(**key, "DriverDateData", ft);
  }
  put("DriverVersion", values.version);
  put("ProviderName", values.provider);
  put("InfPath", values.inf_path);
  put("InfSection", values.section);
  put("DriverDesc", values.description);
  // InstallDate on the device's own key is stamped with the current time only when every earlier
  // write succeeded.
  if (!s) s = WriteFileTime(**device, "InstallDate", NowFileTime());
  return s;
}

// Queues the values for Reboot instead of writing them. The device must exist now, but Reboot
// looks it up again.
Status SetDriverValuesAfterReboot(std::string_view instance_id, const DriverValues& values) {
  if (auto code = RegistryFault()) return *code;
  if (!platform::Reg().OpenKey(RegRoot::kLocalMachine, EnumPath(instance_id), false))
    return platform::kErrorNoSuchDevinst;
  auto root = platform::Reg().CreateKey(RegRoot::kLocalMachine, kPendingKey);
  if (!root) return root.error();
  std::set<std::string> used;
  if (auto kids = (*root)->SubKeyNames())
    for (const auto& k : *kids) used.insert(k);
  // The entry takes the lowest unused number: with 0 and 1 taken it becomes 2.
  int n = 0;
  while (used.count(std::to_string(n))) ++n;
  auto key = platform::Reg().CreateKey(RegRoot::kLocalMachine,
                                       std::string(kPendingKey) + "\\" + std::to_string(n));
  if (!key) return key.error();
  Status s = kErrorSuccess;
  // Instance is paired with a null pointer, so the loop writes the instance id in its place. The
  // other names map to DriverValues fields, empty ones included, and match the names Reboot reads
  // back.
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"Instance", nullptr}, {"Date", &values.date},
        {"Version", &values.version}, {"Provider", &values.provider}, {"InfPath", &values.inf_path},
        {"Section", &values.section}, {"Description", &values.description}}) {
    if (!s) s = WriteString(**key, name, value ? *value : std::string(instance_id));
  }
  return s;
}

// Sets the node's need-restart status bit and problem code, which Reboot clears.
Status MarkNeedRestart(std::string_view instance_id) { return MarkRestart(instance_id); }

// Uninstalling deletes the whole Enum key; unplugging deletes only its Control subkey, the node.
Status RemoveDevice(std::string_view instance_id, bool uninstall) {
  if (auto code = RegistryFault()) return *code;
  const std::string path = EnumPath(instance_id);
  if (!platform::Reg().OpenKey(RegRoot::kLocalMachine, path, false)) return platform::kErrorNoSuchDevinst;
  if (uninstall) return platform::Reg().DeleteTree(RegRoot::kLocalMachine, path);
  Status s = platform::Reg().DeleteTree(RegRoot::kLocalMachine, path + "\\Control");
  // A node that is already gone still counts as unplugged, because file-not-found becomes success.
  return s == kErrorFileNotFound ? kErrorSuccess : s;
}

// Recreates the Control subkey and gives it the default node status.
Status ReconnectDevice(std::string_view instance_id) {
  if (auto code = RegistryFault()) return *code;
  const std::string path = EnumPath(instance_id);
  if (!platform::Reg().OpenKey(RegRoot::kLocalMachine, path, false)) return platform::kErrorNoSuchDevinst;
  auto control = platform::Reg().CreateKey(RegRoot::kLocalMachine, path + "\\Control");
  if (!control) return control.error();
  // An existing DevNodeStatus is left as it is, restart mark included.
  if ((*control)->QueryValue("DevNodeStatus")) return kErrorSuccess;
  return (*control)->SetValue("DevNodeStatus",
                              RegValue{platform::kRegDword, platform::EncodeRegDword(kDefaultNodeStatus)});
}

// Work runs in a fixed order: file renames and deletes, then queued driver values, then clearing
// restart marks, then the boot time. Each item carried out counts as one action, and the boot time
// counts one too, so a machine with nothing pending returns 1. File operations report no error to
// the caller.
Result<int> Reboot(Machine& machine) {
  int actions = 0;
  platform::Registry& reg = machine.Reg();
  // Windows' own list: pairs of source and target, an empty target deletes.
  auto renames = platform::ReadRegMultiString(reg, RegRoot::kLocalMachine, kSessionManagerKey,
                                              "PendingFileRenameOperations");
  if (renames) {
    const auto& items = *renames;
    // Entries are read in pairs; with an odd count, the last source gets an empty target and is
    // deleted.
    for (size_t i = 0; i < items.size(); i += 2) {
      auto strip = [](std::string p) {
        if (p.rfind("\\??\\", 0) == 0) p = p.substr(4);
        if (!p.empty() && p.front() == '!') p = p.substr(1);  // "!" asks to replace
        return p;
      };
      const std::string from = strip(items[i]);
      const std::string to = i + 1 < items.size() ? strip(items[i + 1]) : "";
      // A pair with an empty source is skipped and not counted.
      if (from.empty()) continue;
      std::error_code ec;
      if (to.empty())
        fs::remove_all(machine.HostPath(from), ec);
      else
        fs::rename(machine.HostPath(from), machine.HostPath(to), ec);
      ++actions;
    }
    // The list is removed once read, so a second Reboot does nothing with it.
    platform::DeleteRegValue(reg, RegRoot::kLocalMachine, kSessionManagerKey,
                             "PendingFileRenameOperations");
  }
  // Pending driver changes, in the order they were asked for.
  if (auto root = reg.OpenKey(RegRoot::kLocalMachine, kPendingKey, false)) {
    // Names become numbers before sorting, so 10 comes after 2, which a text sort would not give;
    // a name that is not a number becomes 0.
    std::vector<int> numbers;
    if (auto kids = (*root)->SubKeyNames())
      for (const auto& k : *kids) numbers.push_back(std::atoi(k.c_str()));
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
      const std::string path = std::string(kPendingKey) + "\\" + std::to_string(n);
      auto get = [&](const char* name) {
        return platform::ReadRegString(reg, RegRoot::kLocalMachine, path, name).value_or("");
      };
      DriverValues v{get("Date"), get("Version"), get("Provider"), get("InfPath"), get("Section"),
                     get("Description")};
      // A device uninstalled meanwhile has nothing left to change.
      if (SetDriverValues(get("Instance"), v) == kErrorSuccess) ++actions;
    }
    // The queue is dropped as a whole after the pass, including entries whose device was gone.
    reg.DeleteTree(RegRoot::kLocalMachine, kPendingKey);
  }
  // Restart needs are met.
  {
    // Scans every device the default device set yields. Where the need-restart problem code or
    // status bit is set, both are cleared and the device counts one action.
    auto set = platform::OpenDeviceInfoSet();
    if (set) {
      for (uint32_t i = 0;; ++i) {
        auto dev = (*set)->Enum(i);
        if (!dev) break;
        const std::string control = EnumPath(dev->instance_id) + "\\Control";
        auto key = reg.OpenKey(RegRoot::kLocalMachine, control, true);
        // A device without a Control key, such as an unplugged one, has no node to clear.
        if (!key) continue;
        const uint32_t problem = platform::ReadRegDword(**key, "ProblemCode").value_or(0);
        // A missing DevNodeStatus reads as the default started status, and the write below stores
        // that default explicitly.
        const uint32_t status = platform::ReadRegDword(**key, "DevNodeStatus").value_or(kDefaultNodeStatus);
        if (problem != platform::kProbNeedRestart && !(status & platform::kDnNeedRestart)) continue;
        if (problem == platform::kProbNeedRestart)
          (*key)->SetValue("ProblemCode", RegValue{platform::kRegDword, platform::EncodeRegDword(0)});
        (*key)->SetValue("DevNodeStatus",
                         RegValue{platform::kRegDword,
                                  platform::EncodeRegDword(status & ~platform::kDnNeedRestart)});
        ++actions;
      }
    }
  }
  std::string error;
  // Failing to write the new boot time into the machine folder becomes kErrorWriteFault and
  // discards the count.
  if (!WriteBootTime(machine.dir(), error)) return Result<int>::Fail(kErrorWriteFault);
  ++actions;
  return actions;
}

}  // namespace vx::sim
