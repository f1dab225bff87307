// Stand-ins until the install report unit is built: nothing waits for a
// restart and no report waits for its upload. Weak, so the real unit wins
// wherever both are linked.
#include "install/install_report.h"

namespace vx {

__attribute__((weak)) void CheckInstallationAfterReboot() {}
__attribute__((weak)) void CheckUploadToInstallStat() {}

}  // namespace vx
