#include "install/core.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <utility>

#include "base/text.h"
#include "common/closing.h"
#include "common/locale_format.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/system_helpers.h"
#include "engine/core_devices.h"
#include "engine/driver_utils.h"
#include "engine/package_downloads.h"
#include "install/inf_install.h"
#include "install/install_report.h"
#include "install/install_wait_state.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// How long CoreDone gives the workers to see the closing flag before the
// log stops under them.
constexpr std::chrono::milliseconds kCoreDoneWait{3000};

// The process-wide engine state. The flags change on the owner's thread
// when a final notification is delivered, and on the worker itself when it
// ends without one having been delivered (an exception, a forced finish, an
// owner that stopped serving), so a flag never outlives its thread. Each
// run has a number, so the end of an old thread never clears the flag of a
// newer one.
struct EngineState {
  std::mutex mutex;
  std::condition_variable workers_ended;
  bool initialised = false;
  bool generate_running = false;
  uint64_t generate_run = 0;
  bool install_running = false;
  uint64_t install_run = 0;
  std::string install_package;  // the name part given to the running install
  MainThreadPort* install_owner = nullptr;
  bool reboot_needed = false;
  int live_workers = 0;
  InstallRoutine install_routine;
  std::chrono::milliseconds force_poll{100};
  std::chrono::milliseconds force_limit{10000};
};

EngineState& State() {
  static EngineState state;
  return state;
}

bool IsFinalScanStatus(int status) {
  return status == kScanFinished || status == kScanCancelled || status == kScanNoDatabase;
}

bool IsFinalInstallStage(int stage) {
  return stage == 6 || stage == 7 || stage == 9 || stage == 10 || stage == 11;
}

void EndGenerate(uint64_t run) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.generate_run == run) s.generate_running = false;
}

void EndInstall(uint64_t run) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.install_run != run || !s.install_running) return;
  s.install_running = false;
  s.install_package.clear();
  s.install_owner = nullptr;
}

void NoteInstallStage(uint64_t run, int stage) {
  if (stage == 7 || stage == 9) {
    std::lock_guard lock(State().mutex);
    State().reboot_needed = true;
  }
  if (IsFinalInstallStage(stage)) EndInstall(run);
}

// A user callback's exception stays on the owner's side of the hand-over.
template <typename Fn>
void RunUserCallback(std::string_view tag, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    LogError(tag, "Common error", e.what());
  } catch (...) {
    LogError(tag, "Common error", "unknown exception");
  }
}

void LogWorkerException(std::string_view tag, std::string_view text) {
  if (ProgramClosing()) return;
  LogError(tag, "Common error", text);
}

// Counts a worker from its start on the owner's thread to the end of its
// thread, so a wait for the workers cannot miss one not yet running.
class WorkerLife {
 public:
  WorkerLife() {
    std::lock_guard lock(State().mutex);
    ++State().live_workers;
  }
  ~WorkerLife() {
    {
      std::lock_guard lock(State().mutex);
      --State().live_workers;
    }
    State().workers_ended.notify_all();
  }
  WorkerLife(const WorkerLife&) = delete;
  WorkerLife& operator=(const WorkerLife&) = delete;
};

// The name part of a Windows or host path.
std::string NamePart(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Runs body on a thread that owns itself (the shared pointer) until body
// returns. False when no thread could be made.
bool StartSelfOwningThread(std::function<void()> body) {
  try {
    auto life = std::make_shared<WorkerLife>();
    std::thread([life, body = std::move(body)]() mutable {
      body();
      body = nullptr;  // the worker's objects go before it counts as ended
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    LogError("Driver.Core", "CreateThread fail", e.what(), static_cast<uint32_t>(e.code().value()));
    return false;
  }
}

}  // namespace

// --- The generate thread ---------------------------------------------------

class TGenerateThread : public std::enable_shared_from_this<TGenerateThread> {
 public:
  TGenerateThread(int spread_seconds, ScanCallback callback, MainThreadPort& owner, uint64_t run,
                  fs::path program_file)
      : spread_seconds_(spread_seconds),
        callback_(std::move(callback)),
        owner_(owner),
        run_(run),
        program_file_(std::move(program_file)) {}

  bool Start() {
    auto self = shared_from_this();
    return StartSelfOwningThread([self] {
      // The scan competes with the window for the processor; the window wins.
      platform::SetCurrentThreadBelowNormal();
      self->Execute();
      EndGenerate(self->run_);
    });
  }

 private:
  void Execute() {
    try {
      DeviceListOptions list_options;
      list_options.program_file = program_file_;
      if (!GenerateDevicesList(kDevicesFileName, list_options) || ProgramClosing()) {
        bool cancel = false;
        Notify(kScanNoDatabase, {}, cancel, 0, 0, 0);
        return;
      }
      ScanRequest request;
      request.spread_seconds = spread_seconds_;
      request.program_file = program_file_;
      GenerateDriverResult(request, [this](int status, const std::string& text, bool& cancel,
                                           int total, int found, int index) {
        Notify(status, text, cancel, total, found, index);
      });
    } catch (const std::exception& e) {
      LogWorkerException("TGenerateThread.Execute",
                         std::string(typeid(e).name()) + " " + e.what());
    } catch (...) {
      LogWorkerException("TGenerateThread.Execute", "unknown exception");
    }
  }

  // The marshalled call: the arguments wait in the object while the
  // delivery runs on the owner's thread; the answer comes back.
  void Notify(int status, const std::string& text, bool& cancel, int total, int found,
              int index) {
    status_ = status;
    text_ = text;
    total_ = total;
    found_ = found;
    index_ = index;
    answer_ = false;
    const auto delivered = owner_.Call([this] {
      Deliver();
      return answer_ ? 1 : 0;
    });
    if (!delivered && IsFinalScanStatus(status)) EndGenerate(run_);
    cancel = delivered.value_or(0) != 0;
  }

  void Deliver() {
    if (IsFinalScanStatus(status_)) EndGenerate(run_);
    if (!callback_) return;
    RunUserCallback("GetDriverResult", [&] {
      callback_(status_, text_, answer_, total_, found_, index_);
    });
  }

  const int spread_seconds_;
  const ScanCallback callback_;
  MainThreadPort& owner_;
  const uint64_t run_;
  const fs::path program_file_;
  int status_ = 0;
  std::string text_;
  int total_ = 0, found_ = 0, index_ = 0;
  bool answer_ = false;
};

// --- The install thread ----------------------------------------------------

class TInstallThread : public std::enable_shared_from_this<TInstallThread> {
 public:
  TInstallThread(std::string package_name, InstallStageCallback callback, MainThreadPort& owner,
                 uint64_t run, InstallRoutine routine)
      : package_name_(std::move(package_name)),
        callback_(std::move(callback)),
        owner_(owner),
        run_(run),
        routine_(std::move(routine)) {}

  bool Start() {
    auto self = shared_from_this();
    return StartSelfOwningThread([self] {
      self->Execute();
      EndInstall(self->run_);
    });
  }

 private:
  void Execute() {
    platform::ThreadApartment apartment;
    try {
      routine_(package_name_, [this](int stage, bool& answer, uint64_t first, uint64_t second) {
        Notify(stage, answer, first, second);
      });
    } catch (const std::exception& e) {
      LogWorkerException("TInstallThread.Execute", e.what());
    } catch (...) {
      LogWorkerException("TInstallThread.Execute", "unknown exception");
    }
  }

  void Notify(int stage, bool& answer, uint64_t first, uint64_t second) {
    stage_ = stage;
    first_ = first;
    second_ = second;
    answer_ = false;
    const auto delivered = owner_.Call([this] {
      Deliver();
      return answer_ ? 1 : 0;
    });
    // What the stage means for the engine holds even when nobody took it.
    if (!delivered) NoteInstallStage(run_, stage);
    answer = delivered.value_or(0) != 0;
  }

  void Deliver() {
    NoteInstallStage(run_, stage_);
    if (!callback_) return;
    RunUserCallback("InstallDriver", [&] { callback_(stage_, answer_, first_, second_); });
  }

  const std::string package_name_;
  const InstallStageCallback callback_;
  MainThreadPort& owner_;
  const uint64_t run_;
  const InstallRoutine routine_;
  int stage_ = 0;
  uint64_t first_ = 0, second_ = 0;
  bool answer_ = false;
};

// --- The facade --------------------------------------------------------------

namespace {
fs::path& ProgramFile() {
  static fs::path file;
  return file;
}
}  // namespace

bool CoreInit(std::string_view product_folder, const fs::path& data_dir,
              const fs::path& download_dir, bool upload_statistics, const fs::path& program_file) {
  InitParams(product_folder, data_dir, download_dir, upload_statistics);
  StartLog(Params().base_dir);
  if (!program_file.empty()) {
    ProgramFile() = program_file;
    SetReportProgramFile(program_file);
  }
  {
    std::lock_guard lock(State().mutex);
    if (State().initialised) return true;
    State().initialised = true;
  }
  LogMessage("-----PROGRAM STARTED-----", FormatDateTimeText(LocalNowOrUtc(), LocaleOrDefault()));
  // Looked for in the program's own folder, where the INF methods start it
  // from, rather than in whatever the current directory happens to be.
  if (IsWindows64()) {
    const fs::path helper =
        platform::Sys().Folder(platform::KnownFolder::kProgram) / std::string(kHelperProgramFile);
    std::error_code ec;
    if (!fs::is_regular_file(helper, ec))
      LogError("Driver.CoreInit", "Tolmark64.exe was not found", helper.string());
  }
  // The device-installation functions are bound by the platform layer on
  // first use; nothing to load here.
  GetDebugPrivilege();
  CheckInstallationAfterReboot();
  CheckUploadToInstallStat();
  return true;
}

void CoreDone() {
  SetProgramClosing(true);
  WaitForCoreWorkers(kCoreDoneWait);
  WaitForInstallStatUploads(kCoreDoneWait);
  StopLog();
}

bool GetDriverResult(int spread_seconds, ScanCallback callback, MainThreadPort& owner) {
  auto& s = State();
  uint64_t run = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.generate_running) {
      LogError("GetDriverResult", "IsGenerateInProgress");
      return false;
    }
  }
  bool cancel = false;
  if (callback) {
    RunUserCallback("GetDriverResult", [&] { callback(kScanStarting, {}, cancel, 0, 0, 0); });
    if (cancel) {
      bool again = false;
      RunUserCallback("GetDriverResult", [&] { callback(kScanCancelled, {}, again, 0, 0, 0); });
      return false;
    }
  }
  {
    std::lock_guard lock(s.mutex);
    // The status-0 callback may itself have started a scan.
    if (s.generate_running) {
      LogError("GetDriverResult", "IsGenerateInProgress");
      return false;
    }
    s.generate_running = true;
    run = ++s.generate_run;
  }
  auto thread = std::make_shared<TGenerateThread>(spread_seconds, std::move(callback), owner, run,
                                                  ProgramFile());
  if (thread->Start()) return true;
  EndGenerate(run);
  return false;
}

bool InstallDriver(std::string_view package_path, InstallStageCallback callback,
                   MainThreadPort& owner) {
  auto& s = State();
  {
    std::lock_guard lock(s.mutex);
    if (s.install_running) {
      LogError("InstallDriver", "IsInstallInProgressVar");
      return false;
    }
  }
  InstallWait().ForceStopWaiting = false;
  if (callback) {
    bool cancel = false;
    RunUserCallback("InstallDriver", [&] { callback(0, cancel, 0, 0); });
    if (cancel) {
      bool again = false;
      RunUserCallback("InstallDriver", [&] { callback(11, again, 0, 0); });
      return false;
    }
  }
  std::string name = NamePart(package_path);
  uint64_t run = 0;
  InstallRoutine routine;
  {
    std::lock_guard lock(s.mutex);
    if (s.install_running) {
      LogError("InstallDriver", "IsInstallInProgressVar");
      return false;
    }
    s.install_running = true;
    run = ++s.install_run;
    s.install_package = name;
    s.install_owner = &owner;
    routine = s.install_routine ? s.install_routine : InstallRoutine(InstallDriverLL);
  }
  auto thread = std::make_shared<TInstallThread>(std::move(name), std::move(callback), owner, run,
                                                 std::move(routine));
  if (thread->Start()) return true;
  EndInstall(run);
  return false;
}

bool IsGenerateInProgress() {
  std::lock_guard lock(State().mutex);
  return State().generate_running;
}

bool IsInstallInProgress() {
  std::lock_guard lock(State().mutex);
  return State().install_running;
}

bool IsRebootNeeded() {
  std::lock_guard lock(State().mutex);
  return State().reboot_needed;
}

bool ForceFinishInstall() {
  auto& s = State();
  LogMessage("ForceFinishInstall", "begin");
  InstallWait().ForceStopWaiting = true;
  std::chrono::milliseconds poll, limit;
  {
    std::lock_guard lock(s.mutex);
    poll = s.force_poll;
    limit = s.force_limit;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    MainThreadPort* owner = nullptr;
    {
      std::lock_guard lock(s.mutex);
      if (!s.install_running) break;
      owner = s.install_owner;
    }
    // The install may be waiting for a delivery: keep serving them.
    if (owner) owner->ProcessPending();
    std::this_thread::sleep_for(poll);
    FlushLog();
    if (std::chrono::steady_clock::now() - start > limit) {
      LogError("ForceFinishInstall", "Did not wait");
      FlushLog();
      return false;
    }
  }
  LogMessage("ForceFinishInstall", "success");
  FlushLog();
  return true;
}

bool DeletePackage(std::string_view package_path) {
  const std::string file_name = NamePart(package_path);
  const std::string n = PackageNameOf(file_name);
  if (!IsPlainPackageName(n)) {
    LogError("DeletePackage", "Unsafe package name", std::string(package_path));
    return false;
  }
  {
    std::lock_guard lock(State().mutex);
    const std::string& installing = State().install_package;
    if (State().install_running &&
        (SameText(installing, n) || SameText(installing, file_name))) {
      LogError("DeletePackage", "Package is being installed", std::string(package_path));
      return false;
    }
  }
  const fs::path files[] = {Params().download_dir / n, Params().base_dir / (n + ".pre"),
                            Params().base_dir / (n + ".status")};
  bool ok = true;
  for (const fs::path& file : files) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
      LogError("InstallDriver", "Not exists", file.string());
      ok = false;
      continue;
    }
    // remove() takes a link away itself, never what it points to.
    if (!fs::remove(file, ec) || ec) {
      LogError("InstallDriver", "DeleteFile fail", file.string(),
               static_cast<uint32_t>(ec.value()));
      ok = false;
    }
  }
  return ok;
}

void SetInstallRoutine(InstallRoutine routine) {
  std::lock_guard lock(State().mutex);
  State().install_routine = std::move(routine);
}

void SetForceFinishTiming(std::chrono::milliseconds poll, std::chrono::milliseconds limit) {
  std::lock_guard lock(State().mutex);
  State().force_poll = poll;
  State().force_limit = limit;
}

bool WaitForCoreWorkers(std::chrono::milliseconds timeout) {
  std::unique_lock lock(State().mutex);
  return State().workers_ended.wait_for(lock, timeout,
                                        [] { return State().live_workers == 0; });
}

void ResetCoreState() {
  std::lock_guard lock(State().mutex);
  State().initialised = false;
  State().reboot_needed = false;
}

}  // namespace vx
