// Driver package downloads: each package is fetched by its own
// TDownloadThread from the download host ("/downloads/" + the package file
// name) into the download folder under the package name, at most
// DownloadLimit at once, in up to three attempts, each checked against the
// package's MD5. A finished download marks the package's status file
// "Downloaded". The GUI's download queue and the console's "download"
// command sit on this service.
//
// The service belongs to one owner thread (the GUI's or the console's): it
// is created, asked and stopped there, and every report reaches the owner
// through the main-thread hand-over, so the slot count and the job table
// need no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/driver_utils.h"
#include "engine/main_thread.h"

namespace vx {


// The "nDownloads" value as a download limit: 1 to 5 as stored, anything
// else (0 for "not set" included) the built-in 3.
int DownloadLimitFromSetting(int32_t stored);
// The stored value read from the settings store.
int StoredDownloadLimit();
// The stored proxy ("UseProxy", "ProxyAddress", "ProxyPort", "ProxyLogin",
// "ProxyPassword") into the process-wide transfer settings; called on the
// owner's thread before downloads start, so the settings page's values
// reach the next downloads.
void ApplyStoredProxySettings();

// One package to fetch, as the package lists know it.
struct PackageDownload {
  std::string file_name;     // "FName": the name on the download host
  std::string package_name;  // the local file name
  std::string md5;           // expected digest (hexadecimal, any case)
};

enum class DownloadStatus {
  kPreparing,   // a slot is held and an attempt starts (attempt says which)
  kProgress,    // bytes so far and the announced length
  kDownloaded,  // complete, MD5 checked, status file marked; the slot is free
  kFailed,      // three attempts failed; the slot is free
  kCancelled,   // stopped, or the program closes; the slot (if any) is free
};

struct DownloadReport {
  std::string package_name;
  DownloadStatus status = DownloadStatus::kPreparing;
  int attempt = 0;
  uint64_t received = 0;
  uint64_t total = 0;  // 0 when the host did not announce a length
};

// Runs on the owner's thread.
using DownloadCallback = std::function<void(const DownloadReport&)>;

struct PackageDownloadConfig {
  MainThreadPort* main = nullptr;       // the owner's hand-over; required
  std::string host;                     // download host; empty: the service host
  std::filesystem::path download_dir;   // empty: the program's download folder
  std::filesystem::path status_dir;     // BaseDir; empty: the program's
  int limit = 3;                        // DownloadLimit (see SetDownloadLimit)
  int32_t timeout_ms = 60000;
  // Tests shorten the waits.
  std::chrono::milliseconds slot_poll{300};
  std::chrono::milliseconds attempt_pause{5000};
  std::chrono::milliseconds ini_retry{1000};
  // Progress reaches the owner at most this often (and once complete), so
  // a fast transfer is not held up by a hand-over per 4 KiB piece.
  std::chrono::milliseconds progress_interval{100};
  // Today's date-time for the status file (tests fix it); empty: now.
  std::function<double()> today;
};

class PackageDownloads {
 public:
  enum class QueueResult {
    kQueued,
    kAlreadyQueued,  // a download of this package is queued or running
    kRefused,        // an unsafe name or no usable MD5 (logged)
  };

  explicit PackageDownloads(PackageDownloadConfig config);
  // Stops every download and waits for the threads. The owner should first
  // StopAll and keep serving calls until Idle(): a thread waiting for the
  // owner's answer is released only by the hand-over's own time bound.
  ~PackageDownloads();
  PackageDownloads(const PackageDownloads&) = delete;
  PackageDownloads& operator=(const PackageDownloads&) = delete;

  // Starts a download thread for the package. A package whose earlier,
  // stopped download is still winding down waits for it before taking a
  // slot, so one file never has two writers.
  QueueResult Queue(const PackageDownload& package, DownloadCallback callback);
  // Tells the package's download to stop; true when one was queued or
  // running. Its slot passes to a waiting download.
  bool Stop(std::string_view package_name);
  void StopAll();
  // Queued or running and not told to stop.
  bool IsDownloading(std::string_view package_name) const;

  // Takes effect for the next slot a download asks for.
  void SetDownloadLimit(int limit);
  int DownloadLimit() const { return limit_; }
  // Downloads holding a slot.
  int ActiveDownloads() const { return active_; }
  // True when no download thread is left (finished ones are joined).
  bool Idle();

 private:
  struct Job;
  class TDownloadThread;
  friend class TDownloadThread;

  // Owner's thread: the slot rules and the three notifications.
  int TakeSlot(Job& job);
  void ReleaseSlot(Job& job);
  void NotifySuccess(Job& job);
  void NotifyFail(Job& job);
  void NotifyEnd(Job& job);
  void Reap();
  double Today() const;

  PackageDownloadConfig config_;
  std::filesystem::path download_dir_;
  std::filesystem::path status_dir_;
  std::string host_;
  int limit_ = 3;
  int active_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<std::shared_ptr<Job>> jobs_;
};

}  // namespace vx
