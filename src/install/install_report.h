// The install reports and the installs that wait for a restart, as the
// engine settles them when it starts.
#pragma once

namespace vx {

// Settles the installs that were waiting for a restart of Windows.
void CheckInstallationAfterReboot();
// Sends the install reports still waiting for their upload.
void CheckUploadToInstallStat();

}  // namespace vx
