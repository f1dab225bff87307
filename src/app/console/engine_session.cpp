#include "app/console/engine_session.h"

#include <chrono>
#include <filesystem>

#include "app/console/console_options.h"
#include "common/params.h"
#include "install/core.h"

namespace vx::console {

namespace {
// No install is waited for longer: the pipeline's own waits are bounded far
// below this; it only keeps a broken worker from holding the console forever.
constexpr std::chrono::hours kInstallLimit{6};
}  // namespace

EngineSession::~EngineSession() {
  if (started_) CoreDone();
}

bool EngineSession::Start(const ConsoleContext& context, std::string& error) {
  if (!StartEngine(context, error)) return false;
  // The folders StartEngine chose (the user's download folder among them),
  // handed to the engine as the main window hands its own.
  const std::filesystem::path data_dir = Params().base_dir;
  const std::filesystem::path download_dir = Params().download_dir;
  if (!CoreInit(kProductFolderName, data_dir, download_dir, Params().upload_install_reports,
                context.program_file)) {
    error = "the engine did not start";
    return false;
  }
  started_ = true;
  return true;
}

bool EngineSession::Install(const std::string& package, InstallStageCallback callback) {
  if (!InstallDriver(package, std::move(callback), main_)) return false;
  main_.PumpUntil([] { return !IsInstallInProgress(); }, kInstallLimit);
  return true;
}

}  // namespace vx::console
