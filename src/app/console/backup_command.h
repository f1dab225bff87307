// vantrix backup: the driver backups of the backup tab without its pages —
// create, list, restore and delete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/console/console_context.h"

namespace vx::console {

inline constexpr std::string_view kBackupHelp =
    "save, list, restore or delete the installed drivers of chosen devices";
inline constexpr std::string_view kBackupUsage =
    "create NAME [--zip] [--device ID]... [--all] [--yes] | list | "
    "restore NAME [--driver D]... [--yes] | delete NAME [--driver D]... [--yes]  [--json]";

// A restore that wrote a driver back asks for a restart (kExitRestartNeeded).

int BackupCommand(ConsoleContext& context, const std::vector<std::string>& args);

}  // namespace vx::console
