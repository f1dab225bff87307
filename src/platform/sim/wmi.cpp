// WMI on the simulated machine: "SELECT * FROM Class" over the classes the
// machine can answer from its own data. Failures read as the real client's
// do: the step that failed and the WMI error code.
#include "platform/wmi.h"

#include <array>

#include "base/text.h"
#include "platform/sim/machine.h"
#include "platform/sim/restore_point_store.h"

namespace vx::platform {

namespace {

// WMI's own error codes, as the real client reports them.
constexpr const char* kInvalidNamespace = "0x8004100E";
constexpr const char* kInvalidClass = "0x80041010";
constexpr const char* kInvalidQuery = "0x80041017";
constexpr const char* kServerUnavailable = "0x800706BA";

struct WmiClass {
  std::string_view wmi_namespace;
  std::string_view name;
  WmiTable (*rows)(sim::Machine& machine);
};

constexpr std::array<WmiClass, 1> kClasses{{
    {"root\\default", "SystemRestore",
     [](sim::Machine& m) { return sim::RestorePointStore(m).SystemRestoreRows(); }},
}};

WmiTable Failure(std::string text) {
  WmiTable t;
  t.error = std::move(text);
  return t;
}

bool IsLocal(std::string_view computer, sim::Machine& m) {
  return computer.empty() || computer == "." || SameText(computer, "localhost") ||
         SameText(computer, m.facts().computer_name);
}

// The class of "SELECT * FROM Class"; empty for any other query.
std::string SelectAllClass(std::string_view query) {
  std::vector<std::string> words;
  for (const std::string& w : Split(Trim(query), ' '))
    if (!w.empty()) words.push_back(w);
  if (words.size() != 4 || !SameText(words[0], "SELECT") || words[1] != "*" ||
      !SameText(words[2], "FROM"))
    return {};
  return words[3];
}

}  // namespace

WmiTable WmiQuery(std::string_view computer, std::string_view wmi_namespace,
                  std::string_view query) {
  sim::Machine* machine = sim::CurrentMachine();
  if (!machine || !IsLocal(computer, *machine))
    return Failure(std::string("ConnectServer fail ") + kServerUnavailable);
  bool namespace_known = false;
  for (const WmiClass& c : kClasses) namespace_known |= SameText(c.wmi_namespace, wmi_namespace);
  if (!namespace_known) return Failure(std::string("ConnectServer fail ") + kInvalidNamespace);
  const std::string class_name = SelectAllClass(query);
  if (class_name.empty()) return Failure(std::string("ExecQuery fail ") + kInvalidQuery);
  for (const WmiClass& c : kClasses)
    if (SameText(c.wmi_namespace, wmi_namespace) && SameText(c.name, class_name))
      return c.rows(*machine);
  return Failure(std::string("ExecQuery fail ") + kInvalidClass);
}

}  // namespace vx::platform
