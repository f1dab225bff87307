// Tolmark64: the windowless helper that performs the two driver installation
// calls a 32-bit process cannot make on 64-bit Windows. One command per run;
// the outcome goes into the shared record Vantrix reads after this process
// has ended. The exit code is always 0: nobody reads it.
#include <filesystem>
#include <memory>
#include <system_error>

#include "installhelper/helper_command.h"
#include "installhelper/helper_result.h"
#include "platform/driver_install.h"
#include "platform/platform.h"
#include "platform/program_entry.h"
#include "platform/shared_memory.h"
#include "platform/system.h"

namespace vx {

namespace {

bool HelperFileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::Sys().HostPath(path), ec);
}

HelperCallResult FromResult(const Result<bool>& r) {
  HelperCallResult out;
  out.ok = r.ok();
  out.error = r.ok() ? 0 : r.error();
  out.reboot_required = r.ok() && *r;
  return out;
}

HelperCalls SystemCalls() {
  HelperCalls calls;
  calls.file_exists = HelperFileExists;
  calls.update_driver = [](const std::string& hardware_id, const std::string& inf) {
    return FromResult(
        platform::UpdateDriverForPlugAndPlayDevices(hardware_id, inf, kInstallFlagForce));
  };
  calls.di_install = [](const std::string& inf) {
    return FromResult(platform::DiInstallDriver(inf, kDiirFlagForceInf));
  };
  return calls;
}

}  // namespace

int ProgramMain(const std::vector<std::string>&) {
  // No window, no log, no dialog: a failure shows only as a missing result.
  std::string error;
  if (!platform::Attach({}, error)) return 0;
  // Without the block the call still runs; only its result is lost.
  std::unique_ptr<platform::SharedMemory> block;
  if (auto created = platform::CreateSharedMemory(kHelperBlockName, kHelperBlockSize))
    block = std::move(*created);
  HelperResult* record =
      block && block->Size() >= kHelperBlockSize ? static_cast<HelperResult*>(block->Data())
                                                 : nullptr;
  RunHelperCommand(HelperArgumentText(ProgramCommandLine()), SystemCalls(), record);
  return 0;
}

}  // namespace vx
