// Driver installation on the simulated machine (see driver_store.h).
#include "platform/sim/driver_store.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "base/text.h"
#include "platform/devices.h"
#include "platform/driver_install.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/sim/driver_registry.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_devices.h"

namespace vx::sim {

namespace fs = std::filesystem;
using platform::InfLine;
using platform::RegRoot;
using platform::RegValue;

namespace {

// Where staged oemN.inf copies are written and where included INFs are looked up.
constexpr const char* kInfFolder = "C:\\Windows\\INF";

// Set by SetProcessIs32Bit and shared by the whole process.
int g_process_bits = 0;  // 0: not declared, ask the environment

// A bare file name that stays in its folder.
bool SafeName(std::string_view name) {
  // Dot names and anything holding a separator or drive colon are refused, so a name cannot leave
  // its folder: a.sys passes, ..\a.sys and C:a.sys fail.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

// A relative folder below its base ("", "a", "a\b"), no ".." and no root.
bool SafeRelative(std::string_view rel) {
  // A colon, a leading slash or any .. component (after trimming, either slash kind) fails; a\b
  // and the empty text pass.
  if (rel.find(':') != std::string_view::npos) return false;
  if (!rel.empty() && (rel.front() == '\\' || rel.front() == '/')) return false;
  for (auto& part : Split(ReplaceAll(rel, "/", "\\"), '\\'))
    if (Trim(part) == "..") return false;
  return true;
}

fs::path HostOf(std::string_view path) {
  // Scripts and tests name packages by host path; the program by Windows path.
  if (!path.empty() && path.front() == '/') return U8Path(path);
  return platform::Sys().HostPath(path);
}

bool IsWindows64() { return platform::Sys().IsWindows64(); }

// --- INF reading helpers -----------------------------------------------------

const InfLine* FindDecorated(const InfText& inf, std::string_view section, std::string_view key) {
  // The architecture-decorated section is looked up first, e.g. SourceDisksFiles.amd64 on a 64-bit
  // machine, then the plain one.
  const std::string base(section);
  const std::string arch = IsWindows64() ? ".amd64" : ".x86";
  if (const InfLine* l = inf.FindLine(base + arch, key)) return l;
  return inf.FindLine(base, key);
}

// Whether a models decoration ("NTamd64", "NTx86.6.1", "NT") applies to
// this machine, and how specific it is (higher wins).
int DecorationScore(std::string_view decoration, bool is64, uint32_t major, uint32_t minor) {
  // On 64-bit Windows 10.0: NTamd64 scores 2, NT scores 1, NTamd64.6.1 scores 2 + 10 + 601 = 613,
  // and NTx86 scores -1. On 6.0, NTamd64.6.1 is -1, since the machine is older than the stated
  // version. Any version outweighs the architecture alone.
  auto parts = Split(AsciiUpper(Trim(decoration)), '.');
  if (parts.empty()) return -1;
  int score = 0;
  if (parts[0] == "NTAMD64") {
    if (!is64) return -1;
    score = 2;
  } else if (parts[0] == "NTX86") {
    if (is64) return -1;
    score = 2;
  } else if (parts[0] == "NT") {
    score = 1;
  } else {
    return -1;
  }
  if (parts.size() > 1) {
    const uint32_t want_major = uint32_t(std::atoi(parts[1].c_str()));
    const uint32_t want_minor = parts.size() > 2 ? uint32_t(std::atoi(parts[2].c_str())) : 0;
    if (major < want_major || (major == want_major && minor < want_minor)) return -1;
    score += 10 + int(want_major * 100 + want_minor);
  }
  return score;
}

// The models section a [Manufacturer] line stands for on this machine.
std::string ModelsSection(const InfText& inf, const InfLine& mfg, bool is64, uint32_t major,
                          uint32_t minor) {
  // fields[0] is the models base name and later fields its decorations. A decoration counts only
  // when base.decoration exists as a section, and on a tie the first listed is kept. With none
  // usable, the plain base section is used if present, else empty.
  if (mfg.fields.empty()) return {};
  const std::string base = Trim(mfg.fields[0]);
  std::string best;
  int best_score = -1;
  for (size_t i = 1; i < mfg.fields.size(); ++i) {
    const int score = DecorationScore(mfg.fields[i], is64, major, minor);
    const std::string name = base + "." + Trim(mfg.fields[i]);
    if (score > best_score && inf.HasSection(name)) {
      best_score = score;
      best = name;
    }
  }
  if (!best.empty()) return best;
  return inf.HasSection(base) ? base : std::string();
}

// A section of the name with a suffix ("name.Services", "name.HW") exists.
bool HasSectionParts(const InfText& inf, const std::string& name) {
  if (name.empty()) return false;
  // The prefix is compared in upper case: for Bus, a section named bus.Services counts but
  // BusX.Services does not.
  const std::string prefix = AsciiUpper(name) + ".";
  for (const std::string& section : inf.SectionNames())
    if (AsciiUpper(section).rfind(prefix, 0) == 0) return true;
  return false;
}

// A file's bytes; empty optional when unreadable.
std::optional<std::string> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- Copies -----------------------------------------------------------------

struct CopyPlanner {
  // Collects the files an install section copies, following Needs into this INF and into included
  // INFs. Errors are kept in error without stopping the walk, and PlanCopies fails on any of them.
  const InfText* inf = nullptr;
  fs::path inf_dir;
  // Set for included INFs: their files may be absent at the source without failing CheckSources.
  bool optional = false;
  std::vector<CopyItem> items;
  // Upper-cased names already walked, which ends cycles of Needs.
  std::set<std::string> seen_sections;
  Status error = kErrorSuccess;

  // The source is the INF's folder plus the disk path (the fourth value of the disk's
  // SourceDisksNames line) plus the subdir (the second value of the SourceDisksFiles line). Each
  // is split into components, dropping empty and . parts. A file not in SourceDisksFiles is taken
  // from the INF folder itself.
  fs::path SourceOf(const std::string& name) {
    fs::path dir = inf_dir;
    if (const InfLine* f = FindDecorated(*inf, "SourceDisksFiles", name)) {
      const std::string disk = f->fields.empty() ? "" : Trim(f->fields[0]);
      const std::string subdir = f->fields.size() > 1 ? Trim(f->fields[1]) : "";
      if (const InfLine* d = FindDecorated(*inf, "SourceDisksNames", disk)) {
        // The disk's path is below the package root, written "\\disk1" or "disk1".
        std::string path = d->fields.size() > 3 ? Trim(d->fields[3]) : "";
        while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.erase(0, 1);
        if (!SafeRelative(path)) error = kErrorBadPathname;
        for (auto& part : Split(ReplaceAll(path, "/", "\\"), '\\'))
          if (!Trim(part).empty() && Trim(part) != ".") dir /= U8Path(Trim(part));
      }
      if (!SafeRelative(subdir)) error = kErrorBadPathname;
      for (auto& part : Split(ReplaceAll(subdir, "/", "\\"), '\\'))
        if (!Trim(part).empty() && Trim(part) != ".") dir /= U8Path(Trim(part));
    }
    return dir / U8Path(name);
  }

  // The destination is the dirid resolved through DirIdPath, plus the subdirectory. An unknown
  // dirid yields no path, and the caller then plans nothing for that section.
  std::optional<std::string> TargetDir(std::string_view copy_section) {
    auto d = inf->DestinationOf(copy_section);
    if (!SafeRelative(d.subdir)) {
      error = kErrorBadPathname;
      return std::nullopt;
    }
    auto dir = platform::DirIdPath(d.dirid);
    if (!dir) return std::nullopt;  // no destination: Windows copies nothing either
    std::string path = *dir;
    if (!d.subdir.empty()) path += "\\" + d.subdir;
    return path;
  }

  // Items are kept unique by target, case-insensitively, so a file listed by two sections is
  // copied once, from the first source seen.
  void Add(const std::string& target_name, const std::string& source_name, const std::string& dir) {
    if (!SafeName(target_name) || !SafeName(source_name)) {
      error = kErrorBadPathname;
      return;
    }
    const std::string target = dir + "\\" + target_name;
    for (const auto& i : items)
      if (SameText(i.target, target)) return;
    items.push_back({SourceOf(source_name), target, optional});
  }

  // An entry starting with @ is a single file copied to the install section's own destination. Any
  // other entry is a copy section whose lines give destination and source, with the source
  // defaulting to the destination name.
  void CopySection(std::string_view install_section, const std::string& entry) {
    if (entry.empty()) return;
    if (entry[0] == '@') {
      auto dir = TargetDir(install_section);
      if (dir) Add(Trim(entry.substr(1)), Trim(entry.substr(1)), *dir);
      return;
    }
    auto dir = TargetDir(entry);
    const auto* lines = inf->Section(entry);
    if (!dir || !lines) return;
    for (const auto& l : *lines) {
      // "destination[,source[,temp[,flags]]]"
      std::vector<std::string> f = l.fields;
      // A non-empty key is put back in front, so the first field is the destination whichever way
      // the line was split.
      if (!l.key.empty()) f.insert(f.begin(), l.key);
      if (f.empty() || Trim(f[0]).empty()) continue;
      const std::string target = Trim(f[0]);
      const std::string source = f.size() > 1 && !Trim(f[1]).empty() ? Trim(f[1]) : target;
      Add(target, source, *dir);
    }
  }

  // The walk stops beyond depth 8 and at sections seen before. Needs are followed only after the
  // whole section is read, so Include lines placed after a Needs line still apply.
  void InstallSection(std::string_view section, int depth) {
    if (depth > 8 || !seen_sections.insert(UpperCase(section)).second) return;
    const auto* lines = inf->Section(section);
    if (!lines) return;
    std::vector<std::string> includes, needs;
    for (const auto& l : *lines) {
      if (SameText(l.key, "CopyFiles"))
        for (const auto& e : l.fields) CopySection(section, Trim(e));
      else if (SameText(l.key, "Include"))
        for (const auto& e : l.fields) includes.push_back(Trim(e));
      else if (SameText(l.key, "Needs"))
        for (const auto& e : l.fields) needs.push_back(Trim(e));
    }
    for (const auto& need : needs) {
      if (need.empty()) continue;
      // A Needs section in this INF is preferred over one in an included INF.
      if (inf->HasSection(need)) {
        InstallSection(need, depth + 1);
        continue;
      }
      // A section of an included (system) INF: its files may already be on
      // the system, so a missing one is no failure.
      for (const auto& name : includes) {
        if (!SafeName(name)) {
          error = kErrorBadPathname;
          continue;
        }
        // Only the first included INF holding the section is used.
        auto included = ReadInf(std::string(kInfFolder) + "\\" + name);
        if (!included || !included->HasSection(need)) continue;
        // The nested planner marks its items optional and keeps the outer INF's folder as source
        // root.
        CopyPlanner sub;
        sub.inf = &*included;
        sub.inf_dir = inf_dir;
        sub.optional = true;
        sub.InstallSection(need, depth + 1);
        if (sub.error) error = sub.error;
        for (auto& i : sub.items) items.push_back(std::move(i));
        break;
      }
    }
  }
};

// The first missing mandatory file fails the plan with kErrorFileNotFound.
Status CheckSources(const std::vector<CopyItem>& items) {
  std::error_code ec;
  for (const auto& i : items)
    if (!i.optional && !fs::is_regular_file(i.source, ec)) return kErrorFileNotFound;
  return kErrorSuccess;
}

// A disk-full fault fails before any copy. Target folders are created and existing targets
// overwritten. A failed copy stops there, leaving earlier copies in place; no space maps to
// kErrorDiskFull, any other error to kErrorWriteFault.
Status CopyAll(const std::vector<CopyItem>& items) {
  auto* m = CurrentMachine();
  if (m)
    if (auto code = FaultCode(*m, Fault::kDiskFull)) return *code;
  std::error_code ec;
  for (const auto& i : items) {
    if (!fs::is_regular_file(i.source, ec)) continue;  // optional and absent
    const fs::path target = platform::Sys().HostPath(i.target);
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(i.source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return ec == std::errc::no_space_on_device ? kErrorDiskFull : kErrorWriteFault;
  }
  return kErrorSuccess;
}

// --- AddReg -------------------------------------------------------------------

Status ApplyAddReg(const InfText& inf, std::string_view section, const std::string& hkr_path) {
  // Lines give root, subkey, value name, flags and values. HKR lines resolve against hkr_path and
  // are skipped when it is empty. A missing section is success.
  const auto* lines = inf.Section(section);
  if (!lines) return kErrorSuccess;
  for (const auto& l : *lines) {
    std::vector<std::string> f = l.fields;
    if (!l.key.empty()) f.insert(f.begin(), l.key);
    if (f.empty()) continue;
    const std::string root = AsciiUpper(Trim(f[0]));
    const std::string sub = f.size() > 1 ? Trim(f[1]) : "";
    const std::string name = f.size() > 2 ? Trim(f[2]) : "";
    const uint32_t flags =
        f.size() > 3 && !Trim(f[3]).empty() ? uint32_t(std::strtoul(Trim(f[3]).c_str(), nullptr, 0)) : 0;
    RegRoot reg_root = RegRoot::kLocalMachine;
    std::string path;
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
      path = sub;
    } else if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
      reg_root = RegRoot::kCurrentUser;
      path = sub;
    } else if (root == "HKR") {
      if (hkr_path.empty()) continue;  // no key the section is relative to
      path = sub.empty() ? hkr_path : hkr_path + "\\" + sub;
    } else {
      continue;  // HKCR and HKU are not kept on this machine
    }
    // The fault is checked per line, so lines before it stay written.
    if (auto code = RegistryFault()) return *code;
    auto key = platform::Reg().CreateKey(reg_root, path);
    if (!key) return key.error();
    RegValue v;
    // Only the top 16 bits and bit 0 pick the type. With 0x00010001, 5 is written as DWORD 5;
    // 0x00010000 makes all values one multi-string; 1 makes each value a hex byte (1f gives 0x1F).
    // Anything else writes the first value as a string, or an expand string when 0x00020000 is
    // set.
    const uint32_t type_bits = flags & 0xFFFF0001;
    std::vector<std::string> values(f.begin() + std::min<size_t>(4, f.size()), f.end());
    if (type_bits == 0x00010001) {
      v.type = platform::kRegDword;
      v.data = platform::EncodeRegDword(
          values.empty() ? 0 : uint32_t(std::strtoul(Trim(values[0]).c_str(), nullptr, 0)));
    } else if (type_bits == 0x00010000) {
      v.type = platform::kRegMultiSz;
      v.data = platform::EncodeRegMultiString(values);
    } else if (type_bits == 0x00000001) {
      v.type = platform::kRegBinary;
      for (const auto& b : values) v.data += static_cast<char>(std::strtoul(Trim(b).c_str(), nullptr, 16));
    } else {
      v.type = (flags & 0x00020000) ? platform::kRegExpandSz : platform::kRegSz;
      v.data = platform::EncodeRegString(values.empty() ? "" : values[0]);
    }
    // A line with only root, subkey and an empty name just creates the key. Once a flags field is
    // present, the default value is written as well.
    if (name.empty() && values.empty() && f.size() <= 3) continue;  // the key alone
    if (Status s = (*key)->SetValue(name, v)) return s;
  }
  return kErrorSuccess;
}

// The AddReg sections named on the section's AddReg lines are applied in order, stopping at the
// first failure.
Status ApplySectionAddRegs(const InfText& inf, std::string_view section, const std::string& hkr) {
  const auto* lines = inf.Section(section);
  if (!lines) return kErrorSuccess;
  for (const auto& l : *lines)
    if (SameText(l.key, "AddReg"))
      for (const auto& s : l.fields)
        if (Status st = ApplyAddReg(inf, Trim(s), hkr)) return st;
  return kErrorSuccess;
}

bool SectionWantsRestart(const InfText& inf, std::string_view section) {
  const auto* lines = inf.Section(section);
  if (!lines) return false;
  for (const auto& l : *lines) {
    // Only lines without a key count, and their first field decides, in any case.
    const std::string word = l.key.empty() && !l.fields.empty() ? Trim(l.fields[0]) : "";
    if (SameText(word, "Reboot") || SameText(word, "Restart")) return true;
  }
  return false;
}

// --- Staging and class keys -------------------------------------------------

// The INF names the class keys point at: kept even when their file is gone.
std::set<std::string> InfNamesInUse() {
  std::set<std::string> names;
  auto classes = platform::Reg().OpenKey(RegRoot::kLocalMachine, kClassKey, false);
  if (!classes) return names;
  auto guids = (*classes)->SubKeyNames();
  if (!guids) return names;
  for (const auto& g : *guids) {
    const std::string gpath = std::string(kClassKey) + "\\" + g;
    auto gkey = platform::Reg().OpenKey(RegRoot::kLocalMachine, gpath, false);
    if (!gkey) continue;
    auto drivers = (*gkey)->SubKeyNames();
    if (!drivers) continue;
    for (const auto& d : *drivers) {
      auto v = platform::ReadRegString(platform::Reg(), RegRoot::kLocalMachine, gpath + "\\" + d,
                                       "InfPath");
      // Lowered so they compare with the lowered file names in StageInf.
      if (v) names.insert(AsciiLower(*v));
    }
  }
  return names;
}

// Copies the INF to C:\Windows\INF\oemN.inf; an identical INF keeps its name.
Result<std::string> StageInf(const fs::path& inf_file) {
  auto bytes = ReadBytes(inf_file);
  if (!bytes) return Result<std::string>::Fail(kErrorFileNotFound);
  const fs::path folder = platform::Sys().HostPath(kInfFolder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A file on disk with the same bytes is reused, so staging one package twice keeps one name.
  // Otherwise the lowest number not taken by a file or by a driver key's InfPath is used: with
  // oem0.inf on disk and oem1.inf named by a driver key, the copy becomes oem2.inf.
  std::set<std::string> taken = InfNamesInUse();
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = AsciiLower(PathUtf8(e.path().filename()));
    if (name.rfind("oem", 0) != 0 || e.path().extension() != ".inf") continue;
    taken.insert(name);
    if (auto other = ReadBytes(e.path()); other && *other == *bytes) return name;
  }
  for (int n = 0; n < 100000; ++n) {
    const std::string name = "oem" + std::to_string(n) + ".inf";
    if (taken.count(name)) continue;
    // Disk-full is checked only when a new file is written; a reused INF needs no space.
    if (auto* m = CurrentMachine())
      if (auto code = FaultCode(*m, Fault::kDiskFull)) return Result<std::string>::Fail(*code);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << *bytes;
    if (!out.flush()) return Result<std::string>::Fail(kErrorWriteFault);
    return name;
  }
  return Result<std::string>::Fail(kErrorDiskFull);
}

// Writes one device's driver from the chosen model.
Status InstallOnDevice(const std::string& instance_id, const InfText& inf, const ModelChoice& model,
                       const std::string& oem_inf) {
  // The driver key's values are written first, then the model section's AddReg into that key, then
  // the device's own values. The first failure stops the rest.
  if (auto code = RegistryFault()) return *code;
  auto device = platform::Reg().OpenKey(RegRoot::kLocalMachine, EnumPath(instance_id), true);
  if (!device) return platform::kErrorNoSuchDevinst;
  std::string class_guid;
  if (const InfLine* g = inf.FindLine("Version", "ClassGuid"); g && !g->fields.empty())
    class_guid = g->fields[0];
  auto driver = DriverKeyOf(**device, class_guid);
  if (!driver) return driver.error();
  auto key = platform::Reg().CreateKey(RegRoot::kLocalMachine, std::string(kClassKey) + "\\" + *driver);
  if (!key) return key.error();

  // A DriverVer line in the model's install section overrides the one in Version.
  const InfLine* ver = inf.FindLine(model.actual_section, "DriverVer");
  if (!ver) ver = inf.FindLine("Version", "DriverVer");
  const std::string date = ver && !ver->fields.empty() ? Trim(ver->fields[0]) : "";
  const std::string version = ver && ver->fields.size() > 1 ? Trim(ver->fields[1]) : "";
  const InfLine* provider = inf.FindLine("Version", "Provider");
  const InfLine* cls = inf.FindLine("Version", "Class");
  // A missing or unparsable date leaves both DriverDate and DriverDateData unwritten.
  const uint64_t ft = FileTimeOfDriverDate(date);
  std::string ext;
  // InfSectionExt is what ActualSection appended to the model's section, e.g. .NTamd64 for
  // Inst.NTamd64; it is empty when none was appended.
  if (model.actual_section.size() > model.section.size())
    ext = model.actual_section.substr(model.section.size());

  platform::RegKey& k = **key;
  Status s = kErrorSuccess;
  auto put = [&](std::string_view name, std::string_view value) {
    if (!s) s = WriteString(k, name, value);
  };
  put("DriverDesc", model.description);
  put("ProviderName", provider && !provider->fields.empty() ? provider->fields[0] : "");
  if (ft) {
    put("DriverDate", DriverDateText(ft));
    if (!s) s = WriteFileTime(k, "DriverDateData", ft);
  }
  put("DriverVersion", version);
  put("InfPath", oem_inf);
  put("InfSection", model.section);
  put("InfSectionExt", ext);
  put("MatchingDeviceId", AsciiLower(model.matching_id));
  if (s) return s;
  if (Status a = ApplySectionAddRegs(inf, model.actual_section, std::string(kClassKey) + "\\" + *driver))
    return a;

  platform::RegKey& d = **device;
  auto dput = [&](std::string_view name, std::string_view value) {
    if (!s) s = WriteString(d, name, value);
  };
  dput("Driver", *driver);
  dput("DeviceDesc", model.description);
  dput("Mfg", model.manufacturer);
  if (cls && !cls->fields.empty()) dput("Class", cls->fields[0]);
  if (const InfLine* g = inf.FindLine("Version", "ClassGuid"); g && !g->fields.empty())
    if (std::string guid = NormalClassGuid(g->fields[0]); !guid.empty()) dput("ClassGUID", guid);
  const uint64_t now = NowFileTime();
  if (!s) s = WriteFileTime(d, "InstallDate", now);
  // FirstInstallDate is written once and kept across reinstalls, while InstallDate is renewed each
  // time.
  if (!s && !d.QueryValue("FirstInstallDate")) s = WriteFileTime(d, "FirstInstallDate", now);
  return s;
}

// Only present devices are enumerated, so installs never reach devices whose node has gone.
std::vector<DeviceIds> PresentDevices() {
  std::vector<DeviceIds> out;
  platform::DeviceSetScope scope;
  scope.present_only = true;
  auto set = platform::OpenDeviceInfoSet(scope);
  if (!set) return out;
  for (uint32_t i = 0;; ++i) {
    auto dev = (*set)->Enum(i);
    if (!dev) break;
    DeviceIds ids;
    ids.instance_id = dev->instance_id;
    ids.hardware_ids = platform::RegistryStrings(**set, *dev, platform::kSpdrpHardwareId).value_or(
        std::vector<std::string>{});
    ids.compatible_ids = platform::RegistryStrings(**set, *dev, platform::kSpdrpCompatibleIds)
                             .value_or(std::vector<std::string>{});
    out.push_back(std::move(ids));
  }
  return out;
}

struct Prepared {
  InfText inf;
  fs::path file;
};

Result<Prepared> PrepareInf(std::string_view inf_path) {
  Prepared p;
  // The INF is read before the rejection fault is checked, so a missing or malformed file reports
  // its own error even with the fault on.
  auto inf = ReadInf(inf_path, &p.file);
  if (!inf) return Result<Prepared>::Fail(inf.error());
  p.inf = std::move(*inf);
  if (auto* m = CurrentMachine())
    if (auto code = FaultCode(*m, Fault::kInfRejected)) return Result<Prepared>::Fail(*code);
  return p;
}

bool NeedsRestartFault() {
  auto* m = CurrentMachine();
  // With this fault on, installs report a restart need.
  return m && FaultCode(*m, Fault::kNeedsRestart).has_value();
}

// Installs the prepared INF on the devices with their chosen models.
Result<InstallResult> InstallModels(const Prepared& p,
                                    const std::vector<std::pair<std::string, ModelChoice>>& targets) {
  using R = Result<InstallResult>;
  InstallResult result;
  // Every source must be there before anything changes.
  std::vector<std::vector<CopyItem>> plans;
  for (const auto& [id, model] : targets) {
    auto plan = PlanCopies(p.inf, p.file, model.actual_section);
    if (!plan) return R::Fail(plan.error());
    if (Status s = CheckSources(*plan)) return R::Fail(s);
    plans.push_back(std::move(*plan));
  }
  // Staging happens once for all devices, after every plan has passed CheckSources. A failure on a
  // later device leaves earlier devices installed.
  auto oem = StageInf(p.file);
  if (!oem) return R::Fail(oem.error());
  result.oem_inf = *oem;
  // Read once, so the fault state at the start holds for every device of this install.
  const bool restart = NeedsRestartFault();
  for (size_t i = 0; i < targets.size(); ++i) {
    const auto& [id, model] = targets[i];
    if (Status s = CopyAll(plans[i])) return R::Fail(s);
    if (Status s = InstallOnDevice(id, p.inf, model, result.oem_inf)) return R::Fail(s);
    // A device that needs a restart gets the restart mark, and the whole result reports the need.
    if (restart || SectionWantsRestart(p.inf, model.actual_section)) {
      result.reboot_required = true;
      if (Status s = MarkRestart(id)) return R::Fail(s);
    }
    result.devices.push_back(id);
  }
  return result;
}

}  // namespace

// --- Faults --------------------------------------------------------------------

std::optional<Fault> FaultFromName(std::string_view name) {
  // Case-insensitive match against the names FaultName gives.
  for (Fault f : {Fault::kInfRejected, Fault::kRegistryWrite, Fault::kDiskFull, Fault::kNeedsRestart})
    if (SameText(name, FaultName(f))) return f;
  return std::nullopt;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kInfRejected: return "inf-rejected";
    case Fault::kRegistryWrite: return "registry-write";
    case Fault::kDiskFull: return "disk-full";
    case Fault::kNeedsRestart: return "needs-restart";
  }
  return "";
}

namespace {
uint32_t DefaultFaultCode(Fault fault) {
  switch (fault) {
    case Fault::kInfRejected: return platform::kErrorNoCatalogForOemInf;
    case Fault::kRegistryWrite: return kErrorAccessDenied;
    case Fault::kDiskFull: return kErrorDiskFull;
    case Fault::kNeedsRestart: return platform::kErrorSuccessRebootRequired;
  }
  return kErrorGenFailure;
}
}  // namespace

// A fault is a file in the machine folder's faults directory, named after the fault and holding
// its code as text; code 0 stores the default code. Turning a fault off removes the file, which
// std::filesystem::remove does without error when the file is already absent.
bool SetFault(const Machine& machine, Fault fault, bool on, uint32_t code, std::string& error) {
  const fs::path file = machine.dir() / "faults" / FaultName(fault);
  std::error_code ec;
  if (!on) {
    fs::remove(file, ec);
    if (ec) error = "cannot remove " + file.string() + ": " + ec.message();
    return !ec;
  }
  fs::create_directories(file.parent_path(), ec);
  const fs::path temp = fs::path(file) += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << (code ? code : DefaultFaultCode(fault)) << "\n";
    if (!out.flush()) {
      error = "cannot write " + temp.string();
      return false;
    }
  }
  fs::rename(temp, file, ec);  // whole or not at all for a reader elsewhere
  if (ec) error = "cannot write " + file.string() + ": " + ec.message();
  return !ec;
}

std::optional<uint32_t> FaultCode(const Machine& machine, Fault fault) {
  // The file's presence turns the fault on. The text is parsed with base 0, and a zero or
  // unparsable code falls back on the default, so an empty file yields the default code.
  auto text = ReadBytes(machine.dir() / "faults" / FaultName(fault));
  if (!text) return std::nullopt;
  const uint32_t code = uint32_t(std::strtoul(Trim(*text).c_str(), nullptr, 0));
  return code ? code : DefaultFaultCode(fault);
}

// --- Bitness --------------------------------------------------------------------

void SetProcessIs32Bit(bool is32) { g_process_bits = is32 ? 32 : 64; }

bool ProcessIs32Bit() {
  // SetProcessIs32Bit wins. Otherwise only VANTRIX_PROCESS_BITS=32 means 32-bit, and an unset or
  // other value means 64.
  if (g_process_bits) return g_process_bits == 32;
  const char* env = std::getenv("VANTRIX_PROCESS_BITS");
  return env && std::string_view(env) == "32";
}

// --- INF installs ------------------------------------------------------------

Result<InfText> ReadInf(std::string_view path, fs::path* host_file) {
  const fs::path file = HostOf(path);
  // host_file is set even when the read then fails.
  if (host_file) *host_file = file;
  std::error_code ec;
  // A missing file gives kErrorFileNotFound and an unreadable one kErrorAccessDenied. A parse
  // failure gives kErrorGeneralSyntax, and a wrong or absent signature kErrorWrongInfStyle.
  if (!fs::is_regular_file(file, ec)) return Result<InfText>::Fail(kErrorFileNotFound);
  auto bytes = ReadBytes(file);
  if (!bytes) return Result<InfText>::Fail(kErrorAccessDenied);
  InfText inf;
  if (!inf.Parse(DecodeTextFile(*bytes))) return Result<InfText>::Fail(platform::kErrorGeneralSyntax);
  // Windows reads only INFs that carry a Windows NT or Chicago signature.
  const InfLine* sig = inf.FindLine("Version", "Signature");
  const std::string s = sig && !sig->fields.empty() ? AsciiUpper(Trim(sig->fields[0])) : "";
  if (s != "$WINDOWS NT$" && s != "$CHICAGO$" && s != "$WINDOWS 95$")
    return Result<InfText>::Fail(platform::kErrorWrongInfStyle);
  return inf;
}

// Every id on the models lines chosen for this machine is ranked, and the lowest rank is kept.
// Ties keep the earlier match. A hardware-id match ranks by its position in the device's list; ids
// after a line's first id add 0x1000, and device compatible-id matches add 0x2000. With hardware
// ids [A, B], Dev = Sec, B ranks 1 and Dev = Sec, X, A ranks 0x1000.
std::optional<ModelChoice> ChooseModel(const InfText& inf, const DeviceIds& device, bool is64,
                                       uint32_t os_major, uint32_t os_minor) {
  const auto* mfgs = inf.Section("Manufacturer");
  if (!mfgs) return std::nullopt;
  std::optional<ModelChoice> best;
  for (const auto& mfg : *mfgs) {
    const std::string models = ModelsSection(inf, mfg, is64, os_major, os_minor);
    const auto* lines = models.empty() ? nullptr : inf.Section(models);
    if (!lines) continue;
    for (const auto& line : *lines) {
      if (line.fields.size() < 2) continue;
      for (size_t f = 1; f < line.fields.size(); ++f) {
        const std::string id = Trim(line.fields[f]);
        if (id.empty()) continue;
        const uint32_t inf_compat = f > 1 ? 0x1000 : 0;
        uint32_t rank = 0;
        if (int n = IndexOfId(device.hardware_ids, id); n >= 0)
          rank = inf_compat + uint32_t(n);
        else if (int c = IndexOfId(device.compatible_ids, id); c >= 0)
          rank = 0x2000 + inf_compat + uint32_t(c);
        else
          continue;
        if (best && best->rank <= rank) continue;
        ModelChoice m;
        // The manufacturer is the line's key, or its first field when it has none.
        m.manufacturer = mfg.key.empty() ? Trim(mfg.fields[0]) : mfg.key;
        m.description = line.key;
        m.section = Trim(line.fields[0]);
        m.actual_section = inf.ActualSection(m.section, is64);
        m.matching_id = id;
        m.rank = rank;
        // SetupAPI names the plain section when no decorated one exists, and
        // an INF may hold only its parts (Wine's bus drivers have nothing
        // but a .Services section).
        if (m.actual_section.empty() && HasSectionParts(inf, m.section)) m.actual_section = m.section;
        if (m.actual_section.empty()) continue;  // the models line names no section
        best = std::move(m);
      }
    }
  }
  return best;
}

Result<std::vector<CopyItem>> PlanCopies(const InfText& inf, const fs::path& inf_file,
                                         std::string_view section) {
  // The walk starts at the given section with the INF's folder as source root, and any error met
  // during it fails the plan.
  CopyPlanner planner;
  planner.inf = &inf;
  planner.inf_dir = inf_file.parent_path();
  planner.InstallSection(section, 0);
  if (planner.error) return Result<std::vector<CopyItem>>::Fail(planner.error);
  return planner.items;
}

Result<InstallResult> InstallInfForHardwareId(std::string_view hardware_id,
                                              std::string_view inf_path) {
  using R = Result<InstallResult>;
  // A 32-bit process on 64-bit Windows is refused before the INF is read.
  if (IsWindows64() && ProcessIs32Bit()) return R::Fail(platform::kErrorInWow64);
  if (Trim(hardware_id).empty()) return R::Fail(kErrorInvalidParameter);
  auto p = PrepareInf(inf_path);
  if (!p) return R::Fail(p.error());
  const auto version = platform::Sys().Version();
  std::vector<std::pair<std::string, ModelChoice>> targets;
  bool any_device = false;
  for (const auto& dev : PresentDevices()) {
    if (IndexOfId(dev.hardware_ids, hardware_id) < 0 && IndexOfId(dev.compatible_ids, hardware_id) < 0)
      continue;
    any_device = true;
    if (auto m = ChooseModel(p->inf, dev, IsWindows64(), version.major, version.minor))
      targets.emplace_back(dev.instance_id, std::move(*m));
  }
  // No present device carries the id.
  if (!any_device) return R::Fail(platform::kErrorNoSuchDevinst);
  // Devices with the id, but the INF has no driver for any of them.
  if (targets.empty()) return R::Fail(kErrorNoMoreItems);
  return InstallModels(*p, targets);
}

// Each present device is tried, and an INF that fits none still succeeds: InstallModels with no
// targets only stages the INF.
Result<InstallResult> StageAndInstallInf(std::string_view inf_path) {
  using R = Result<InstallResult>;
  if (IsWindows64() && ProcessIs32Bit()) return R::Fail(platform::kErrorInWow64);
  auto p = PrepareInf(inf_path);
  if (!p) return R::Fail(p.error());
  const auto version = platform::Sys().Version();
  std::vector<std::pair<std::string, ModelChoice>> targets;
  for (const auto& dev : PresentDevices())
    if (auto m = ChooseModel(p->inf, dev, IsWindows64(), version.major, version.minor))
      targets.emplace_back(dev.instance_id, std::move(*m));
  return InstallModels(*p, targets);
}

// Runs one section with no device: the section decorated for this machine is used, files are
// copied and AddReg applied without an HKR key, so HKR lines are skipped. No node is marked, and
// only the result tells whether a restart is needed.
Result<InstallResult> RunInfSection(std::string_view inf_path, std::string_view section) {
  using R = Result<InstallResult>;
  auto p = PrepareInf(inf_path);
  if (!p) return R::Fail(p.error());
  const std::string actual = p->inf.ActualSection(section, IsWindows64());
  if (actual.empty()) return R::Fail(platform::kErrorLineNotFound);
  auto plan = PlanCopies(p->inf, p->file, actual);
  if (!plan) return R::Fail(plan.error());
  if (Status s = CheckSources(*plan)) return R::Fail(s);
  if (Status s = CopyAll(*plan)) return R::Fail(s);
  if (Status s = ApplySectionAddRegs(p->inf, actual, {})) return R::Fail(s);
  InstallResult result;
  result.reboot_required = NeedsRestartFault() || SectionWantsRestart(p->inf, actual);
  return result;
}

}  // namespace vx::sim
