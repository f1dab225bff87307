// Every program of the product defines ProgramMain; the backend's entry
// point calls it with the command line as UTF-8 (wmain on Windows, so no
// argument is lost to the ANSI code page).
#pragma once

#include <string>
#include <vector>

namespace vx {
int ProgramMain(const std::vector<std::string>& args);

// The command line as one text, as Windows hands it to a process (the
// program's own name first, quoted or not). Programs that parse it by
// their own rules, like Tolmark64, read this instead of the split args.
std::string ProgramCommandLine();

// On the simulated machine a starter passes the Windows command line in
// this variable; the entry reads and removes it, so children of the
// program do not inherit it.
inline constexpr const char* kSimCommandLineVariable = "VX_WINDOWS_COMMAND_LINE";
}
