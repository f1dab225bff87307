// vantrix restore-point: asks System Restore for a restore point now, the
// console twin of the backup page's button (no once-a-day rule, no record).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/console/console_context.h"

namespace vx::console {

inline constexpr std::string_view kRestorePointHelp =
    "create a system restore point now, as the backup page's button does";

// vantrix [--machine DIR] restore-point [--json]
// kExitOk when the point was created; kExitFailure when System Restore is
// switched off by policy or refused the point.
int RestorePointCommand(ConsoleContext& context, const std::vector<std::string>& args);

}  // namespace vx::console
