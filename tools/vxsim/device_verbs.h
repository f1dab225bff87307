// The vxsim verbs that change a machine's devices and drivers, for
// developers and for the installer scripts of sample driver packages.
#pragma once

#include <string>
#include <vector>

namespace vx::vxsim {

// Usage lines of the verbs.
extern const char* const kDeviceVerbsUsage;

// True when args[1] is one of these verbs.
bool IsDeviceVerb(const std::string& verb);

// Runs the verb (args as the program got them); the exit code.
int RunDeviceVerb(const std::vector<std::string>& args);

}  // namespace vx::vxsim
