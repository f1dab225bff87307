// vantrix update-db: runs the database updater the result page runs before
// a scan, with the console's loop serving the updater's notifications.
#include "app/console/update_db_command.h"

#include <memory>

#include "app/console/console_options.h"
#include "app/console/json_writer.h"
#include "app/console/progress_bar.h"
#include "common/params.h"
#include "base/text.h"
#include "engine/main_thread.h"
#include "platform/platform.h"
#include "updates/core_updater.h"

namespace vx::console {

namespace {

// Codes other than the three named, kExitDbNone included, map to "failed-no-database".
const char* ResultName(int code) {
  switch (code) {
    case kExitDbUpdated: return "updated";
    case kExitDbUpToDate: return "up-to-date";
    case kExitDbKept: return "failed-previous-kept";
    default: return "failed-no-database";
  }
}

}  // namespace

// The command checks the arguments, starts the engine and builds the updater on a pumped main
// thread. If the updater refused to start, it classifies the result from the block reason and from
// whether a usable database exists. Otherwise it pumps until the updater has finished. The result
// code is printed or written as JSON and is also the exit code.
int UpdateDbCommand(ConsoleContext& context, const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  // "--force" is the only accepted option; it is a switch, and any positional argument is an
  // error.
  if (!ParseCommandArgs(args, {}, {"--force"}, parsed, error) || !parsed.positional.empty()) {
    context.Err() << "vantrix update-db: " << (error.empty() ? "unexpected argument" : error)
                  << "\nusage: vantrix [--machine DIR] update-db " << kUpdateDbUsage << "\n";
    return kExitUsage;
  }
  if (!StartEngine(context, error)) {
    context.Err() << "vantrix: " << error << "\n";
    return kExitFailure;
  }

  // The updater's notifications arrive through this object, so the config is built from it before
  // the updater is created.
  PumpedMainThread main;
  UpdaterConfig config = ProgramUpdaterConfig(main);
  config.force = parsed.switches.count("--force") > 0;
  DatabaseUpdater updater(config);

  std::unique_ptr<ProgressBar> bar;
  // No bar is shown in JSON mode, so stderr carries no progress text there.
  if (context.progress && !context.json) bar = std::make_unique<ProgressBar>(context.Err());
  // last_code stays -1 until the first notification.
  int last_code = -1;
  bool cancelled = false;
  // Every notification checks for Ctrl+C, so a cancel takes effect at the next one. For example,
  // position 5242880 of total 10485760 shows as 5120 of 10240 KiB. Any code other than progress or
  // extracting clears the bar.
  auto callback = [&](int code, int32_t position, bool* cancel, int32_t total) {
    last_code = code;
    if (context.Cancelled()) {
      *cancel = true;
      cancelled = true;
    }
    if (!bar) return;
    if (code == kUpdateProgress) {
      bar->Update(position / 1024, total / 1024, "Downloading the driver database (KiB)");
    } else if (code == kUpdateExtracting) {
      bar->Update(0, 0, "Extracting and indexing");
    } else {
      bar->Clear();
    }
  };

  bool exists = false;
  int result;
  std::string why;
  // A false return means the update never began. The result then depends on the block reason and
  // on the database already on disk.
  if (!updater.UpdateDriverBases(exists, callback)) {
    // A database counts as usable only when a file exists and passes the quick check.
    const bool usable = exists && QuickCheckDatabase(config.db);
    switch (updater.LastBlock()) {
      case UpdateBlock::kCheckFailed:
        why = "the service could not be asked for a newer database";
        break;
      case UpdateBlock::kBusy:
        why = "another update of the driver database is running";
        break;
      case UpdateBlock::kNotWritable:
        why = "cannot write to the folder " + PathUtf8(config.db.base_dir);
        break;
      case UpdateBlock::kNone:
        break;
    }
    // While another update is running, the existing file is reported as kept without the quick
    // check.
    if (updater.LastBlock() == UpdateBlock::kBusy) {
      // The other update holds the previous database meanwhile.
      result = exists ? kExitDbKept : kExitDbNone;
    } else if (cancelled || !why.empty()) {
      // Not knowing is not "up to date".
      result = usable ? kExitDbKept : kExitDbNone;
    } else {
      // With no block and no cancel, a usable database means nothing newer was needed.
      result = usable ? kExitDbUpToDate : kExitDbNone;
    }
  } else {
    // The console's loop is the updater's main thread until the last code.
    main.PumpUntil([&] { return !updater.Running() && last_code >= kUpdateCancelled; },
                   std::chrono::hours(24));
    // PumpUntil returns once the updater stops and has sent its last code, or after 24 hours. Join
    // then waits for the updater itself to finish.
    updater.Join();
    // Any outcome other than a new or a restored database is reported as no usable database.
    switch (updater.LastOutcome()) {
      case UpdateOutcome::kNewDatabase: result = kExitDbUpdated; break;
      case UpdateOutcome::kPreviousRestored: result = kExitDbKept; break;
      default: result = kExitDbNone; break;
    }
  }
  // The bar is cleared before any result line, so the two do not share a line.
  if (bar) bar->Clear();

  const std::string database = PathUtf8(updater.DatabasePath());
  if (context.json) {
    JsonWriter json(context.Out());
    json.BeginObject();
    json.Field("result", ResultName(result));
    json.Field("cancelled", cancelled);
    json.Field("database", database);
    // "reason" appears only when a block reason was named.
    if (!why.empty()) json.Field("reason", why);
    json.EndObject();
  } else {
    switch (result) {
      case kExitDbUpdated: context.Out() << "A new driver database is in place: "; break;
      case kExitDbUpToDate: context.Out() << "The driver database is up to date: "; break;
      case kExitDbKept:
        context.Out() << (cancelled ? "Cancelled" : "The update failed")
                      << (why.empty() ? "" : " (" + why + ")")
                      << "; the previous driver database is kept: ";
        break;
      default:
        context.Out() << (cancelled ? "Cancelled" : "The update failed")
                      << (why.empty() ? "" : " (" + why + ")")
                      << "; there is no usable driver database at ";
        break;
    }
    context.Out() << database << "\n";
  }
  // The kExitDb codes double as the process exit codes.
  return result;
}

}  // namespace vx::console
