/*
 * Implements the restore-points verb against a machine folder. With no action it lists the store's
 * restore points; state reads or sets the store's state; add creates a point dated some hours back
 * from now. Argument mistakes exit 2 with the usage text appended, and most store and machine
 * failures exit 1.
 */
#include "restore_points_verb.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/civil_date.h"
#include "platform/sim/machine.h"
#include "platform/sim/restore_point_store.h"

namespace vx {

namespace {

int Fail(const std::string& problem) {
  std::fprintf(stderr, "vxsim restore-points: %s\n%s", problem.c_str(), kRestorePointsUsage);
  return 2;
}

// Slices the CIM text at fixed positions: four year digits, then two digits each for month, day,
// hour, minute and second, giving YYYY-MM-DD HH:MM:SS.
std::string UtcText(int64_t unix_ms) {
  // The CIM text is already UTC; show it as a reader expects a date.
  const std::string cim = sim::CimDateTime(unix_ms);
  return cim.substr(0, 4) + "-" + cim.substr(4, 2) + "-" + cim.substr(6, 2) + " " +
         cim.substr(8, 2) + ":" + cim.substr(10, 2) + ":" + cim.substr(12, 2);
}

const char* StateOf(const sim::RestorePoint& p) {
  if (p.open) return "begun";
  // An open point is begun whatever its type; a closed one is cancelled only when it has the
  // cancelled-operation type.
  return p.type == platform::kCancelledOperation ? "cancelled" : "complete";
}

int List(sim::RestorePointStore& store) {
  auto points = store.List();
  if (!points) {
    std::fprintf(stderr, "vxsim: cannot read the restore points (error %u)\n", points.error());
    return 1;
  }
  for (const sim::RestorePoint& p : *points) {
    // %-9s pads the state to the width of cancelled, the longest of the three states, so the
    // descriptions line up.
    std::printf("%lld  %s UTC  type %u  %-9s  %s\n", static_cast<long long>(p.sequence),
                UtcText(p.created_ms).c_str(), p.type, StateOf(p), p.description.c_str());
  }
  return 0;
}

bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed and the value must be finite: 1.5 passes, while 1.5h, an empty
  // string, inf and nan fail.
  return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int RestorePointsVerb(const std::vector<std::string>& args) {
  if (args.size() < 3) return Fail("needs the machine folder");
  std::string error;
  auto machine = sim::Machine::Open(args[2], error);
  if (!machine) {
    std::fprintf(stderr, "vxsim: %s\n", error.c_str());
    return 1;
  }
  sim::RestorePointStore store(*machine);
  // With only the folder given, the points are listed.
  if (args.size() == 3) return List(store);
  const std::string& what = args[3];
  if (what == "state") {
    if (args.size() == 4) {
      auto state = store.State();
      if (!state) return Fail("cannot read the state");
      std::printf("%s\n", std::string(sim::RestorePointStateName(*state)).c_str());
      return 0;
    }
    sim::RestorePointState state;
    if (args.size() != 5 || !sim::ParseRestorePointState(args[4], state))
      return Fail("state takes one of normal, disabled, fails, fails-end, missing");
    // Any status other than kErrorSuccess becomes exit 1 with no message.
    return store.SetState(state) == kErrorSuccess ? 0 : 1;
  }
  if (what == "add") {
    double hours = 0, type = 0;
    if (args.size() < 5 || args.size() > 7 || !ParseNumber(args[4], hours))
      return Fail("add takes HOURS [TYPE [DESCRIPTION]]");
    // TYPE must be a whole number that fits in 32 bits, so 3 passes while 3.5 and -1 fail; without
    // TYPE it stays 0.
    if (args.size() >= 6 &&
        (!ParseNumber(args[5], type) || type < 0 || type > 0xFFFFFFFF || type != std::floor(type)))
      return Fail("TYPE is a restore point type number");
    const std::string description = args.size() == 7 ? args[6] : "Restore point";
    // HOURS is subtracted from now in milliseconds, e.g. 1.5 hours becomes 5400000 ms earlier; a
    // negative HOURS dates the point in the future.
    const int64_t created = NowMs() - static_cast<int64_t>(std::llround(hours * 3600000.0));
    auto sequence = store.Add(created, static_cast<uint32_t>(type), description);
    if (!sequence) {
      std::fprintf(stderr, "vxsim: cannot add the restore point (error %u)\n", sequence.error());
      return 1;
    }
    std::printf("%lld\n", static_cast<long long>(*sequence));
    return 0;
  }
  return Fail("unknown restore-points action " + what);
}

}  // namespace vx
