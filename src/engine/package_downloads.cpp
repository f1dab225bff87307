#include "engine/package_downloads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/text.h"
#include "common/closing.h"
#include "common/date_time.h"
#include "common/ini_file.h"
#include "common/internet.h"
#include "common/logger.h"
#include "common/md5.h"
#include "common/params.h"
#include "common/service_endpoints.h"
#include "common/settings.h"
#include "engine/package_status.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace fs = std::filesystem;

namespace vx {

namespace {

constexpr int kAttempts = 3;

// Windows opens these as devices whatever extension follows them.
bool IsMd5Text(std::string_view s) {
  return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

uint32_t Tick() {
  if (platform::IsAttached()) return platform::Sys().TickCount();
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string NameKey(std::string_view name) { return AsciiLower(name); }

}  // namespace

int DownloadLimitFromSetting(int32_t stored) {
  return stored >= 1 && stored <= kMaxDownloads ? stored : kDefaultDownloads;
}

int StoredDownloadLimit() {
  return DownloadLimitFromSetting(RegReadInteger(kSettingsRoot, kSettingsKey, "nDownloads"));
}

void ApplyStoredProxySettings() {
  ProxySettings proxy;
  proxy.use = RegReadBool(kSettingsRoot, kSettingsKey, "UseProxy");
  proxy.address = RegReadString(kSettingsRoot, kSettingsKey, "ProxyAddress");
  proxy.port = RegReadString(kSettingsRoot, kSettingsKey, "ProxyPort");
  proxy.user = RegReadString(kSettingsRoot, kSettingsKey, "ProxyLogin");
  proxy.password = RegReadString(kSettingsRoot, kSettingsKey, "ProxyPassword");
  XInternet::SetProxy(proxy);
}

// ---- the job table --------------------------------------------------------

struct PackageDownloads::Job {
  PackageDownload package;
  std::string key;  // lower-case package name: Windows file names ignore case
  DownloadCallback callback;

  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  bool holds_slot = false;  // owner's thread only
  bool ended = false;       // owner's thread only: the last report went out
  std::mutex wait_mutex;
  std::condition_variable wake;  // cuts pauses short when the job is stopped or kicked
  bool kicked = false;           // under wait_mutex
  std::thread thread;

  void Terminate() {
    {
      std::lock_guard lock(wait_mutex);
      terminated = true;
    }
    wake.notify_all();
  }
  // A freed slot: a download waiting for one asks again at once instead
  // of at its next poll.
  void Kick() {
    {
      std::lock_guard lock(wait_mutex);
      kicked = true;
    }
    wake.notify_all();
  }
  // Sleeps up to d (less when kicked); false when the job was stopped.
  bool Pause(std::chrono::milliseconds d) {
    std::unique_lock lock(wait_mutex);
    wake.wait_for(lock, d, [this] { return kicked || terminated.load() || ProgramClosing(); });
    kicked = false;
    return !terminated && !ProgramClosing();
  }
  void Report(DownloadStatus status, int attempt, uint64_t received = 0, uint64_t total = 0) {
    if (!callback) return;
    DownloadReport r;
    r.package_name = package.package_name;
    r.status = status;
    r.attempt = attempt;
    r.received = received;
    r.total = total;
    callback(r);
  }
};

// ---- the worker -----------------------------------------------------------

class PackageDownloads::TDownloadThread {
 public:
  TDownloadThread(PackageDownloads& owner, std::shared_ptr<Job> job)
      : owner_(owner), job_(std::move(job)) {}

  void Execute() {
    platform::SetCurrentThreadBelowNormal();  // the window's answers come first
    try {
      Run();
    } catch (const std::exception& e) {
      if (!ProgramClosing()) LogError("TDownloadThread.Execute", "Common error", e.what());
    } catch (...) {
      if (!ProgramClosing()) LogError("TDownloadThread.Execute", "Common error", "unknown");
    }
    // Whatever ended the thread: give a held slot back and send the last
    // report, once, on the owner's thread.
    if (!done_) Owner([this] { owner_.NotifyEnd(*job_); });
    job_->finished = true;
  }

 private:
  bool Stopped() const {
    return job_->terminated || ProgramClosing() || owner_.stopping_;
  }

  // Runs fn on the owner's thread; false when it could not run there.
  template <typename Fn>
  bool Owner(Fn fn) {
    if (owner_.stopping_) return false;
    return owner_.config_.main
        ->Call([&] {
          fn();
          return 0;
        })
        .has_value();
  }

  void Run() {
    if (!WaitForSlot()) return;
    const PackageDownload& p = job_->package;
    const fs::path target = owner_.download_dir_ / U8Path(p.package_name);
    const std::string path = PackageDownloadPath(p.file_name);
    for (int attempt = 1;; ++attempt) {
      if (Stopped()) return;
      if (!Owner([&] { job_->Report(DownloadStatus::kPreparing, attempt); }) || Stopped()) return;
      aborted_ = false;
      last_progress_ = {};
      std::string digest;  // of the bytes as they arrived
      const bool loaded = XInternet::LoadInternetFile(
          kEngineAgent, owner_.host_, path, owner_.config_.timeout_ms,
          [&](uint64_t received, uint64_t total) { return Progress(attempt, received, total); },
          false, target, 0, &digest);
      if (loaded) {
        if (CheckMD5(target, digest)) {
          done_ = true;
          Owner([this] { owner_.NotifySuccess(*job_); });
          return;
        }
      } else if (aborted_) {
        return;  // stopped: the slot goes back silently
      }
      if (!job_->Pause(owner_.config_.attempt_pause)) return;
      if (attempt == kAttempts) {
        done_ = true;
        Owner([this] { owner_.NotifyFail(*job_); });
        return;
      }
    }
  }

  bool WaitForSlot() {
    for (;;) {
      if (Stopped()) return false;
      int answer = 0;
      if (!Owner([&] { answer = owner_.TakeSlot(*job_); })) return false;
      if (answer > 0) return true;
      if (answer < 0) return false;
      if (!job_->Pause(owner_.config_.slot_poll)) return false;
    }
  }

  bool Progress(int attempt, uint64_t received, uint64_t total) {
    if (Stopped()) {
      aborted_ = true;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool complete = total > 0 && received >= total;
    if (!complete && now - last_progress_ < owner_.config_.progress_interval) return true;
    last_progress_ = now;
    if (!Owner([&] { job_->Report(DownloadStatus::kProgress, attempt, received, total); })) {
      aborted_ = true;
      return false;
    }
    return true;
  }

  // The downloaded file against the package's digest, compared without
  // regard to case (the database stores either). A file that does not match
  // is removed so the next attempt starts clean and nothing installs it.
  // `streamed` is the digest of the body as it was written (empty: read
  // the file).
  bool CheckMD5(const fs::path& file, const std::string& streamed) {
    constexpr std::string_view kTag = "TDownloadThread.CheckMD5";
    const PackageDownload& p = job_->package;
    std::optional<std::string> digest =
        streamed.empty() ? Md5HexOfFile(file) : std::optional<std::string>(streamed);
    if (digest && SameText(*digest, p.md5)) return true;
    LogError(kTag, "MD5 fail: " + p.md5, p.package_name);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(file, ec)) ? fs::remove_all(file, ec) > 0
                                                       : fs::remove(file, ec))
      return false;
    if (!fs::exists(fs::symlink_status(file, ec))) return false;
    fs::path aside = file;
    aside += std::to_string(Tick());
    fs::rename(file, aside, ec);
    if (ec) LogError(kTag, "Delete fail", PathUtf8(file), static_cast<uint32_t>(ec.value()));
    return false;
  }

  PackageDownloads& owner_;
  std::shared_ptr<Job> job_;
  bool aborted_ = false;
  bool done_ = false;  // the success or failure notice was sent
  std::chrono::steady_clock::time_point last_progress_{};
};

// ---- the service ----------------------------------------------------------

PackageDownloads::PackageDownloads(PackageDownloadConfig config) : config_(std::move(config)) {
  download_dir_ = config_.download_dir.empty() ? Params().download_dir : config_.download_dir;
  status_dir_ = config_.status_dir.empty() ? Params().base_dir : config_.status_dir;
  host_ = config_.host.empty() ? ServiceHost(HostRole::kService) : config_.host;
  SetDownloadLimit(config_.limit);
}

PackageDownloads::~PackageDownloads() {
  stopping_ = true;
  for (auto& job : jobs_) job->Terminate();
  for (auto& job : jobs_)
    if (job->thread.joinable()) job->thread.join();
}

void PackageDownloads::SetDownloadLimit(int limit) { limit_ = DownloadLimitFromSetting(limit); }

PackageDownloads::QueueResult PackageDownloads::Queue(const PackageDownload& package,
                                                      DownloadCallback callback) {
  constexpr std::string_view kTag = "PackageDownloads.Queue";
  Reap();
  if (!IsPlainPackageName(package.package_name) || !IsPlainPackageName(package.file_name)) {
    LogError(kTag, "Unsafe package name", package.file_name + " / " + package.package_name);
    return QueueResult::kRefused;
  }
  // Without a usable digest nothing could vouch for the file: refused
  // before any transfer rather than failed three times after.
  if (!IsMd5Text(package.md5)) {
    LogError("TDownloadThread.CheckMD5", package.md5.empty() ? "Empty MD5" : "Bad MD5",
             package.package_name + " " + package.md5);
    return QueueResult::kRefused;
  }
  auto job = std::make_shared<Job>();
  job->package = package;
  job->key = NameKey(package.package_name);
  job->callback = std::move(callback);
  for (const auto& other : jobs_) {
    if (other->key != job->key || other->finished) continue;
    // A download that has sent its last report may still be leaving: the
    // new one waits for it like for a stopped one.
    if (!other->terminated && !other->ended) return QueueResult::kAlreadyQueued;
  }
  LogMessage(kTag, "Starting download: " + package.file_name);
  jobs_.push_back(job);
  job->thread = std::thread([this, job] { TDownloadThread(*this, job).Execute(); });
  return QueueResult::kQueued;
}

bool PackageDownloads::Stop(std::string_view package_name) {
  const std::string key = NameKey(package_name);
  bool found = false;
  for (auto& job : jobs_) {
    if (job->key != key || job->terminated || job->finished || job->ended) continue;
    LogMessage("PackageDownloads.Stop", "Stop downloading: " + job->package.package_name);
    job->Terminate();
    found = true;
  }
  return found;
}

void PackageDownloads::StopAll() {
  for (auto& job : jobs_)
    if (!job->terminated && !job->finished && !job->ended) Stop(job->package.package_name);
}

bool PackageDownloads::IsDownloading(std::string_view package_name) const {
  const std::string key = NameKey(package_name);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& job) {
    return job->key == key && !job->terminated && !job->finished && !job->ended;
  });
}

bool PackageDownloads::Idle() {
  Reap();
  return jobs_.empty();
}

void PackageDownloads::Reap() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if ((*it)->finished) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

// 1: the slot is taken; 0: wait and ask again; -1: give up (stopped).
int PackageDownloads::TakeSlot(Job& job) {
  if (job.terminated) return -1;
  // Every earlier download of the same file (the table is in queue order)
  // must have left before this one may write it.
  for (const auto& other : jobs_) {
    if (other.get() == &job) break;
    if (other->key == job.key && !other->finished) return 0;
  }
  if (active_ >= limit_) return 0;
  ++active_;
  job.holds_slot = true;
  return 1;
}

void PackageDownloads::ReleaseSlot(Job& job) {
  if (!job.holds_slot) return;
  job.holds_slot = false;
  --active_;
  for (auto& other : jobs_)
    if (!other->holds_slot && !other->finished) other->Kick();
}

double PackageDownloads::Today() const {
  return config_.today ? config_.today() : NowDateTime();
}

void PackageDownloads::NotifySuccess(Job& job) {
  ReleaseSlot(job);
  job.ended = true;
  // Stopped in the last moment: the file is complete and checked, but the
  // owner has moved on and no longer expects it.
  if (job.terminated) {
    job.Report(DownloadStatus::kCancelled, 0);
    return;
  }
  const PackageDownload& p = job.package;
  LogMessage("TDownloadThread.NotifySuccess", "Success: " + p.package_name);
  IniFile status(PackageStatusPath(status_dir_, p.package_name));
  status.WriteInteger(kStatusSection, kStatusKeyDownloaded,
                      static_cast<int32_t>(std::floor(Today())));
  status.SetRetryDelay(config_.ini_retry);
  IniUpdateLog log;
  log.tag = "TDownloadThread.NotifySuccess";
  status.UpdateFile(log);
  job.Report(DownloadStatus::kDownloaded, 0);
}

void PackageDownloads::NotifyFail(Job& job) {
  ReleaseSlot(job);
  job.ended = true;
  if (job.terminated) {
    job.Report(DownloadStatus::kCancelled, 0);
    return;
  }
  LogError("TDownloadThread.NotifyFail", "Failed", job.package.package_name);
  job.Report(DownloadStatus::kFailed, kAttempts);
}

void PackageDownloads::NotifyEnd(Job& job) {
  ReleaseSlot(job);
  if (job.ended) return;
  job.ended = true;
  job.Report(DownloadStatus::kCancelled, 0);
}

}  // namespace vx
