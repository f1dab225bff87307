/*
 * Looks script verbs up across the tables listed in kVerbTables and turns the program names that
 * scripts use into host paths. Tables are searched in list order and each table in its own order,
 * so when two verbs share a name the first one found wins, and AllVerbs lists them in that same
 * order.
 */
#include "script_verbs.h"

#include "platform/sim/machine.h"

namespace vx::script {

namespace {

// One entry per family of verbs; a new family adds its table here.
using VerbTable = std::span<const ScriptVerb> (*)();
constexpr VerbTable kVerbTables[] = {
    ProcessVerbs,
};

}  // namespace

const ScriptVerb* FindVerb(std::string_view name) {
  for (VerbTable table : kVerbTables)
    for (const ScriptVerb& verb : table())
      if (verb.name == name) return &verb;
  return nullptr;
}

std::vector<const ScriptVerb*> AllVerbs() {
  std::vector<const ScriptVerb*> out;
  for (VerbTable table : kVerbTables)
    for (const ScriptVerb& verb : table()) out.push_back(&verb);
  return out;
}

std::filesystem::path ProgramPath(const ScriptContext& context, const std::string& name) {
  // A drive letter ("C:x", at least three characters) or a UNC prefix marks a machine path. A name
  // like "tools\\setup.exe" instead becomes folder/tools/setup.exe.
  const bool windows_path = (name.size() > 2 && name[1] == ':') || name.rfind("\\\\", 0) == 0;
  if (windows_path) return context.machine.HostPath(name);
  std::string relative = name;
  for (char& c : relative)
    if (c == '\\') c = '/';
  return context.folder / relative;
}

}  // namespace vx::script
