// vantrix install: installs one downloaded driver package of the last scan
// on this thread, showing the stages; vantrix update: scan, download and
// install every offered update.
#pragma once

#include <string>
#include <vector>

#include "app/console/console_context.h"

namespace vx::console {


inline constexpr const char* kInstallHelp =
    "install a downloaded driver package of the last scan (exit 0 installed, 3010 a restart is "
    "needed to finish or verify, 1 failed or cancelled, 3 no usable database or scan)";
inline constexpr const char* kUpdateHelp =
    "scan, download and install every offered update (exit codes as for install)";

int InstallCommand(ConsoleContext& context, const std::vector<std::string>& args);
int UpdateCommand(ConsoleContext& context, const std::vector<std::string>& args);

// The word of the outcome a finished install's last stage stands for.
std::string InstallOutcomeWord(int last_stage, bool result);

}  // namespace vx::console
