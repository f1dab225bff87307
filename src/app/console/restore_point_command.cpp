/*
 * Creates a restore point on demand and reports the outcome, as a message or as JSON with the
 * created and disabled flags, the sequence number and any system error.
 */
#include "app/console/restore_point_command.h"

#include "app/console/console_options.h"
#include "app/console/json_writer.h"
#include "common/logger.h"
#include "install/restore_point.h"

namespace vx::console {

int RestorePointCommand(ConsoleContext& context, const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  if (!ParseCommandArgs(args, {}, {}, parsed, error) || !parsed.positional.empty()) {
    context.Err() << "vantrix restore-point: " << (error.empty() ? "takes no arguments" : error)
                  << "\nusage: vantrix [--machine DIR] restore-point [--json]\n";
    return kExitUsage;
  }
  if (!StartEngine(context, error)) {
    context.Err() << "vantrix: " << error << "\n";
    return kExitFailure;
  }
  // Sent to standard error, and only in text mode with progress on, so standard output holds just
  // the result.
  if (!context.json && context.progress)
    context.Err() << kCreatingRestorePointText.default_text << " ...\n";
  const OnDemandResult result = CreateRestorePointOnDemand();
  const std::string_view message = OnDemandRestorePointMessage(result.outcome).default_text;
  const bool created = result.outcome == OnDemandRestorePoint::kCreated;
  if (context.json) {
    JsonWriter json(context.Out());
    json.BeginObject()
        .Field("created", created)
        .Field("disabled", result.outcome == OnDemandRestorePoint::kDisabled)
        .Field("message", message)
        .Field("sequence", result.sequence)
        .Field("error", static_cast<int64_t>(result.error));
    // errorText is added only for a non-zero error; sequence and error are always written.
    if (result.error != 0) json.Field("errorText", SystemErrorText(result.error));
    json.EndObject();
  } else {
    context.Out() << message << "\n";
    if (result.error != 0) {
      std::string text = SystemErrorText(result.error);
      context.Err() << "vantrix restore-point: System Restore answered " << result.error
                    << (text.empty() ? "" : " (" + text + ")") << "\n";
    }
  }
  // Every outcome other than kCreated, a disabled System Restore included, exits with failure.
  return created ? kExitOk : kExitFailure;
}

}  // namespace vx::console
