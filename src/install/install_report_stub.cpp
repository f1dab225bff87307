// Stand-ins until the install report unit is built: nothing waits for a
// restart and no report waits for its upload. Weak where the object format
// lets the real unit win when both are linked (ELF); Windows objects take
// these as they stand, so this file goes when the real unit comes.
#include "install/install_report.h"

#if defined(__ELF__)
#define VX_STAND_IN __attribute__((weak))
#else
#define VX_STAND_IN
#endif

namespace vx {

VX_STAND_IN void CheckInstallationAfterReboot() {}
VX_STAND_IN void CheckUploadToInstallStat() {}

}  // namespace vx
