// Device and driver changes on the simulated machine made directly, as an
// installer script or a developer asks for them through vxsim, and the
// restart that carries out what waits for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vx::sim {

class Machine;

// Driver values written straight into a device's class key (empty ones are
// left as they are).
struct DriverValues {
  std::string date;      // "m/d/yyyy" or "m-d-yyyy"
  std::string version;   // "a.b.c.d"
  std::string provider;
  std::string inf_path;  // "oem5.inf"
  std::string section;
  std::string description;
};

// Instance ids a selector names: the device with that instance id, else
// every device (present or not when all) with that hardware or compatible id.
std::vector<std::string> SelectDevices(std::string_view selector, bool all = false);

Status SetDriverValues(std::string_view instance_id, const DriverValues& values);
// Kept until the next Reboot.
Status SetDriverValuesAfterReboot(std::string_view instance_id, const DriverValues& values);
// DN_NEED_RESTART and problem 14 on the node, until the next Reboot.
Status MarkNeedRestart(std::string_view instance_id);
// Unplugged: the node goes (the device is then a phantom); uninstalled:
// the device's Enum key goes too.
Status RemoveDevice(std::string_view instance_id, bool uninstall);
Status ReconnectDevice(std::string_view instance_id);

// Performs the delete- and move-at-restart requests, applies the pending
// driver changes, clears restart needs and moves the boot time to now.
// The number of actions taken.
Result<int> Reboot(Machine& machine);

}  // namespace vx::sim
