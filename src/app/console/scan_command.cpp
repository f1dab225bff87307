// vantrix scan: device inventory (or a replayed "Devices.ini"), the scan
// against the database in BaseDir, and the offered updates.
#include <algorithm>
#include <memory>
#include <optional>

#include "app/console/console_commands.h"
#include "app/console/console_options.h"
#include "app/console/json_writer.h"
#include "app/console/progress_bar.h"
#include "app/console/scan_report.h"
#include "common/params.h"
#include "base/text.h"
#include "engine/core_devices.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "platform/platform.h"

namespace vx::console {

namespace fs = std::filesystem;

namespace {

// This is printed after every argument error of this command, so the user sees the accepted form.
constexpr const char* kUsage = "usage: vantrix [--machine DIR] scan [--device-list FILE] [--json]\n";

// Each field is read by key, and a missing one prints as empty. For example, with no DeviceName
// and section "12", the line reads "(device 12)".
void PrintTable(std::ostream& out, const std::vector<ScanUpdate>& updates) {
  if (updates.empty()) {
    out << "No driver updates offered.\n";
    return;
  }
  // One update prints "1 update offered:", and three print "3 updates offered:".
  out << updates.size() << (updates.size() == 1 ? " update" : " updates") << " offered:\n";
  for (const ScanUpdate& u : updates) {
    std::string device = u.Value("DeviceName");
    if (device.empty()) device = "(device " + u.Value("DeviceIniSection") + ")";
    out << "\n  " << device << (u.Value("IsPending") == "1" ? "  [installed, not confirmed]" : "")
        << "\n"
        << "    installed: " << u.Value("Version1") << "  " << u.Value("Date1") << "\n"
        << "    offered:   " << u.Value("Version2") << "  " << u.Value("Date2") << "  "
        << u.Value("Vendor") << "\n"
        << "    package:   " << u.Value("FName") << "\n";
  }
}

void PrintJson(std::ostream& out, int status, int found, const std::vector<ScanUpdate>& updates,
               const std::vector<DeviceDecision>& decisions) {
  JsonWriter json(out);
  json.BeginObject();
  // Any status other than cancelled or failed, success included, is written as "finished".
  json.Field("status", status == kScanCancelled ? "cancelled"
                       : status == kScanFailed  ? "failed"
                                                : "finished");
  json.Field("found", found);
  json.Key("updates").BeginArray();
  for (const ScanUpdate& u : updates) {
    json.BeginObject();
    // Every key of the update is written as a string field, in the order the update holds them,
    // with nothing filtered.
    for (const auto& [k, v] : u.keys) json.Field(k, v);
    json.EndObject();
  }
  json.EndArray();
  json.Key("declined").BeginArray();
  for (const DeviceDecision& d : decisions) {
    const std::string decision = d.Value("Status");
    // Decisions whose Status is "Success" are skipped, so "declined" lists only the others.
    if (decision == "Success") continue;
    json.BeginObject()
        .Field("DeviceIniSection", d.section)
        .Field("DeviceName", d.Value("DeviceDescRaw"))
        .Field("EnumKey", d.Value("EnumKey"))
        .Field("Status", decision)
        .Field("Count", d.Value("Count"))
        .EndObject();
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace

// The command checks the arguments and the replay file, starts the engine, and checks that the
// database exists and passes the quick check. It then prepares the device list, runs the scan with
// an optional progress bar, and prints the results read back from the files the scan wrote. A
// cancelled or failed scan still prints its partial results before returning failure.
int ScanCommand(ConsoleContext& context, const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  // Only "--device-list" takes a value, there are no switches, and any positional argument is a
  // usage error.
  if (!ParseCommandArgs(args, {"--device-list"}, {}, parsed, error) ||
      !parsed.positional.empty()) {
    // When the parser gave no message, the failure was a positional argument, so the message names
    // the first one.
    context.Err() << "vantrix scan: " << (error.empty() ? "unexpected argument " + parsed.positional[0] : error)
                  << "\n" << kUsage;
    return kExitUsage;
  }
  std::optional<fs::path> replay;
  if (auto it = parsed.values.find("--device-list"); it != parsed.values.end()) {
    replay = U8Path(it->second);
    std::error_code ec;
    // A missing path or a folder is rejected before the engine starts, so a bad argument changes
    // nothing.
    if (!fs::is_regular_file(*replay, ec)) {
      context.Err() << "vantrix scan: no device list " << it->second
                    << "; give the path of a saved Devices.ini\n";
      return kExitUsage;
    }
  }
  // Params() is read only after the engine has started.
  if (!StartEngine(context, error)) {
    context.Err() << "vantrix: " << error << "\n";
    return kExitFailure;
  }

  DatabaseEnv env;
  env.base_dir = Params().base_dir;
  env.windows64 = platform::Sys().IsWindows64();
  env.windows_code = Params().windows_version;
  const fs::path database = DefaultDatabasePath(env);
  std::error_code ec;
  // A missing file and a damaged one both give kExitNoDatabase, each with its own advice.
  if (!fs::is_regular_file(database, ec)) {
    context.Err() << "vantrix scan: no driver database at " << PathUtf8(database)
                  << "; download one with \"vantrix update-db\" or copy "
                  << DatabaseFileName(env.windows64) << " there\n";
    return kExitNoDatabase;
  }
  if (!QuickCheckDatabase(env)) {
    context.Err() << "vantrix scan: the driver database " << PathUtf8(database)
                  << " is damaged or not for this Windows; replace it (\"vantrix update-db\")\n";
    return kExitNoDatabase;
  }

  const fs::path device_list = DefaultDeviceListPath();
  if (replay) {
    // The replay becomes the current device list: the scan writes the
    // installed-driver facts back into it, and the user's copy stays as given.
    if (!fs::equivalent(*replay, device_list, ec)) {
      // If the device list does not exist yet, equivalent reports an error and returns false, so
      // the copy goes ahead and resets ec itself.
      fs::copy_file(*replay, device_list, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        context.Err() << "vantrix scan: cannot copy " << PathUtf8(*replay) << " to "
                      << PathUtf8(device_list) << ": " << ec.message() << "\n";
        return kExitFailure;
      }
    }
  } else {
    // The "\r" returns the cursor, so the progress bar overwrites this line.
    if (context.progress) context.Err() << "Taking the device inventory...\r" << std::flush;
    DeviceListOptions list_options;
    list_options.program_file = context.program_file;
    if (!GenerateDevicesList(kDevicesFileName, list_options)) {
      context.Err() << "vantrix scan: the device inventory failed; see the event log in "
                    << PathUtf8(Params().base_dir) << "\n";
      return kExitFailure;
    }
  }

  std::unique_ptr<ProgressBar> bar;
  if (context.progress) bar = std::make_unique<ProgressBar>(context.Err());
  int found = 0;
  ScanRequest request;
  request.program_file = context.program_file;
  // The callback updates found on every notification, so the last count reported is the one kept.
  // The bar moves only on device events, and the console's cancel flag is passed back on each
  // call.
  const int status = GenerateDriverResult(
      request, [&](int s, const std::string& text, bool& cancel, int total, int found_so_far,
                   int index) {
        found = found_so_far;
        if (s == kScanDevice && bar) bar->Update(index, total, text);
        if (context.Cancelled()) cancel = true;
      });
  // The bar is destroyed before any result is printed.
  bar.reset();

  // Only this status skips printing. A cancelled or failed scan still lists what it found.
  if (status == kScanNoDatabase) {
    context.Err() << "vantrix scan: the driver database could not be opened; replace it "
                     "(\"vantrix update-db\")\n";
    return kExitNoDatabase;
  }
  // The updates are read from the scan's result file, not collected from the callback.
  const auto updates = ReadScanUpdates(DefaultScanResultPath());
  if (context.json) {
    PrintJson(context.Out(), status, found, updates, ReadDecisions(DefaultDecisionRecordPath()));
  } else {
    PrintTable(context.Out(), updates);
  }
  // The results go to Out first, and this message then goes to Err.
  if (status == kScanCancelled) {
    context.Err() << "vantrix scan: cancelled; the results above cover the devices scanned so far\n";
    return kExitFailure;
  }
  if (status == kScanFailed) {
    context.Err() << "vantrix scan: the driver database stopped answering during the scan; the "
                     "results above are incomplete (see the event log in "
                  << PathUtf8(Params().base_dir) << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace vx::console
