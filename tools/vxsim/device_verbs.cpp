/*
 * Implements the vxsim verbs that change a simulated machine's devices and drivers, dispatched by
 * RunDeviceVerb on args[1] with args[2] as the machine folder. Most verbs attach the process to
 * the machine through the Attached guard, which detaches when the verb returns, then call the sim
 * layer and print one line per device or an error. The fault verb opens the machine directly
 * instead. Errors go to stderr and give exit code 1. IsDeviceVerb has to list exactly the verbs
 * RunDeviceVerb handles, since any other verb that reached RunDeviceVerb would fall through to the
 * reboot branch.
 */
#include "vxsim/device_verbs.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/platform.h"
#include "platform/sim/driver_store.h"
#include "platform/sim/machine.h"

namespace vx::vxsim {

// Printed as part of the program's usage text; the verb names here match the list in IsDeviceVerb.
const char* const kDeviceVerbsUsage = R"(  install-inf DIR HWID INF  install the INF's driver on every present device with the
                           hardware id (INF: a host path, or a Windows path on the machine)
  stage-inf DIR INF        stage the INF and install it on every device it matches
  inf-section DIR INF [SECTION]
                           run an INF section (default DefaultInstall): CopyFiles, AddReg
  set-driver DIR DEVICE [--date M/D/YYYY] [--version V] [--provider P] [--inf NAME]
             [--section S] [--desc TEXT] [--after-reboot]
                           write driver values into the class key of DEVICE (an instance
                           id, or every present device with that hardware id); with
                           --after-reboot they wait for the next reboot
  need-restart DIR DEVICE  the device needs a restart (DN_NEED_RESTART, problem 14)
  remove-device DIR DEVICE [--uninstall]
                           unplug the device (it stays as a phantom), or uninstall it
  reconnect-device DIR DEVICE
                           plug an unplugged device in again
  reboot DIR               restart: delete/move-at-restart requests, pending driver
                           changes, restart needs met, a new boot time
  fault DIR NAME on|off [CODE]
                           switch a fault for every process of the machine: inf-rejected,
                           registry-write, disk-full, needs-restart
)";

namespace {

// Prints the message with a vxsim prefix on stderr and returns 1, so callers can return it
// directly as the exit code.
int Fail(const std::string& text) {
  std::fprintf(stderr, "vxsim: %s\n", text.c_str());
  return 1;
}

// Formats a status as eight uppercase hex digits, e.g. 5 becomes 0x00000005; the buffer holds
// those ten characters plus the terminator.
std::string Hex(uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", code);
  return buf;
}

// Scope guard for the attached machine: it reports the attach error itself, so callers just return
// 1 when ok is false, and it detaches only when the attach succeeded.
struct Attached {
  explicit Attached(const std::string& dir) {
    std::string error;
    ok = platform::Attach(dir, error);
    if (!ok) Fail(error);
  }
  ~Attached() {
    if (ok) platform::Detach();
  }
  bool ok = false;
};

// Resolves a DEVICE argument to ids; SelectDevices runs a second time with its flag set only when
// the first pass finds nothing, and an empty result means no match either way.
std::vector<std::string> Devices(const std::string& selector) {
  auto ids = sim::SelectDevices(selector, false);
  if (ids.empty()) ids = sim::SelectDevices(selector, true);
  return ids;
}

// Shared result printer for the three INF verbs: a failed Result becomes exit 1 with the hex
// error, otherwise one line per device the INF went onto, plus a line when the install asks for a
// restart.
int Report(const Result<sim::InstallResult>& r, const char* what) {
  if (!r) return Fail(std::string(what) + " failed with error " + Hex(r.error()));
  for (const auto& d : r->devices) std::printf("installed %s on %s\n", r->oem_inf.c_str(), d.c_str());
  if (r->reboot_required) std::printf("restart required\n");
  return 0;
}

int SetDriver(const std::vector<std::string>& args) {
  // args holds the program name, the verb, DIR and DEVICE before any option, so options start at
  // index 4.
  if (args.size() < 4) return Fail("set-driver needs DIR and DEVICE");
  sim::DriverValues v;
  bool after_reboot = false;
  const std::map<std::string, std::string*> options = {
      {"--date", &v.date},       {"--version", &v.version}, {"--provider", &v.provider},
      {"--inf", &v.inf_path},    {"--section", &v.section}, {"--desc", &v.description}};
  // Options are parsed before attaching, so a bad option fails without touching the machine; a
  // repeated option keeps its last value, and --after-reboot takes no value.
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--after-reboot") {
      after_reboot = true;
      continue;
    }
    auto it = options.find(args[i]);
    // An unknown option, or a valued option given as the last word, is rejected; otherwise i steps
    // past the value it consumes.
    if (it == options.end() || i + 1 >= args.size()) return Fail("set-driver: bad option " + args[i]);
    *it->second = args[++i];
  }
  Attached machine(args[2]);
  if (!machine.ok) return 1;
  const auto ids = Devices(args[3]);
  if (ids.empty()) return Fail("no device " + args[3]);
  // Stops at the first device that fails, and devices already changed keep their new values; a
  // nonzero Status counts as failure.
  for (const auto& id : ids) {
    const Status s = after_reboot ? sim::SetDriverValuesAfterReboot(id, v) : sim::SetDriverValues(id, v);
    if (s) return Fail("set-driver " + id + " failed with error " + Hex(s));
    std::printf("%s %s\n", after_reboot ? "pending" : "changed", id.c_str());
  }
  return 0;
}

int DeviceChange(const std::vector<std::string>& args) {
  const std::string& verb = args[1];
  if (args.size() < 4) return Fail(verb + " needs DIR and DEVICE");
  // --uninstall is recognised only as the fifth word and only matters to remove-device; further
  // words are ignored.
  const bool uninstall = args.size() > 4 && args[4] == "--uninstall";
  Attached machine(args[2]);
  if (!machine.ok) return 1;
  const auto ids = Devices(args[3]);
  if (ids.empty()) return Fail("no device " + args[3]);
  for (const auto& id : ids) {
    // Anything other than need-restart or remove-device is taken as reconnect-device, which holds
    // because RunDeviceVerb sends only those three verbs here.
    Status s = verb == "need-restart"   ? sim::MarkNeedRestart(id)
               : verb == "remove-device" ? sim::RemoveDevice(id, uninstall)
                                         : sim::ReconnectDevice(id);
    if (s) return Fail(verb + " " + id + " failed with error " + Hex(s));
    std::printf("%s %s\n", verb.c_str(), id.c_str());
  }
  return 0;
}

int FaultVerb(const std::vector<std::string>& args) {
  if (args.size() < 5 || (args[4] != "on" && args[4] != "off"))
    return Fail("fault needs DIR NAME on|off [CODE]");
  auto fault = sim::FaultFromName(args[3]);
  if (!fault) return Fail("unknown fault " + args[3]);
  std::string error;
  auto m = sim::Machine::Open(args[2], error);
  if (!m) return Fail(error);
  // strtoul with base 0 reads a 0x prefix as hex and a leading 0 as octal, so 0x70 and 112 give
  // the same code; text it cannot parse gives 0, as does a missing CODE.
  const uint32_t code = args.size() > 5 ? uint32_t(std::strtoul(args[5].c_str(), nullptr, 0)) : 0;
  if (!sim::SetFault(*m, *fault, args[4] == "on", code, error)) return Fail(error);
  return 0;
}

}  // namespace

// Linear scan of the nine verb names; callers use it to decide whether RunDeviceVerb gets the
// arguments.
bool IsDeviceVerb(const std::string& verb) {
  static const char* const kVerbs[] = {"install-inf",   "stage-inf",     "inf-section",
                                       "set-driver",    "need-restart",  "remove-device",
                                       "reconnect-device", "reboot",     "fault"};
  for (const char* v : kVerbs)
    if (verb == v) return true;
  return false;
}

int RunDeviceVerb(const std::vector<std::string>& args) {
  const std::string& verb = args[1];
  // args[1] is read before this check, so args needs at least the program name and the verb.
  if (args.size() < 3) return Fail(verb + " needs a machine folder");
  if (verb == "set-driver") return SetDriver(args);
  if (verb == "need-restart" || verb == "remove-device" || verb == "reconnect-device")
    return DeviceChange(args);
  if (verb == "fault") return FaultVerb(args);
  // From here only install-inf, stage-inf, inf-section and reboot remain, and all of them work on
  // the attached machine.
  Attached machine(args[2]);
  if (!machine.ok) return 1;
  if (verb == "install-inf") {
    if (args.size() != 5) return Fail("install-inf needs DIR HWID INF");
    return Report(sim::InstallInfForHardwareId(args[3], args[4]), "install-inf");
  }
  if (verb == "stage-inf") {
    if (args.size() != 4) return Fail("stage-inf needs DIR INF");
    return Report(sim::StageAndInstallInf(args[3]), "stage-inf");
  }
  if (verb == "inf-section") {
    // With no SECTION the DefaultInstall section runs.
    if (args.size() != 4 && args.size() != 5) return Fail("inf-section needs DIR INF [SECTION]");
    return Report(sim::RunInfSection(args[3], args.size() == 5 ? args[4] : "DefaultInstall"),
                  "inf-section");
  }
  // reboot
  auto* m = sim::CurrentMachine();
  // Reboot works on the machine the guard attached, which is found through CurrentMachine.
  if (!m) return Fail("no machine attached");
  auto n = sim::Reboot(*m);
  if (!n) return Fail("reboot failed with error " + Hex(n.error()));
  // The number printed is the action count that Reboot returns.
  std::printf("rebooted (%d actions)\n", *n);
  return 0;
}

}  // namespace vx::vxsim
