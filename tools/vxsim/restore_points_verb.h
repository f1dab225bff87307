// vxsim restore-points: the simulated machine's System Restore.
#pragma once

#include <string>
#include <vector>

namespace vx {

inline constexpr const char* kRestorePointsUsage =
    R"(  restore-points DIR       list the restore points: sequence, creation time (UTC),
                           type, state, description
  restore-points DIR add HOURS [TYPE [DESCRIPTION]]
                           add a completed restore point made HOURS ago (negative:
                           in the future); TYPE 0 (application install) by default
  restore-points DIR state [normal|disabled|fails|fails-end|missing]
                           show or switch System Restore: off, failing every
                           request, failing the end of a change, or without its
                           client library
)";

// args as the program got them: "vxsim", "restore-points", DIR, ...
int RestorePointsVerb(const std::vector<std::string>& args);

}  // namespace vx
