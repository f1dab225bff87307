// The verbs of installer scripts (INSTALLER_SCRIPTS.md). Each family of
// verbs is one table in its own file; script_verbs.cpp lists the tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_msg.h"

namespace vx::sim {
class Machine;
}

namespace vx::script {

// What one running script holds: its machine and file, the windows it
// opened by name, and how it ends.
struct ScriptContext {
  sim::Machine& machine;
  std::filesystem::path script;  // host path of the script file
  std::filesystem::path folder;  // its folder: relative program names start here
  std::vector<std::string> args;  // the arguments the script was started with
  std::map<std::string, platform::WindowId> windows;
  bool stop = false;  // set by a verb that ends the script early
  int exit_code = 0;
  std::string error;  // why a verb failed, for the message on stderr
};

// A verb's words after its name; the verb answers false (and sets
// context.error) when it cannot do what the line asks, which ends the
// script with exit code 1.
using VerbFunction = bool (*)(ScriptContext& context, const std::vector<std::string>& words);
// Checks a verb's words without acting (script_args.h); null when any
// words within the counts will do.
using VerbCheck = bool (*)(const std::vector<std::string>& words, std::string& error);

struct ScriptVerb {
  std::string_view name;
  size_t min_words;
  size_t max_words;  // SIZE_MAX: any number
  std::string_view usage;
  VerbFunction run;
  VerbCheck check = nullptr;
};

// Starting processes, windows, sleeping, exiting (process_verbs.cpp).
std::span<const ScriptVerb> ProcessVerbs();

// Every verb of every table; null when the name is unknown.
const ScriptVerb* FindVerb(std::string_view name);
std::vector<const ScriptVerb*> AllVerbs();

// A program named in a script: a Windows path ("C:\...") on the machine's
// drives, otherwise a path relative to the script's folder.
std::filesystem::path ProgramPath(const ScriptContext& context, const std::string& name);

}  // namespace vx::script
