// vxsim: the command line for simulated machines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/params.h"
#include "base/text.h"
#include "dbgen/dbgen_lib.h"
#include "engine/driver_database.h"
#include "engine/core_devices.h"
#include "engine/core_devices_helpers.h"
#include "platform/devices.h"
#include "platform/platform.h"
#include "platform/program_entry.h"
#include "platform/sim/desktop.h"
#include "platform/sim/machine.h"
#include "platform/sim/reg_file.h"
#include "platform/sim/reg_import.h"
#include "platform/sim/scheduled_tasks.h"
#include "script_runner.h"
#include "script_verbs.h"
#include "restore_points_verb.h"
#include "vxsim/device_verbs.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// The commands that ProgramMain handles directly. restore-points and the device verbs bring their
// own usage texts, which Usage prints after this one.
constexpr const char* kUsage = R"(usage: vxsim COMMAND ...
  create DIR SAMPLE [--no-database]
                           make a machine folder DIR from a sample machine
                           (a name under data/machines or a folder), with the
                           sample driver database in the program's BaseDir
  facts DIR                print the machine's facts and folders
  import DIR FILE.reg      apply a .reg file to the machine's registry
  export DIR KEY FILE.reg  write KEY and everything below it as a .reg file
  reg DIR KEY              print a key's values and sub-keys
  samples                  list the sample machines
  window DIR CLASS TITLE   open a top-level window (kept until closed); prints its id
  close-window DIR ID      close a window opened that way
  posted DIR               list the messages posted to windows, the programs started
                           and the system requests (restart, privileges)
  devices DIR              list the machine's devices: instance id, class, driver
                           version and state
  devlist DIR FILE         write the device list file the scan reads to FILE
  run DIR SCRIPT [ARGS...] run an installer script as a program of the machine
                           (INSTALLER_SCRIPTS.md)
  msiexec DIR ARGS...      the machine's msiexec.exe: "/i PACKAGE" runs a package
  regedit DIR ARGS...      the machine's regedit.exe: "/e FILE KEY" exports, "FILE" imports
                           (Windows or host paths; "/s" is accepted and changes nothing)
  regsvr32 DIR ARGS...     the machine's regsvr32.exe: registers "zipfldr.dll"
  schtasks DIR ARGS...     the machine's schtasks.exe: /Create, /Delete, /Query by /TN
  tasks DIR                list the scheduled tasks and the schtasks command lines run
  verbs                    list the verbs of installer scripts
)";

// Exit code 2 marks a command-line mistake, apart from 1 for a failure of the command itself.
int Usage(const char* problem = nullptr) {
  if (problem) std::fprintf(stderr, "vxsim: %s\n", problem);
  std::fputs(kUsage, stderr);
  std::fputs(kRestorePointsUsage, stderr);
  std::fputs(vxsim::kDeviceVerbsUsage, stderr);
  return 2;
}

fs::path SampleDir(const std::string& name) {
  std::error_code ec;
  // An existing folder of that name wins over a sample of the same name under VX_DATA_DIR.
  if (fs::is_directory(name, ec)) return name;
  return fs::path(VX_DATA_DIR) / "machines" / name;
}

// Null when the machine folder cannot be opened, after printing why; callers then return 1.
std::unique_ptr<sim::Machine> OpenOrSay(const std::string& dir) {
  std::string error;
  auto m = sim::Machine::Open(dir, error);
  if (!m) std::fprintf(stderr, "vxsim: %s\n", error.c_str());
  return m;
}

// Lowercase byte pairs joined by commas: the bytes 0x01 and 0xAB give "01,ab".
std::string Hex(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ',';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Show(const platform::RegValue& v) {
  switch (v.type) {
    case platform::kRegSz:
      return "REG_SZ " + platform::DecodeRegString(v.data);
    case platform::kRegExpandSz:
      return "REG_EXPAND_SZ " + platform::DecodeRegString(v.data);
    case platform::kRegDword: {
      uint32_t d = 0;
      // The bytes are read little-endian, so 2a 00 00 00 gives 42. Data shorter than four bytes
      // leaves d at 0.
      for (int i = 3; i >= 0 && v.data.size() >= 4; --i) d = (d << 8) | static_cast<unsigned char>(v.data[i]);
      return "REG_DWORD " + std::to_string(d);
    }
    case platform::kRegMultiSz: {
      std::string out = "REG_MULTI_SZ";
      for (const auto& s : platform::DecodeRegMultiString(v.data)) out += " \"" + s + "\"";
      return out;
    }
    default:
      // A type without a decoder shows its number and its raw bytes.
      return "type " + std::to_string(v.type) + " hex:" + Hex(v.data);
  }
}

int Facts(sim::Machine& m) {
  auto& sys = m.Sys();
  auto v = sys.Version();
  auto loc = sys.Locale();
  std::printf("Windows      %u.%u build %u, %s\n", v.major, v.minor, v.build,
              sys.IsWindows64() ? "64-bit" : "32-bit");
  std::printf("Computer     %s, user %s%s\n", sys.ComputerName().c_str(), sys.UserName().c_str(),
              m.facts().is_admin ? " (administrator)" : "");
  // Shifting the byte count down by 20 bits gives whole megabytes, rounded down.
  std::printf("Memory       %llu MB\n", static_cast<unsigned long long>(sys.TotalMemory() >> 20));
  // The model and board lines appear only when the machine's facts name them.
  if (!m.facts().model.empty())
    std::printf("Model        %s %s\n", m.facts().manufacturer.c_str(), m.facts().model.c_str());
  if (!m.facts().board_product.empty())
    std::printf("Board        %s %s\n", m.facts().board_manufacturer.c_str(), m.facts().board_product.c_str());
  std::printf("Locale       %s, short date %s, long time %s, decimal '%s', code page %u\n",
              loc.language_name.c_str(), loc.short_date.c_str(), loc.long_time.c_str(),
              loc.decimal_separator.c_str(), loc.ansi_code_page);
  using platform::KnownFolder;
  const std::pair<const char*, KnownFolder> folders[] = {
      {"Windows", KnownFolder::kWindows},   {"System", KnownFolder::kSystem},
      {"AppData", KnownFolder::kAppData},   {"Documents", KnownFolder::kDocuments},
      {"Program", KnownFolder::kProgram},   {"Temp", KnownFolder::kTemp}};
  for (const auto& [label, f] : folders) {
    fs::path host = sys.Folder(f);
    // Each folder is printed as the machine sees it and, in parentheses, where it lives on the
    // host.
    std::printf("%-12s %s  (%s)\n", label, sys.WindowsPath(host).c_str(), host.c_str());
  }
  for (const auto& [drive, device] : m.facts().dos_devices)
    std::printf("DOS device   %s -> %s\n", drive.c_str(), device.c_str());
  return 0;
}

int PrintKey(sim::Machine& m, const std::string& full) {
  platform::RegRoot root;
  std::string path;
  // An unknown root is a usage mistake, so the call exits with 2 and prints the usage text.
  if (!sim::SplitRegPath(full, root, path)) return Usage("unknown registry root");
  auto key = m.Reg().OpenKey(root, path, false);
  if (!key) {
    std::fprintf(stderr, "vxsim: key %s: error %u\n", full.c_str(), key.error());
    return 1;
  }
  std::printf("[%s]\n", full.c_str());
  if (auto names = (*key)->ValueNames())
    for (const auto& n : *names)
      if (auto v = (*key)->QueryValue(n))
        std::printf("  %s = %s\n", n.empty() ? "(Default)" : n.c_str(), Show(*v).c_str());
  if (auto kids = (*key)->SubKeyNames())
    for (const auto& k : *kids) std::printf("  [%s]\n", k.c_str());
  return 0;
}

int Import(sim::Machine& m, const std::string& file) {
  // Binary mode hands the file's bytes to the .reg parser unchanged.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vxsim: cannot read %s\n", file.c_str());
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::vector<sim::RegFileKey> keys;
  sim::RegFileError err;
  // The whole file is parsed before any key is written, so a syntax error leaves the registry
  // untouched and reports the line it stopped at.
  if (!sim::ParseRegFile(ss.str(), keys, err)) {
    std::fprintf(stderr, "vxsim: %s:%d: %s\n", file.c_str(), err.line, err.reason.c_str());
    return 1;
  }
  if (Status s = sim::ImportRegKeys(m.Reg(), keys); s != kErrorSuccess) {
    std::fprintf(stderr, "vxsim: import of %s failed with error %u\n", file.c_str(), s);
    return 1;
  }
  return 0;
}

int Export(sim::Machine& m, const std::string& key, const std::string& file) {
  auto keys = sim::ExportRegKeys(m.Reg(), key);
  if (!keys) {
    std::fprintf(stderr, "vxsim: cannot export %s: error %u\n", key.c_str(), keys.error());
    return 1;
  }
  // The file is opened only after the export succeeded, so a failed export leaves an existing file
  // alone; trunc replaces any old content.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << sim::WriteRegFile(*keys);
  // The flush makes a write failure show up here, before the function returns 0.
  if (!out.flush()) {
    std::fprintf(stderr, "vxsim: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}

// What registering the shell's ZIP folders leaves behind; other servers
// only need to exist in the system folder.
int RegisterServer(sim::Machine& m, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("regsvr32 needs one DLL");
  // Only the file name counts, whatever folder the argument names.
  const std::string name = PathUtf8(U8Path(args[0]).filename());
  if (SameText(name, "zipfldr.dll")) {
    auto s = platform::WriteRegString(m.Reg(), platform::RegRoot::kLocalMachine,
                                      "SOFTWARE\\Classes\\.zip\\CompressedFolder\\ShellNew", "Data",
                                      "PK");
    return s == kErrorSuccess ? 0 : 1;
  }
  std::error_code ec;
  // Exit code 3 when the DLL is not in the machine's system folder; an error during the check
  // counts as missing.
  return fs::exists(m.Sys().Folder(platform::KnownFolder::kSystem) / U8Path(name), ec) ? 0 : 3;
}

// Started as the machine's schtasks.exe, the Windows command line is the
// truth (its quoting is Windows'); from a host shell the arguments are.
int Schtasks(sim::Machine& m, const std::vector<std::string>& args) {
  // The machine's command line is read first, and its first word tells whether this process was
  // started as schtasks.exe.
  std::string line = ProgramCommandLine();
  auto words = sim::SplitWindowsArgs(line);
  std::vector<std::string> rest;
  const auto ends_schtasks = [](const std::string& w) {
    // The last twelve characters are compared without case, so a path ending in "SCHTASKS.EXE"
    // matches.
    return w.size() >= 12 && SameText(std::string_view(w).substr(w.size() - 12), "schtasks.exe");
  };
  if (!words.empty() && ends_schtasks(words[0])) {
    rest.assign(words.begin() + 1, words.end());
  } else {
    // From a host shell, args are vxsim, schtasks, DIR and then the schtasks arguments. The
    // rebuilt line joins them with single blanks and no quoting.
    rest.assign(args.begin() + 3, args.end());
    line = "schtasks";
    for (const auto& a : rest) line += " " + a;
  }
  std::string out;
  int rc = sim::RunSchtasks(m, rest, line, out);
  // The output goes to stdout on success and to stderr otherwise, with rc as the exit code either
  // way.
  std::fprintf(rc == 0 ? stdout : stderr, "%s\n", out.c_str());
  return rc;
}

int ListTasks(sim::Machine& m) {
  // The tasks defined on the machine come first, then each schtasks command line recorded as run.
  for (const auto& t : sim::ScheduledTasks(m))
    std::printf("task    %s: %s (%s, %s)\n", t.name.c_str(), t.command.c_str(), t.trigger.c_str(),
                t.run_level.c_str());
  for (const auto& c : sim::SchtasksCalls(m)) std::printf("ran     %s\n", c.c_str());
  return 0;
}

int Posted(sim::Machine& m) {
  sim::Desktop desktop(m);
  for (const auto& p : desktop.Posted())
    std::printf("posted  window %llu \"%s\" (%s): message %u %s wParam %llu lParam %lld\n",
                static_cast<unsigned long long>(p.window), p.window_title.c_str(),
                p.window_class.c_str(), p.message, p.message_name.c_str(),
                static_cast<unsigned long long>(p.wparam), static_cast<long long>(p.lparam));
  for (const auto& s : desktop.Started())
    std::printf("started %s %s (pid %lld)\n", s.program.c_str(), s.args.c_str(),
                static_cast<long long>(s.pid));
  // Restarts and privileges asked for, recorded instead of carried out.
  for (const auto& r : desktop.Requests())
    std::printf("request %s %s (pid %lld)\n", r.kind.c_str(), r.detail.c_str(),
                static_cast<long long>(r.pid));
  return 0;
}

// The devices as the device services report them, one line each.
int Devices() {
  // Reads the attached machine through the platform's device services, so AttachOrSay must come
  // first, as ProgramMain does.
  auto set = platform::OpenDeviceInfoSet();
  if (!set) {
    std::fprintf(stderr, "vxsim: cannot open the device set (error %u)\n", set.error());
    return 1;
  }
  // Indices run from 0 until Enum fails, and the first failing index ends the list.
  for (uint32_t i = 0;; ++i) {
    auto dev = (*set)->Enum(i);
    if (!dev) break;
    auto cls = platform::RegistryString(**set, *dev, platform::kSpdrpClass);
    auto driver = platform::RegistryString(**set, *dev, platform::kSpdrpDriver);
    // The driver version comes from the driver's class key and stays empty when the device names
    // no driver.
    std::string version = driver ? ReadClassKeyString(*driver, "DriverVersion") : std::string();
    platform::NodeState node = (*set)->NodeStatus(*dev);
    // A status query that does not answer kCrSuccess means "not present". Otherwise the problem
    // flag picks "problem N" over "ok".
    std::string state = node.cr != platform::kCrSuccess ? "not present"
                        : (node.status & platform::kDnHasProblem)
                            ? "problem " + std::to_string(node.problem)
                            : "ok";
    // Missing values print as "-" so that every line has four columns.
    std::printf("%-70s %-16s %-18s %s\n", dev->instance_id.c_str(),
                cls ? cls->c_str() : "-", version.empty() ? "-" : version.c_str(), state.c_str());
  }
  return 0;
}

// Attaches the platform layer to the machine folder and prints why when it cannot; the caller
// returns 1 on false.
bool AttachOrSay(const std::string& dir) {
  std::string error;
  if (platform::Attach(dir, error)) return true;
  std::fprintf(stderr, "vxsim: %s\n", error.c_str());
  return false;
}

// The sample database in the new machine's BaseDir, as the product's
// installer would have shipped it. Generated deterministically (about a
// second), so every machine made from a sample scans the same.
bool InstallSampleDatabase(const std::string& dir) {
  if (!AttachOrSay(dir)) return false;
  // The order is Attach, then InitParams, and only after both is Params().base_dir read below.
  InitParams(kProductFolderName, {}, {}, false);
  const bool x64 = platform::Sys().IsWindows64();
  dbgen::DbOptions options;
  options.size = dbgen::DbSize::kSample;
  options.seed = dbgen::kSampleSeed;
  // The database matches the machine's word size, 64 or 32, and its file name follows the same
  // choice.
  options.arch = x64 ? 64 : 32;
  const fs::path target = Params().base_dir / DatabaseFileName(x64);
  std::string error;
  const bool ok = dbgen::WriteDriverDatabase(options, target, &error);
  // The platform is detached whether or not the write worked, before the outcome is reported.
  platform::Detach();
  if (!ok) std::fprintf(stderr, "vxsim: cannot write the sample database: %s\n", error.c_str());
  return ok;
}

// The helper program sits in the program folder as on an installed PC: a
// link to the native build of Tolmark64, which the machine runs as
// "...\Tolmark64.exe".
bool InstallHelperProgram(const std::string& dir) {
#ifdef VX_TOLMARK64_EXE
  if (!AttachOrSay(dir)) return false;
  const fs::path folder = platform::Sys().Folder(platform::KnownFolder::kProgram);
  // Only the folder path is needed from the machine, so the platform is detached before the host
  // file system is touched.
  platform::Detach();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_symlink fails when the name already exists, so an existing entry is removed first.
  fs::remove(folder / "Tolmark64.exe", ec);
  fs::create_symlink(VX_TOLMARK64_EXE, folder / "Tolmark64.exe", ec);
  // Each call clears ec when it succeeds, so this test sees only the symlink's outcome.
  if (ec) {
    std::fprintf(stderr, "vxsim: cannot place Tolmark64.exe: %s\n", ec.message().c_str());
    return false;
  }
#endif
  // Without VX_TOLMARK64_EXE nothing is placed, and create still succeeds.
  return true;
}

}  // namespace

int ProgramMain(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  const std::string& cmd = args[1];
  // need(n) is true when exactly n words follow the command name.
  auto need = [&](size_t n) { return args.size() == n + 2; };
  if (cmd == "samples") {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(VX_DATA_DIR) / "machines", ec))
      if (e.is_directory()) std::printf("%s\n", e.path().filename().c_str());
    return 0;
  }
  if (cmd == "create") {
    // --no-database is recognised only as the fifth word; any other fifth word makes the call a
    // usage error.
    const bool no_database = args.size() == 5 && args[4] == "--no-database";
    if (!need(2) && !no_database) return Usage("create needs DIR and SAMPLE");
    std::string error;
    // The machine folder must exist before the database and the helper program are written into
    // it.
    if (!sim::Machine::Create(args[2], SampleDir(args[3]), error)) {
      std::fprintf(stderr, "vxsim: %s\n", error.c_str());
      return 1;
    }
    // If either step fails, the command returns 1 and leaves the machine folder as far as it was
    // built.
    if (!no_database && !InstallSampleDatabase(args[2])) return 1;
    if (!InstallHelperProgram(args[2])) return 1;
    std::printf("created machine %s from %s\n", args[2].c_str(), args[3].c_str());
    return 0;
  }
  if (cmd == "facts" || cmd == "reg" || cmd == "import" || cmd == "export") {
    // Word counts after the command: facts takes DIR; reg and import take DIR plus one word;
    // export takes DIR KEY FILE.
    size_t want = cmd == "facts" ? 1 : cmd == "export" ? 3 : 2;
    if (!need(want)) return Usage(("wrong arguments for " + cmd).c_str());
    auto m = OpenOrSay(args[2]);
    if (!m) return 1;
    if (cmd == "facts") return Facts(*m);
    if (cmd == "reg") return PrintKey(*m, args[3]);
    if (cmd == "import") return Import(*m, args[3]);
    return Export(*m, args[3], args[4]);
  }
  if (cmd == "window" || cmd == "close-window" || cmd == "posted") {
    // The forms are window DIR CLASS TITLE, close-window DIR ID and posted DIR.
    size_t want = cmd == "window" ? 3 : cmd == "close-window" ? 2 : 1;
    if (!need(want)) return Usage(("wrong arguments for " + cmd).c_str());
    auto m = OpenOrSay(args[2]);
    if (!m) return 1;
    sim::Desktop desktop(*m);
    if (cmd == "posted") return Posted(*m);
    if (cmd == "window") {
      auto w = desktop.OpenWindow(args[3], args[4], 0);
      if (!w) return 1;
      std::printf("%llu\n", static_cast<unsigned long long>(*w));
      return 0;
    }
    char* end = nullptr;
    // Window ids are decimal, and trailing text after the digits is a usage error.
    unsigned long long id = std::strtoull(args[3].c_str(), &end, 10);
    if (!end || *end) return Usage("close-window needs a window id");
    return desktop.CloseWindow(id) == kErrorSuccess ? 0 : 1;
  }
  if (cmd == "devices" || cmd == "devlist") {
    if (!need(cmd == "devices" ? 1 : 2)) return Usage(("wrong arguments for " + cmd).c_str());
    // The device commands work through the attached platform rather than through a Machine object.
    if (!AttachOrSay(args[2])) return 1;
    if (cmd == "devices") return Devices();
    DeviceListCounters counters;
    // The counters report what the list writer saw; only a failed write exits with 1.
    if (!GenerateDevicesListFile(U8Path(args[3]), {}, &counters)) return 1;
    std::printf("%d devices, %d listed, %d duplicates, %d empty, %d ignored\n", counters.total,
                counters.unique, counters.duplicates, counters.empty, counters.ignored);
    return 0;
  }
  if (cmd == "verbs") {
    for (const auto* verb : script::AllVerbs())
      std::printf("%.*s\n", static_cast<int>(verb->usage.size()), verb->usage.data());
    return 0;
  }
  if (cmd == "run" || cmd == "msiexec") {
    // run needs DIR and SCRIPT, while msiexec needs only DIR; a missing "/i" is left to
    // RunMsiexec, which answers 1639.
    if (args.size() < (cmd == "run" ? 4u : 3u)) return Usage(("wrong arguments for " + cmd).c_str());
    if (!AttachOrSay(args[2])) return 1;
    // The machine used is the one Attach has just made current.
    auto* machine = sim::CurrentMachine();
    if (cmd == "msiexec")
      return script::RunMsiexec(*machine, {args.begin() + 3, args.end()});
    return script::RunScriptFile(*machine, U8Path(args[3]), {args.begin() + 4, args.end()});
  }
  if (cmd == "regedit" || cmd == "regsvr32") {
    if (args.size() < 3) return Usage(("wrong arguments for " + cmd).c_str());
    auto m = OpenOrSay(args[2]);
    if (!m) return 1;
    std::vector<std::string> rest;
    // "/s" is dropped wherever it appears, so "regedit /s FILE" imports FILE.
    for (size_t i = 3; i < args.size(); ++i)
      if (!SameText(args[i], "/s")) rest.push_back(args[i]);
    if (cmd == "regsvr32") return RegisterServer(*m, rest);
    // A host path (tests, developers) is taken as it stands.
    auto host = [&](const std::string& p) {
      // A path starting with '/' is taken as a host path; anything else is a Windows path mapped
      // onto the machine's drives.
      return !p.empty() && p[0] == '/' ? p : PathUtf8(m->Sys().HostPath(p));
    };
    if (!rest.empty() && SameText(rest[0], "/e")) {
      if (rest.size() != 3) return Usage("regedit /e needs FILE and KEY");
      // The form is regedit /e FILE KEY, but Export takes KEY before FILE, hence the swapped
      // order.
      return Export(*m, rest[2], host(rest[1]));
    }
    if (rest.size() != 1) return Usage("regedit needs one FILE to import");
    return Import(*m, host(rest[0]));
  }
  if (cmd == "schtasks" || cmd == "tasks") {
    if (args.size() < 3) return Usage(("wrong arguments for " + cmd).c_str());
    auto m = OpenOrSay(args[2]);
    if (!m) return 1;
    if (cmd == "tasks") return ListTasks(*m);
    return Schtasks(*m, args);
  }
  // restore-points and the device verbs receive the full args, DIR included, and check them
  // themselves.
  if (cmd == "restore-points") return RestorePointsVerb(args);
  if (vxsim::IsDeviceVerb(cmd)) return vxsim::RunDeviceVerb(args);
  return Usage(("unknown command " + cmd).c_str());
}

}  // namespace vx
