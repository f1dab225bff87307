/*
 * Installs one driver package of the last scan, or scans, downloads and installs every offered
 * update, and reports each package's outcome. Both commands start an EngineSession and check the
 * driver database. Each package then goes to InstallOne, which runs the install through the
 * session while this thread answers the install stages in a callback. InstallOutcomeWord turns the
 * closing stage into an outcome word, Print writes the outcomes as text or JSON, and ExitCodeOf
 * picks the exit code from them. While an installer runs, standard output is pointed at standard
 * error, so only the results reach standard output.
 */
#include "app/console/install_command.h"

#include <cstdio>
#include <iostream>
#include <map>

#include "app/console/console_options.h"
#include "app/console/engine_session.h"
#include "app/console/json_writer.h"
#include "base/text.h"
#include "common/params.h"
#include "engine/core_devices.h"
#include "engine/core_driver_list.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "engine/main_thread.h"
#include "engine/package_downloads.h"
#include "install/device_snapshots.h"
#include "install/install_pipeline.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <io.h>
// The descriptor calls under their Windows CRT names; the POSIX names below are used elsewhere, so
// the redirection and the terminal check build on both.
#define VX_ISATTY _isatty
#define VX_FILENO _fileno
#define VX_DUP _dup
#define VX_DUP2 _dup2
#define VX_CLOSE _close
#else
#include <unistd.h>
#define VX_ISATTY isatty
#define VX_FILENO fileno
#define VX_DUP dup
#define VX_DUP2 dup2
#define VX_CLOSE close
#endif

namespace vx::console {

namespace fs = std::filesystem;

namespace {

// While an installer runs, whatever it writes to the inherited standard
// output goes to standard error, so the results (and --json) stay clean.
class StdoutToStderr {
 public:
  // Flushes the C stream first, so text buffered before the swap still reaches the real standard
  // output. Descriptor 1 is kept in saved_, and descriptor 1 is made a copy of descriptor 2 only
  // when that dup succeeded.
  StdoutToStderr() {
    std::fflush(stdout);
    saved_ = VX_DUP(1);
    if (saved_ >= 0) VX_DUP2(2, 1);
  }
  // Pushes what the installer left in the C stream out to standard error, then puts the saved
  // descriptor back on 1 and closes the copy. After a failed dup nothing was redirected, so
  // nothing is restored.
  ~StdoutToStderr() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      VX_DUP2(saved_, 1);
      VX_CLOSE(saved_);
    }
  }
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  // -1 while no redirection is in force.
  int saved_ = -1;
};

// One result row: outcome is a word of InstallOutcomeWord or "not-downloaded", and devices holds
// the instance ids of the package's devices, possibly none.
struct PackageOutcome {
  std::string package;
  std::string outcome;
  std::vector<std::string> devices;
};

// Stage 8 is answered with a question instead of shown, and unknown numbers give an empty text.
const char* StageText(int stage) {
  switch (stage) {
    case 1: return "a network device is among the targets: the connection will be interrupted";
    case 2: return "creating a restore point";
    case 3: return "unpacking";
    case 4: return "installing";
    case 5: return "checking the devices";
    case 6: return "installed";
    case 7: return "installed; Windows must restart";
    case 9: return "the result is known after the next Windows restart";
    case 10: return "failed";
    case 11: return "cancelled";
    default: return "";
  }
}

// A question on the terminal; without one (or a "no") the answer is no.
bool Ask(ConsoleContext& context, const std::string& question, bool yes) {
  // With --yes every question is a yes. Without a terminal on standard input, or at end of input,
  // the answer is no, so an unattended run never blocks. After trimming, only a first character y
  // or Y counts as yes.
  if (yes) return true;
  if (!VX_ISATTY(VX_FILENO(stdin))) return false;
  context.Err() << question << " [y/N] " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  line = Trim(line);
  return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

// The quick check runs only when the database file exists for this machine's Windows version and
// bitness; the callers exit with kExitNoDatabase when this fails.
bool UsableDatabase(ConsoleContext& context, const char* command) {
  DatabaseEnv env;
  env.base_dir = Params().base_dir;
  env.windows64 = platform::Sys().IsWindows64();
  env.windows_code = Params().windows_version;
  std::error_code ec;
  if (!fs::is_regular_file(DefaultDatabasePath(env), ec) || !QuickCheckDatabase(env)) {
    context.Err() << "vantrix " << command << ": no usable driver database at "
                  << PathUtf8(DefaultDatabasePath(env)) << "; run \"vantrix update-db\"\n";
    return false;
  }
  return true;
}

PackageOutcome InstallOne(ConsoleContext& context, EngineSession& engine,
                          const std::string& package, bool yes) {
  PackageOutcome out;
  out.package = package;
  {
    // Devices are collected before the download check, so a package that is not downloaded still
    // reports its devices.
    CollectResult c = CollectDevices(package);
    for (const auto& d : c.devices) out.devices.push_back(d->EnumKey);
  }
  std::error_code ec;
  // Only a plain name is joined to the download folder; any other name, or a missing file, ends as
  // not-downloaded without an install.
  if (!IsPlainPackageName(package) ||
      !fs::is_regular_file(Params().download_dir / U8Path(package), ec)) {
    out.outcome = "not-downloaded";
    return out;
  }
  // last holds the latest closing stage, shown the stage printed last, and manual_success the
  // answer at stage 8; all three are read after Install returns.
  int last = 0;
  int shown = 0;
  bool manual_success = false;
  const bool quiet = context.json;
  // Runs on this thread: the engine's install thread hands every stage over.
  auto callback = [&](int stage, bool& answer, uint64_t first, uint64_t second) {
    // --yes forces a no here, so an unattended run never claims a manual install.
    if (stage == 8) {
      // Claiming a manual install is the administrator's word only.
      answer = !yes && Ask(context, package + ": nothing changed. Was the driver installed by hand?",
                           false);
      manual_success = answer;
      return;
    }
    // answer is set only when the user does not confirm, the same value a console cancel sets at
    // the other stages.
    if (stage == 1) {
      if (!quiet) context.Err() << package << ": " << StageText(1) << "\n";
      if (!Ask(context, "Continue?", yes)) answer = true;
      return;
    }
    if (context.Cancelled()) answer = true;
    if (stage >= 6) last = stage;
    // Stage 4 repeats while an installer runs, 5 while the checks wait, 3
    // with the unpacking's amounts: each is shown once.
    if (quiet || stage == shown) return;
    // A stage is printed only when it differs from the one printed last, so a run 4,4,4,5 prints
    // two lines.
    shown = stage;
    context.Err() << package << ": " << StageText(stage);
    // For the closing stages 6, 7, 9 and 10, first carries a device count.
    if (stage >= 6 && stage <= 10) context.Err() << " (" << first << " device(s))";
    context.Err() << "\n";
    (void)second;
  };
  // What context.Out() holds is flushed before descriptor 1 is swapped, so it is not sent to
  // standard error.
  context.Out().flush();
  {
    StdoutToStderr guard;
    // When no install thread starts, no stage arrives, last stays 0 and the outcome becomes
    // failed.
    engine.Install(package, callback);
  }
  // The install succeeds either by a changed device (a closing stage of 6
  // or 7) or by the administrator's word at stage 8.
  out.outcome = InstallOutcomeWord(last, manual_success);
  return out;
}

// JSON ends with a newline. Text prints one line per device, or a single line for a package
// without devices; outcome words missing from kWords print as they are.
void Print(ConsoleContext& context, const std::vector<PackageOutcome>& outcomes) {
  if (context.json) {
    JsonWriter json(context.Out());
    json.BeginObject().Key("packages").BeginArray();
    for (const auto& o : outcomes) {
      json.BeginObject().Field("package", o.package).Field("outcome", o.outcome).Key("devices");
      json.BeginArray();
      for (const auto& d : o.devices) json.String(d);
      json.EndArray().EndObject();
    }
    json.EndArray().EndObject();
    context.Out() << "\n";
    return;
  }
  static const std::map<std::string, std::string> kWords = {
      {"installed", "installed"},
      {"restart-needed", "restart needed"},
      {"after-restart", "known after restart"},
      {"failed", "failed"},
      {"cancelled", "cancelled"},
      {"not-downloaded", "not downloaded"}};
  for (const auto& o : outcomes) {
    const std::string word = kWords.count(o.outcome) ? kWords.at(o.outcome) : o.outcome;
    if (o.devices.empty()) context.Out() << word << "  " << o.package << "\n";
    for (const auto& d : o.devices) context.Out() << word << "  " << d << "  " << o.package << "\n";
  }
}

// Any outcome other than installed, restart-needed or after-restart fails at once. Examples:
// installed plus after-restart gives kExitRestartNeeded, restart-needed plus failed gives
// kExitFailure, and no outcomes gives kExitOk.
int ExitCodeOf(const std::vector<PackageOutcome>& outcomes) {
  bool restart = false;
  for (const auto& o : outcomes) {
    if (o.outcome == "restart-needed" || o.outcome == "after-restart") restart = true;
    else if (o.outcome != "installed") return kExitFailure;
  }
  return restart ? kExitRestartNeeded : kExitOk;
}

}  // namespace

// Stage 10 and any stage without its own case, such as 0, fall to the default. There result, the
// answer given at stage 8, decides between installed and failed.
std::string InstallOutcomeWord(int last_stage, bool result) {
  switch (last_stage) {
    case 6: return "installed";
    case 7: return "restart-needed";
    case 9: return "after-restart";
    case 11: return "cancelled";
    default: return result ? "installed" : "failed";  // 10: failed, or installed by hand
  }
}

int InstallCommand(ConsoleContext& context, const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  if (!ParseCommandArgs(args, {}, {"--yes"}, parsed, error) || parsed.positional.size() != 1) {
    context.Err() << "vantrix install: " << (error.empty() ? "name one package" : error)
                  << "\nusage: vantrix [--machine DIR] install PACKAGE [--yes] [--json]\n";
    return kExitUsage;
  }
  // The engine's start settles the installs that waited for a restart.
  EngineSession engine;
  if (!engine.Start(context, error)) {
    context.Err() << "vantrix: " << error << "\n";
    return kExitFailure;
  }
  if (!UsableDatabase(context, "install")) return kExitNoDatabase;
  const std::string& name = parsed.positional.front();
  std::string package;
  const fs::path& base = Params().base_dir;
  // The result list is searched before the history, by package or file name through SameText. The
  // first match wins and yields its package name.
  for (const auto* list : {&GetDriverResultList(true, base), &GetDriverHistoryList(true, base)})
    for (const auto& e : *list)
      if (package.empty() && (SameText(e->package_name, name) || SameText(e->file_name, name)))
        package = e->package_name;
  if (package.empty()) {
    context.Err() << "vantrix install: \"" << name
                  << "\" is no package of the last scan (see \"vantrix list\")\n";
    return kExitUsage;
  }
  std::vector<PackageOutcome> outcomes{
      InstallOne(context, engine, package, parsed.switches.count("--yes") > 0)};
  Print(context, outcomes);
  return ExitCodeOf(outcomes);
}

int UpdateCommand(ConsoleContext& context, const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  if (!ParseCommandArgs(args, {}, {"--yes"}, parsed, error) || !parsed.positional.empty()) {
    context.Err() << "vantrix update: " << (error.empty() ? "takes no package names" : error)
                  << "\nusage: vantrix [--machine DIR] update [--yes] [--json]\n";
    return kExitUsage;
  }
  EngineSession engine;
  if (!engine.Start(context, error)) {
    context.Err() << "vantrix: " << error << "\n";
    return kExitFailure;
  }
  if (!UsableDatabase(context, "update")) return kExitNoDatabase;
  if (!context.json) context.Err() << "scanning the devices\n";
  // update scans afresh: the device list first, then the driver result without a diagnostic
  // archive.
  if (!GenerateDevicesList()) {
    context.Err() << "vantrix update: the devices could not be read\n";
    return kExitFailure;
  }
  ScanRequest request;
  request.diagnostic_archive = false;
  if (GenerateDriverResult(request, {}) != kScanFinished) {
    context.Err() << "vantrix update: the scan did not finish\n";
    return kExitFailure;
  }
  const TDriversList& offered = GetDriverResultList(true, Params().base_dir);
  std::vector<PackageDownload> wanted;
  // Taken from the last entry to the first, the order the pages show; downloads and installs
  // follow this order.
  for (size_t i = offered.size(); i-- > 0;)
    wanted.push_back({offered[i].file_name, offered[i].package_name, offered[i].md5_hash});

  // Downloads through the engine's service, served on this thread.
  PumpedMainThread& main = engine.Main();
  PackageDownloadConfig config;
  config.main = &main;
  config.limit = StoredDownloadLimit();
  // Filled by the download callbacks, which run on this thread while it is pumped. operator[]
  // below reads a package without a kDownloaded report as false.
  std::map<std::string, bool> downloaded;
  {
    PackageDownloads downloads(config);
    for (const auto& w : wanted) {
      const std::string name = w.package_name;
      if (!context.json) context.Err() << "downloading " << name << "\n";
      downloads.Queue(w, [&downloaded, name](const DownloadReport& r) {
        if (r.status == DownloadStatus::kDownloaded) downloaded[name] = true;
      });
    }
    // The pump lets the download service deliver its reports. A cancel is checked every 50 ms and
    // stops all downloads. The downloads object is destroyed before any install starts.
    while (!downloads.Idle()) {
      main.PumpFor(std::chrono::milliseconds(50));
      if (context.Cancelled()) downloads.StopAll();
    }
  }
  const bool yes = parsed.switches.count("--yes") > 0;
  std::vector<PackageOutcome> outcomes;
  // After a cancel, every remaining package is recorded as cancelled without an install.
  for (const auto& w : wanted) {
    if (context.Cancelled()) {
      outcomes.push_back({w.package_name, "cancelled", {}});
      continue;
    }
    if (!downloaded[w.package_name]) {
      PackageOutcome o{w.package_name, "not-downloaded", {}};
      CollectResult c = CollectDevices(w.package_name);
      for (const auto& d : c.devices) o.devices.push_back(d->EnumKey);
      outcomes.push_back(o);
      continue;
    }
    outcomes.push_back(InstallOne(context, engine, w.package_name, yes));
  }
  // The notice is for text only; JSON still writes an empty packages array.
  if (outcomes.empty() && !context.json) context.Out() << "No driver updates offered.\n";
  Print(context, outcomes);
  return ExitCodeOf(outcomes);
}

}  // namespace vx::console
