/*
 * Helpers for the registry side of a device's driver: Enum key paths, FILETIME conversions for
 * driver dates, GUID and id matching, typed value writers and the restart mark. DriverKeyOf reuses
 * or picks the class-key subkey that links a device to its driver, and callers create that key and
 * write Driver back. RegistryFault reads the machine-wide fault so that writers, such as
 * MarkRestart, can fail before changing anything.
 */
#include "platform/sim/driver_registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/civil_date.h"
#include "base/text.h"
#include "platform/platform.h"
#include "platform/sim/driver_store.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_devices.h"

namespace vx::sim {

using platform::RegRoot;
using platform::RegValue;

namespace {
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
}  // namespace

std::string EnumPath(std::string_view instance_id) {
  return std::string(kEnumKey) + "\\" + std::string(instance_id);
}

uint64_t NowFileTime() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Unix milliseconds times 10000 give 100-ns FILETIME ticks; one second after the Unix epoch is
  // kUnixEpochFileTime + 10000000.
  return kUnixEpochFileTime + uint64_t(ms) * 10000;
}

uint64_t FileTimeOfDriverDate(std::string_view text) {
  // Slashes become dashes, so both date forms split the same way.
  std::string t = ReplaceAll(Trim(text), "/", "-");
  auto parts = Split(t, '-');
  if (parts.size() != 3) return 0;
  const int m = std::atoi(parts[0].c_str()), d = std::atoi(parts[1].c_str()),
            y = std::atoi(parts[2].c_str());
  // Months 1-12, days 1-31 and years 1601-9999 pass; extra parts, or non-numbers (which atoi reads
  // as 0), give 0.
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1601 || y > 9999) return 0;
  const int64_t days = DaysFromCivil(y, m, d);
  // 864000000000 is the number of 100-ns ticks in a day, so the result is midnight of that day.
  return uint64_t(days + 134774) * 864000000000ull;
}

std::string DriverDateText(uint64_t file_time) {
  // Undoes FileTimeOfDriverDate's day offset and drops the time of day. Fields are not
  // zero-padded, so the date 3/7/2024 comes back as 3-7-2024.
  const int64_t days = int64_t(file_time / 864000000000ull) - 134774;
  const CivilDay c = CivilFromDays(days);
  return std::to_string(c.month) + "-" + std::to_string(c.day) + "-" + std::to_string(c.year);
}

// Only the length is checked: braces are stripped, 36 characters must remain, and the result is
// upper case in braces, so {abc} gives empty.
std::string NormalClassGuid(std::string_view text) {
  std::string g = AsciiUpper(Trim(text));
  if (!g.empty() && g.front() == '{') g.erase(0, 1);
  if (!g.empty() && g.back() == '}') g.pop_back();
  if (g.size() != 36) return {};
  return "{" + g + "}";
}

int IndexOfId(const std::vector<std::string>& list, std::string_view id) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(Trim(list[i]), Trim(id))) return int(i);
  return -1;
}

Status WriteString(platform::RegKey& key, std::string_view name, std::string_view value,
                   uint32_t type) {
  return key.SetValue(name, RegValue{type, platform::EncodeRegString(value)});
}

Status WriteFileTime(platform::RegKey& key, std::string_view name, uint64_t ft) {
  std::string bytes(8, '\0');
  // Little-endian: byte i holds bits 8i to 8i+7, the layout of a FILETIME kept as REG_BINARY.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(ft >> (8 * i) & 0xFF);
  return key.SetValue(name, RegValue{platform::kRegBinary, bytes});
}

std::optional<uint32_t> RegistryFault() {
  auto* m = CurrentMachine();
  // Without a current machine there is no fault.
  return m ? FaultCode(*m, Fault::kRegistryWrite) : std::nullopt;
}

// A non-blank Driver value wins. Otherwise the class comes from the argument, else from the
// device's ClassGUID, and the first unused four-digit subkey is picked: with 0000 and 0002 taken,
// the result is 0001. Only the class key is created here.
Result<std::string> DriverKeyOf(platform::RegKey& device, std::string_view class_guid) {
  std::string driver = Trim(platform::ReadRegString(device, "Driver").value_or(""));
  if (!driver.empty()) return driver;
  std::string guid = NormalClassGuid(class_guid);
  if (guid.empty()) guid = NormalClassGuid(platform::ReadRegString(device, "ClassGUID").value_or(""));
  if (guid.empty()) return Result<std::string>::Fail(platform::kErrorNoAssociatedClass);
  const std::string gpath = std::string(kClassKey) + "\\" + guid;
  auto gkey = platform::Reg().CreateKey(RegRoot::kLocalMachine, gpath);
  if (!gkey) return Result<std::string>::Fail(gkey.error());
  std::set<std::string> used;
  if (auto kids = (*gkey)->SubKeyNames())
    for (const auto& k : *kids) used.insert(k);
  for (int n = 0; n < 10000; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", n);
    if (used.count(name)) continue;
    return guid + "\\" + name;
  }
  // All 10000 names are taken.
  return Result<std::string>::Fail(kErrorNoMoreItems);
}

Status MarkRestart(std::string_view instance_id) {
  if (auto code = RegistryFault()) return *code;
  auto control =
      platform::Reg().OpenKey(RegRoot::kLocalMachine, EnumPath(instance_id) + "\\Control", true);
  if (!control) return control.error();
  const uint32_t status =
      platform::ReadRegDword(**control, "DevNodeStatus").value_or(kDefaultNodeStatus);
  // The bit is ORed into the current status (the default when absent), so other bits survive.
  if (Status s = (*control)->SetValue("DevNodeStatus",
                                      RegValue{platform::kRegDword,
                                               platform::EncodeRegDword(status | platform::kDnNeedRestart)}))
    return s;
  return (*control)->SetValue("ProblemCode", RegValue{platform::kRegDword,
                                                      platform::EncodeRegDword(platform::kProbNeedRestart)});
}

}  // namespace vx::sim
