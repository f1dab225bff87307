/*
 * Runs the backup subcommand. The arguments are parsed into a BackupArgs, the engine is started,
 * and one of Create, List, Restore or Delete does the work in the backup folder named in the
 * settings. Create, Restore and Delete ask through Confirm before they overwrite, restore or
 * remove, and a missing --yes off a terminal counts as no. Create and Restore pass a Progress
 * callback to the install layer and drop its bar before they print. Each subcommand writes either
 * one JSON object or text lines to out and messages to err, and returns a kExit* code.
 */
#include "app/console/backup_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/console/console_options.h"
#include "app/console/json_writer.h"
#include "app/console/progress_bar.h"
#include "base/text.h"
#include "common/ini_file.h"
#include "common/params.h"
#include "common/settings.h"
#include "engine/core_devices.h"
#include "install/backup_catalogue.h"
#include "install/backup_restore.h"
#include "install/restore_point.h"
#include "platform/platform.h"

namespace vx::console {

namespace fs = std::filesystem;

namespace {

// Filled by ParseBackupArgs: verb is the first bare argument and name the second, while devices
// and drivers keep every repeated value in the order given.
struct BackupArgs {
  std::string verb, name;
  std::vector<std::string> devices, drivers;
  bool zip = false, all = false, yes = false;
};

// Repeatable options, so the shared parser (one value per option) is not used.
bool ParseBackupArgs(const std::vector<std::string>& args, BackupArgs& out, std::string& error) {
  // Walks the arguments once, then checks how they combine. An argument starting with a single
  // dash other than -y is not an option here and is taken as the verb or the name. The value
  // lambda takes the next argument whatever it is, so "--device --all" records "--all" as a device
  // ID. Example: "create nightly --all --zip" gives verb create, name nightly, with all and zip
  // set, and it passes every check.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::vector<std::string>& into) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      into.push_back(args[++i]);
      return true;
    };
    if (a == "--device") {
      if (!value(out.devices)) return false;
    } else if (a == "--driver") {
      if (!value(out.drivers)) return false;
    } else if (a == "--zip") {
      out.zip = true;
    } else if (a == "--all") {
      out.all = true;
    } else if (a == "--yes" || a == "-y") {
      out.yes = true;
    } else if (a.rfind("--", 0) == 0) {
      error = "unknown option " + a;
      return false;
    } else if (out.verb.empty()) {
      out.verb = a;
    } else if (out.name.empty()) {
      out.name = a;
    } else {
      error = "unexpected argument " + a;
      return false;
    }
  }
  // Only create, restore and delete take a NAME. For list a second bare argument still fills name,
  // which List never reads.
  const bool named = out.verb == "create" || out.verb == "restore" || out.verb == "delete";
  if (out.verb.empty() || (!named && out.verb != "list")) {
    error = out.verb.empty() ? "a subcommand is needed" : "unknown subcommand " + out.verb;
    return false;
  }
  if (named && out.name.empty()) {
    error = out.verb + " needs a backup NAME";
    return false;
  }
  // True when both --all and --device are given or neither is, because create needs exactly one
  // way of choosing devices.
  if (out.verb == "create" && out.all == !out.devices.empty()) {
    error = "create needs --all or one or more --device ID";
    return false;
  }
  if (out.verb != "create" && (out.zip || out.all || !out.devices.empty())) {
    error = "--zip, --all and --device belong to create";
    return false;
  }
  if ((out.verb == "create" || out.verb == "list") && !out.drivers.empty()) {
    error = "--driver belongs to restore and delete";
    return false;
  }
  return true;
}

fs::path BackupFolder() {
  std::string text = RegReadString(kSettingsRoot, kSettingsKey, "BackupPath");
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text.empty() ? ComputeStartupFolders().default_backup_dir : platform::Sys().HostPath(text);
}

// A setting that was never written counts as on; only a stored false turns it off.
bool SettingOn(std::string_view name) {
  return !RegValueExists(kSettingsRoot, kSettingsKey, name) ||
         RegReadBool(kSettingsRoot, kSettingsKey, name);
}

// Yes from --yes, else from a "y" typed on a terminal; no otherwise.
bool Confirm(const ConsoleContext& context, bool yes, std::string_view question) {
  if (yes) return true;
  // Off a terminal (no progress bar) nothing is read from stdin, so scripts must pass --yes. End
  // of input counts as no. The answer is trimmed and upper-cased, so " yes " and "y" both agree.
  if (!context.progress) return false;
  context.Err() << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  answer = AsciiUpper(Trim(answer));
  return answer == "Y" || answer == "YES";
}

// Prints the error with the backup usage line and returns kExitUsage (2), which the callers pass
// on unchanged.
int Usage(const ConsoleContext& context, const std::string& error) {
  context.Err() << "vantrix backup: " << error << "\nusage: vantrix [--machine DIR] backup "
                << kBackupUsage << "\n";
  return kExitUsage;
}

// Owns the optional progress bar, which is drawn on err only when out is a terminal. Callback
// captures this, so the Progress object must outlive every use of the returned callback.
struct Progress {
  const ConsoleContext& context;
  std::unique_ptr<ProgressBar> bar;
  explicit Progress(const ConsoleContext& c) : context(c) {
    if (c.progress) bar = std::make_unique<ProgressBar>(c.Err());
  }
  BackupProgress Callback(std::string_view what) {
    // Reports are forwarded to the bar with their counts narrowed to int. The return value stays
    // true until the Ctrl+C flag is set.
    return [this, what](size_t done, size_t total) {
      if (bar) bar->Update(static_cast<int>(done), static_cast<int>(total), what);
      return !context.Cancelled();
    };
  }
};

int Create(ConsoleContext& context, const BackupArgs& a) {
  switch (CheckTypedBackupName(a.name)) {
    case BackupNameCheck::kEmpty:
      return Usage(context, "Please specify a name of backup!");
    case BackupNameCheck::kInvalid:
      return Usage(context, "Please specify valid name of backup!");
    case BackupNameCheck::kOk:
      break;
  }
  // The device list file lives in the base folder and is generated only when missing. If
  // generation fails, the command ends before any backup folder is touched.
  const fs::path list_file = Params().base_dir / std::string(kDevicesFileName);
  std::error_code ec;
  if (!fs::exists(list_file, ec) && !GenerateDevicesList()) {
    context.Err() << "vantrix backup: the device list could not be made\n";
    return kExitFailure;
  }
  IniFile list(list_file);
  list.LoadFromFile(list_file);
  bool changed = false;
  std::vector<BackupDevice> chosen;
  std::vector<BackupDevice> every;
  // DevicesForBackup returns groups, which are flattened into one vector. When it reports a
  // change, the list file is written back.
  for (auto& g : DevicesForBackup(list, &changed))
    for (auto& d : g.devices) every.push_back(std::move(d));
  if (changed) list.UpdateFile();
  if (a.all) {
    chosen = every;
  } else {
    for (const auto& id : a.devices) {
      // An ID matches a device's enum key or hardware ID without regard to case, or its
      // description exactly, and the first match wins. An unmatched ID is a usage error, so
      // nothing is backed up when any ID is wrong.
      auto it = std::find_if(every.begin(), every.end(), [&](const BackupDevice& d) {
        return SameText(d.enum_key, id) || SameText(d.hardware_id, id) || d.description == id;
      });
      if (it == every.end()) return Usage(context, "no device " + id + " in the device list");
      chosen.push_back(*it);
    }
  }
  const fs::path folder = BackupFolder();
  // An existing folder of that name is rewritten only after a yes. Off a terminal without --yes
  // the command fails with exit 1.
  if (fs::exists(folder / fs::u8path(a.name), ec) &&
      !Confirm(context, a.yes,
               "Backup folder already exists! Are you sure you wish to rewrite this backup?")) {
    context.Err() << "vantrix backup: " << a.name << " exists; --yes rewrites it\n";
    return kExitFailure;
  }
  Progress progress(context);
  BackupRequest req;
  req.folder = folder;
  req.name = a.name;
  req.kind = a.zip ? BackupKind::kZip : BackupKind::kFiles;
  req.devices = std::move(chosen);
  req.progress = progress.Callback("backing up");
  // The scanning notice goes to err only on a terminal and never in JSON mode, so JSON output
  // stays a single object.
  if (context.progress && !context.json)
    req.scanning = [&] { context.Err() << "Scanning system folder. Please wait....\n"; };
  const BackupResult r = CreateBackup(req);
  // The bar is dropped before the outcome is printed, so its line is not left among the results.
  progress.bar.reset();
  if (!r.ok) {
    context.Err() << "vantrix backup: the backup folder could not be made\n";
    return kExitFailure;
  }
  const std::string message =
      r.cancelled ? "Driver backup was cancelled by user!" : "Driver backup successfully completed!";
  if (context.json) {
    JsonWriter json(context.Out());
    // kind is 1 for a zip backup and 0 for plain files, the same codes List shows as Zip arc and
    // Folder.
    json.BeginObject()
        .Field("name", a.name)
        .Field("folder", PathUtf8(folder))
        .Field("kind", a.zip ? 1 : 0)
        .Field("cancelled", r.cancelled)
        .Field("files", r.files)
        .Key("drivers")
        .BeginArray();
    for (const auto& d : r.driver_names) json.String(d);
    json.EndArray().Field("message", message).EndObject();
  } else {
    for (const auto& d : r.driver_names) context.Out() << d << "\tComplete\n";
    context.Out() << message << " (" << r.drivers << " drivers, " << r.files << " files in "
                  << PathUtf8(folder / fs::u8path(a.name)) << ")\n";
  }
  // A cancelled backup still prints its results, but it exits with kExitFailure.
  return r.cancelled ? kExitFailure : kExitOk;
}

// Loads the catalogue of the backup folder and lists, for each backup, the drivers it can restore.
// The text form shows a backup_type of 1 as Zip arc, 0 as Folder and any other value as blank.
int List(ConsoleContext& context) {
  BackupCatalogue cat(BackupFolder());
  cat.Load();
  const auto backups = cat.Backups();
  if (context.json) {
    JsonWriter json(context.Out());
    json.BeginObject().Field("folder", PathUtf8(cat.folder())).Key("backups").BeginArray();
    for (const auto& b : backups) {
      json.BeginObject().Field("name", b.name).Field("date", b.date).Key("drivers").BeginArray();
      for (const auto& d : cat.RestorableDrivers(b.name))
        json.BeginObject()
            .Field("name", d.driver_name)
            .Field("kind", d.backup_type)
            .Field("date", d.driver_date)
            .Field("version", d.driver_version)
            .Field("producer", d.driver_producer)
            .Field("winVersion", d.win_version)
            .EndObject();
      json.EndArray().EndObject();
    }
    json.EndArray().EndObject();
    return kExitOk;
  }
  // The empty-folder note is text-only; JSON mode gives an empty backups array instead.
  if (backups.empty()) context.Out() << "no backups in " << PathUtf8(cat.folder()) << "\n";
  for (const auto& b : backups) {
    context.Out() << b.name << "\t" << b.date << "\n";
    for (const auto& d : cat.RestorableDrivers(b.name))
      context.Out() << "  " << d.driver_name << "\t"
                    << (d.backup_type == 1 ? "Zip arc" : d.backup_type == 0 ? "Folder" : "") << "\t"
                    << d.driver_version << "\n";
  }
  return kExitOk;
}

int Restore(ConsoleContext& context, const BackupArgs& a) {
  const fs::path folder = BackupFolder();
  // The name is checked before it is joined to the folder. A folder that does not exist gives exit
  // 1, not a usage error.
  if (!IsSafeFolderName(a.name)) return Usage(context, "Please specify valid name of backup!");
  std::error_code ec;
  if (!fs::is_directory(folder / fs::u8path(a.name), ec)) {
    context.Err() << "vantrix backup: Folder not found!\n";
    return kExitFailure;
  }
  if (!Confirm(context, a.yes, "Are you sure to wish you restore the driver(s)?")) {
    context.Err() << "vantrix backup: not restored; --yes answers the question\n";
    return kExitFailure;
  }
  // The restore point, when the settings allow one, is made after the confirmation and before
  // RestoreBackup runs.
  if (AllowCreateRestorePoint()) CreateRestorePoint();
  Progress progress(context);
  RestoreRequest req;
  req.folder = folder;
  req.name = a.name;
  req.drivers = a.drivers;
  req.progress = progress.Callback("restoring");
  // Rows reported by the restore are collected and printed only after RestoreBackup returns, so
  // they never interleave with the progress bar.
  std::vector<std::pair<std::string, std::string>> rows;
  req.row = [&](std::string_view d, std::string_view, std::string_view status) {
    rows.emplace_back(std::string(d), std::string(status));
  };
  // The question about a driver saved on another Windows version is installed only when
  // ShowAlertMessages is on. --yes answers it with yes. Otherwise the bar is dropped and Confirm
  // asks without --yes, so off a terminal the callback returns false.
  if (SettingOn("ShowAlertMessages"))
    req.other_windows = [&](std::string_view d, std::string_view recorded, std::string_view current) {
      if (a.yes) return true;
      progress.bar.reset();
      return Confirm(context, false,
                     std::string(d) + " was saved on Windows " + std::string(recorded) +
                         ", this is Windows " + std::string(current) + ". Restore it anyway?");
    };
  const RestoreResult r = RestoreBackup(req);
  progress.bar.reset();
  if (!r.ok) {
    context.Err() << "vantrix backup: nothing to restore in " << a.name << "\n";
    return kExitFailure;
  }
  // The restart hint on err follows the ShowRebootMessage setting. The exit code and the JSON
  // restartNeeded field follow restart_suggested alone, so scripts see 3010 either way.
  const bool restart = r.restart_suggested && SettingOn("ShowRebootMessage");
  if (context.json) {
    JsonWriter json(context.Out());
    json.BeginObject().Field("name", a.name).Key("drivers").BeginArray();
    for (const auto& [d, s] : rows) json.BeginObject().Field("name", d).Field("status", s).EndObject();
    json.EndArray()
        .Field("restored", r.restored)
        .Field("skipped", r.skipped)
        .Field("files", r.files)
        .Field("refused", r.refused)
        .Field("restartNeeded", r.restart_suggested)
        .EndObject();
  } else {
    for (const auto& [d, s] : rows) context.Out() << d << "\t" << s << "\n";
    context.Out() << r.restored << " driver(s) was successfully restored!\n";
    if (r.refused) context.Err() << "vantrix backup: " << r.refused << " entries of the backup refused (see the log)\n";
    if (restart) context.Err() << "Restart Windows to finish the restore.\n";
  }
  return r.restart_suggested ? kExitRestartNeeded : kExitOk;
}

int Delete(ConsoleContext& context, const BackupArgs& a) {
  // The backup name and every driver name must pass IsSafeFolderName before anything is asked or
  // removed.
  if (!IsSafeFolderName(a.name)) return Usage(context, "Please specify valid name of backup!");
  for (const auto& d : a.drivers)
    if (!IsSafeFolderName(d)) return Usage(context, "not a driver name: " + d);
  if (!Confirm(context, a.yes, "Are you sure to wish to delete the driver(s)?")) {
    context.Err() << "vantrix backup: not deleted; --yes answers the question\n";
    return kExitFailure;
  }
  // DeleteBackup's count decides the outcome: zero or less is reported as no such backup, with
  // exit 1.
  const int n = DeleteBackup(BackupFolder(), a.name, a.drivers);
  if (n <= 0) {
    context.Err() << "vantrix backup: no backup " << a.name << "\n";
    return kExitFailure;
  }
  if (context.json) {
    JsonWriter json(context.Out());
    json.BeginObject().Field("name", a.name).Field("removed", n).EndObject();
  } else {
    // With no --driver the count is of removed backups, otherwise of removed drivers.
    context.Out() << n << " " << (a.drivers.empty() ? "backup(s) was successfully removed!" : "driver(s) removed") << "\n";
  }
  return kExitOk;
}

}  // namespace

int BackupCommand(ConsoleContext& context, const std::vector<std::string>& args) {
  BackupArgs a;
  std::string error;
  // Arguments are checked before the engine starts, so a bad command line returns 2 without
  // attaching to a machine.
  if (!ParseBackupArgs(args, a, error)) return Usage(context, error);
  if (!StartEngine(context, error)) {
    context.Err() << "vantrix: " << error << "\n";
    return kExitFailure;
  }
  if (a.verb == "create") return Create(context, a);
  if (a.verb == "list") return List(context);
  if (a.verb == "restore") return Restore(context, a);
  // ParseBackupArgs lets only four verbs through, so whatever is not create, list or restore is
  // delete.
  return Delete(context, a);
}

}  // namespace vx::console
