// Driver installation on the simulated machine: the INF work behind the
// newdev and advpack calls, and the device changes an installer script or a
// developer asks for through vxsim.
//
// An INF install chooses the model that matches a device (the models
// section of the machine's decoration, the best rank among the device's
// hardware and compatible ids), copies the files of the install section
// (CopyFiles, DestinationDirs, SourceDisksNames/SourceDisksFiles, and the
// sections Include/Needs name) from the package folder onto drive C, places
// the INF as C:\Windows\INF\oemN.inf (the same INF again keeps its oemN),
// and writes the driver's class key and the device's install date.
//
// Machine-wide switches (files in the machine folder's "faults" folder, so
// every process of the machine sees them) make installs fail the way
// Windows can: the INF rejected, registry writes failing, the disk full, or
// a restart needed to finish.
//
// Direct device changes and the restart are in device_changes.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/sim/device_changes.h"
#include "platform/sim/inf_file.h"

namespace vx::sim {

class Machine;

// --- Fault switches ---------------------------------------------------------

enum class Fault { kInfRejected, kRegistryWrite, kDiskFull, kNeedsRestart };

// "inf-rejected", "registry-write", "disk-full", "needs-restart".
std::optional<Fault> FaultFromName(std::string_view name);
const char* FaultName(Fault fault);

// Switches a fault on (code: the error it answers; 0 for its usual one) or
// off, for every process of the machine.
bool SetFault(const Machine& machine, Fault fault, bool on, uint32_t code, std::string& error);
// The code of a switched-on fault, nothing when it is off.
std::optional<uint32_t> FaultCode(const Machine& machine, Fault fault);

// --- Bitness of this process -----------------------------------------------

// The simulated process is a 64-bit program unless it says otherwise (or the
// environment variable VANTRIX_PROCESS_BITS is "32"); the programs that
// stand for 32-bit Windows programs declare it at start.
void SetProcessIs32Bit(bool is32);
bool ProcessIs32Bit();

// --- INF installs -----------------------------------------------------------

// One device as an install looks at it.
struct DeviceIds {
  std::string instance_id;
  std::vector<std::string> hardware_ids;
  std::vector<std::string> compatible_ids;
};

// The model of an INF chosen for a device.
struct ModelChoice {
  std::string manufacturer;     // the [Manufacturer] name
  std::string description;      // the model's device description
  std::string section;          // the install section as the models line names it
  std::string actual_section;   // the decorated section installed
  std::string matching_id;      // the INF id that matched
  uint32_t rank = 0;            // 0x0000.. best; see ChooseModel
};

// The best model for the device, or nothing. Rank: 0x0000 + n for the
// device's n-th hardware id matching a model's hardware id, 0x1000 + n for
// it matching a model's compatible id, 0x2000 + n / 0x3000 + n for the
// device's compatible ids; the first model of the lowest rank wins.
std::optional<ModelChoice> ChooseModel(const InfText& inf, const DeviceIds& device, bool is64,
                                       uint32_t os_major, uint32_t os_minor);

// One file an install section copies.
struct CopyItem {
  std::filesystem::path source;  // host path in the package folder
  std::string target;            // Windows path on the machine
  bool optional = false;         // from an included INF: may be absent
};

// The files the section (and the sections its Needs lines name, in its own
// INF or those of its Include lines) copies. Fails with kErrorBadPathname
// when a name would leave its folder.
Result<std::vector<CopyItem>> PlanCopies(const InfText& inf, const std::filesystem::path& inf_file,
                                         std::string_view section);

// Reads and parses an INF given as a Windows path or a host path.
Result<InfText> ReadInf(std::string_view path, std::filesystem::path* host_file = nullptr);

// What an install did.
struct InstallResult {
  std::vector<std::string> devices;  // instance ids that took the driver
  std::string oem_inf;               // "oemN.inf"
  bool reboot_required = false;
};

// UpdateDriverForPlugAndPlayDevices' work: every present device with the
// id. Codes as that call reports them.
Result<InstallResult> InstallInfForHardwareId(std::string_view hardware_id,
                                              std::string_view inf_path);
// DiInstallDriver's work: staged, then installed on every present device
// it matches (none is no failure).
Result<InstallResult> StageAndInstallInf(std::string_view inf_path);
// The DefaultInstall-type section of an INF (CopyFiles, AddReg, DelFiles).
// kErrorLineNotFound when the INF has no such section.
Result<InstallResult> RunInfSection(std::string_view inf_path, std::string_view section);

}  // namespace vx::sim
