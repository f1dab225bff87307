// WMI on the simulated machine: "SELECT * FROM Class" or "SELECT a, b FROM
// Class" over the classes the machine can answer from its own data.
// Failures read as the real client's do: the step that failed and the WMI
// error code.
#include "platform/wmi.h"

#include <algorithm>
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

// Win32_BaseBoard from the machine's facts: one board, as Windows has.
WmiTable BaseBoardRows(sim::Machine& m) {
  WmiTable t;
  t.rows.push_back({"Manufacturer", "Product"});
  t.rows.push_back({m.facts().board_manufacturer, m.facts().board_product});
  return t;
}

constexpr std::array<WmiClass, 2> kClasses{{
    {"root\\default", "SystemRestore",
     [](sim::Machine& m) { return sim::RestorePointStore(m).SystemRestoreRows(); }},
    {"root\\CIMV2", "Win32_BaseBoard", BaseBoardRows},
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

// "SELECT * FROM Class" or "SELECT a, b FROM Class": the property names
// (none for "*") and the class; no class for any other query.
struct Select {
  std::vector<std::string> properties;
  std::string class_name;
};

Select ParseSelect(std::string_view query) {
  Select select;
  std::string text = Trim(query);
  if (text.size() < 7 || !SameText(text.substr(0, 7), "SELECT ")) return select;
  const std::string upper = AsciiUpper(text);
  const size_t from = upper.find(" FROM ");
  if (from == std::string::npos) return select;
  const std::string list = Trim(std::string_view(text).substr(7, from - 7));
  const std::string class_name = Trim(std::string_view(text).substr(from + 6));
  if (class_name.empty() || class_name.find(' ') != std::string::npos) return select;
  if (list != "*") {
    for (const std::string& p : Split(list, ',')) {
      std::string name = Trim(p);
      if (name.empty() || name.find(' ') != std::string::npos) return select;
      select.properties.push_back(std::move(name));
    }
  }
  select.class_name = class_name;
  return select;
}

// The table with only the named columns, in the query's order; an unknown
// name is an invalid query, as WMI answers it.
bool Project(WmiTable& table, const std::vector<std::string>& properties) {
  if (properties.empty() || table.rows.empty()) return true;
  std::vector<size_t> columns;
  for (const std::string& p : properties) {
    const auto& names = table.rows.front();
    auto it = std::find_if(names.begin(), names.end(),
                           [&](const std::string& n) { return SameText(n, p); });
    if (it == names.end()) return false;
    columns.push_back(static_cast<size_t>(it - names.begin()));
  }
  for (auto& row : table.rows) {
    std::vector<std::string> projected;
    for (size_t c : columns) projected.push_back(c < row.size() ? row[c] : std::string());
    row = std::move(projected);
  }
  return true;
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
  const Select select = ParseSelect(query);
  if (select.class_name.empty()) return Failure(std::string("ExecQuery fail ") + kInvalidQuery);
  for (const WmiClass& c : kClasses) {
    if (!SameText(c.wmi_namespace, wmi_namespace) || !SameText(c.name, select.class_name)) continue;
    WmiTable table = c.rows(*machine);
    if (table.error.empty() && !Project(table, select.properties))
      return Failure(std::string("ExecQuery fail ") + kInvalidQuery);
    return table;
  }
  return Failure(std::string("ExecQuery fail ") + kInvalidClass);
}

}  // namespace vx::platform
