// Runs an installer script of the simulated machine in this process, which
// then stands for the script's program ("setup.exe") on the machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vx::sim {
class Machine;
}

namespace vx::script {

// Runs the script's lines in order; the result is the process's exit code
// (the "exit" verb's, 0 at the end of the file, 1 for a line that fails).
int RunScriptFile(sim::Machine& machine, const std::filesystem::path& script,
                  const std::vector<std::string>& args);

// The machine's msiexec.exe: "/i PACKAGE" runs the package, itself an
// installer script. 1619 (the package cannot be opened) or 1639 (bad
// command line) as Windows Installer answers them (a host process keeps
// only the low 8 bits of an exit code).
int RunMsiexec(sim::Machine& machine, const std::vector<std::string>& args);

// Splits a script line into words: blanks separate, double quotes group;
// an empty result for blank lines and comments ("#", ";").
std::vector<std::string> ScriptWords(const std::string& line);

}  // namespace vx::script
