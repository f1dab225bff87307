/*
 * Wraps PackageDownloads and gives each queued package a ticket number. A report reaches the
 * package's row only while its ticket is still the one recorded for that package name. Stopping a
 * package, or reaching a final status, drops the ticket, so later reports for that download are
 * ignored. The row is looked up through finder_ on every report, so a row that has since gone
 * simply gets nothing.
 */
#include "ui/model/download_queue.h"

#include "ui/model/result_item.h"

namespace vx {

DownloadQueue::DownloadQueue(PackageDownloadConfig config, RowFinder finder)
    : downloads_(std::move(config)), finder_(std::move(finder)) {}

bool DownloadQueue::Queue(const TResultItem& row) {
  const RowPackage& p = row.Package();
  // A ticket is used up on every call. With kAlreadyQueued the earlier ticket stays recorded, so
  // only the first download's callback is delivered.
  const uint64_t ticket = next_ticket_++;
  const std::string name = p.package_name;
  const auto result = downloads_.Queue(
      PackageDownload{p.file_name, p.package_name, p.md5},
      [this, name, ticket](const DownloadReport& report) { Deliver(name, ticket, report); });
  switch (result) {
    case PackageDownloads::QueueResult::kQueued:
      tickets_[name] = ticket;
      return true;
    case PackageDownloads::QueueResult::kAlreadyQueued:
      return true;
    case PackageDownloads::QueueResult::kRefused:
      break;
  }
  return false;
}

void DownloadQueue::Deliver(const std::string& package_name, uint64_t ticket,
                            const DownloadReport& report) {
  auto it = tickets_.find(package_name);
  // Drops reports that belong to a stopped download or to one whose ticket was replaced.
  if (it == tickets_.end() || it->second != ticket) return;
  const bool final = report.status == DownloadStatus::kDownloaded ||
                     report.status == DownloadStatus::kFailed ||
                     report.status == DownloadStatus::kCancelled;
  // After a final status the name has no ticket, until it is queued again.
  if (final) tickets_.erase(it);
  if (TResultItem* row = finder_ ? finder_(package_name) : nullptr) row->OnDownloadReport(report);
}

void DownloadQueue::Stop(std::string_view package_name) {
  auto it = tickets_.find(package_name);
  // The ticket is removed before the stop, so any report that arrives afterwards for this download
  // is dropped.
  if (it != tickets_.end()) tickets_.erase(it);
  downloads_.Stop(package_name);
}

void DownloadQueue::StopAll() {
  tickets_.clear();
  downloads_.StopAll();
}

bool DownloadQueue::IsDownloading(std::string_view package_name) const {
  return downloads_.IsDownloading(package_name);
}

void DownloadQueue::ReloadSettings() {
  // Applies the stored download limit and proxy settings to the running queue.
  downloads_.SetDownloadLimit(StoredDownloadLimit());
  ApplyStoredProxySettings();
}

}  // namespace vx
