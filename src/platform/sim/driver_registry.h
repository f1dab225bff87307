// The registry side of a device's driver on the simulated machine, shared
// by the INF installs and the direct device changes: where a device and its
// class key live, driver dates as Windows writes them, the restart mark,
// and the machine-wide registry fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices.h"
#include "platform/registry.h"
#include "platform/result.h"

namespace vx::sim {

// The node status of a started device with a driver.
inline constexpr uint32_t kDefaultNodeStatus = platform::kDnDriverLoaded | platform::kDnStarted |
                                               platform::kDnNtEnumerator | platform::kDnNtDriver;

// HKLM path of the device's instance key.
std::string EnumPath(std::string_view instance_id);
uint64_t NowFileTime();
// FILETIME of midnight UTC of "m/d/yyyy" or "m-d-yyyy"; 0 when malformed.
uint64_t FileTimeOfDriverDate(std::string_view text);
// "m-d-yyyy", as Windows writes DriverDate.
std::string DriverDateText(uint64_t file_time);
// "{XXXXXXXX-...}" upper case, or empty when the text is no GUID.
std::string NormalClassGuid(std::string_view text);
// Index of id in list (case-insensitive), or -1.
int IndexOfId(const std::vector<std::string>& list, std::string_view id);

Status WriteString(platform::RegKey& key, std::string_view name, std::string_view value,
                   uint32_t type = platform::kRegSz);
Status WriteFileTime(platform::RegKey& key, std::string_view name, uint64_t ft);
// The code of the machine's registry-write fault, when it is on.
std::optional<uint32_t> RegistryFault();

// The device's driver key name ("{guid}\\NNNN"), made when it has none: in
// the class class_guid names, else the device's own class.
Result<std::string> DriverKeyOf(platform::RegKey& device, std::string_view class_guid);
// DN_NEED_RESTART and problem 14 on the device's node.
Status MarkRestart(std::string_view instance_id);

}  // namespace vx::sim
