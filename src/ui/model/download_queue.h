// The rows' download queue: a row asks for its package, the engine's
// download service (engine/package_downloads.h) fetches it under the
// "nDownloads" limit, and every report goes to whichever row shows that
// package when it arrives, found by package name. A row that a refill
// freed is simply not found; a report of a download that was stopped and
// asked for again is dropped, so an old thread's end never moves the new
// request's row. Owner (GUI) thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/package_downloads.h"

namespace vx {

class TResultItem;

class DownloadQueue {
 public:
  using RowFinder = std::function<TResultItem*(std::string_view package_name)>;

  DownloadQueue(PackageDownloadConfig config, RowFinder finder);
  // Stops every download; the owner should first StopAll and pump until
  // Idle() (see PackageDownloads).
  ~DownloadQueue() = default;

  // Starts the row's download; false when the service refuses it (logged
  // there). A package already queued counts as queued.
  bool Queue(const TResultItem& row);
  // Tells the package's download to stop; its later reports are dropped.
  void Stop(std::string_view package_name);
  void StopAll();
  bool IsDownloading(std::string_view package_name) const;

  // Takes "nDownloads" from the settings store (1 to 5, else 3) for the
  // next slot a download asks for, and the stored proxy for the transfers.
  void ReloadSettings();
  int DownloadLimit() const { return downloads_.DownloadLimit(); }
  int ActiveDownloads() const { return downloads_.ActiveDownloads(); }
  bool Idle() { return downloads_.Idle(); }

 private:
  void Deliver(const std::string& package_name, uint64_t ticket, const DownloadReport& report);

  PackageDownloads downloads_;
  RowFinder finder_;
  std::map<std::string, uint64_t, std::less<>> tickets_;
  uint64_t next_ticket_ = 1;
};

}  // namespace vx
