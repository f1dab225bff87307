// Windows Management Instrumentation queries, answered as a table of text:
// the first row holds the property names, each further row one instance.
// Numbers appear as decimal text, arrays joined with "|", CIM date-times as
// their text ("yyyymmddHHMMSS.mmmmmm+UUU"), missing values as "".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::platform {

struct WmiTable {
  std::string error;  // empty on success, else a short text naming the failed step
  std::vector<std::vector<std::string>> rows;

  // Instances found: the rows after the names.
  size_t Instances() const { return rows.empty() ? 0 : rows.size() - 1; }
};

// Runs a WQL query. computer empty means the local computer; wmi_namespace
// is e.g. "root\default". Never throws; COM is initialised for the call
// when the calling thread has not done so.
WmiTable WmiQuery(std::string_view computer, std::string_view wmi_namespace,
                  std::string_view query);

}  // namespace vx::platform
