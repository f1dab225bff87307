/*
 * Builds the Windows-style command line that ProgramCommandLine returns, then passes argv to
 * ProgramMain. A line handed over through the environment variable is taken as is and removed, so
 * processes started later do not see it; otherwise the line is joined from argv.
 */
#include <cstdlib>

#include "platform/program_entry.h"

namespace {
std::string g_command_line;
}

std::string vx::ProgramCommandLine() { return g_command_line; }

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (const char* line = std::getenv(vx::kSimCommandLineVariable)) {
    g_command_line = line;
    unsetenv(vx::kSimCommandLineVariable);
  } else {
    // Started from a host shell: quote what needs it, as Windows would.
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) g_command_line += ' ';
      // An empty argument gets quotes too, so it still counts as one argument.
      bool quote = args[i].empty() || args[i].find_first_of(" \t") != std::string::npos;
      if (quote) g_command_line += '"';
      g_command_line += args[i];
      if (quote) g_command_line += '"';
    }
  }
  return vx::ProgramMain(args);
}
