/*
 * Saves a usage snapshot once, uploads it in the background and writes a marker so that neither
 * this run nor later runs handle a snapshot again. UsageSnapshotActive decides once per run, under
 * the mutex of the shared SnapshotState, whether snapshots are wanted. HandleUsageSnapshot,
 * installed as the callback by InstallSnapshotUpload, turns that decision off, saves the ini,
 * starts a detached upload and writes the marker. The upload counter lets WaitForSnapshotUploads
 * block until the detached threads end or a limit passes, and ResetUsageSnapshotState clears the
 * decision.
 */
#include "telemetry/snapshot_upload.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "common/closing.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/service_endpoints.h"
#include "base/text.h"
#include "platform/http_upload.h"
#include "platform/platform.h"
#include "telemetry/service_client.h"

namespace vx {

namespace {

namespace fs = std::filesystem;

// A single process-wide instance guards the per-run decision and the count of running uploads.
struct SnapshotState {
  std::mutex mu;
  std::optional<bool> active;  // decided once per run
  std::condition_variable uploads_done;
  int uploads = 0;
};

SnapshotState& State() {
  // A function-local static is constructed once, on first use.
  static SnapshotState s;
  return s;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool DecideActive() {
  const fs::path& base = Params().base_dir;
  if (base.empty()) return false;
  // A saved snapshot or a marker from an earlier run turns snapshots off, as does an empty base
  // directory.
  if (Exists(base / kSnapshotFileName) || Exists(base / kSnapshotMarkerName)) return false;
  if (!platform::IsAttached()) return false;
  // Beyond that, snapshots need the platform layer attached and a system language name starting
  // with "English".
  return StartsWithText(platform::Sys().Locale().language_name, "English");
}

void Upload(fs::path file) {
  // Nothing is sent while the program closes, if the file is gone, or if reading it fails.
  if (ProgramClosing() || !Exists(file)) return;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  if (!in) return;
  TelemetryTargets t = CurrentTelemetryTargets();
  platform::MultipartPost post;
  SplitHostPort(t.hosts.snapshot, kServiceHttpPort, post.host, post.port);
  post.path = std::string(kSnapshotPath);
  post.agent = std::string(kEngineAgent);
  post.timeout_ms = t.timeout_ms;
  post.files.push_back({std::string(kSnapshotField), std::string(kSnapshotFileName),
                        std::string(kUploadContentType), data.str()});
  // The reply means nothing to the program and a failure changes nothing:
  // the marker already says the snapshot was handled.
  platform::PostMultipart(post);
}

void StartUpload(fs::path file) {
  SnapshotState& s = State();
  {
    std::lock_guard lock(s.mu);
    // The count rises before the thread starts, so a wait begun right after StartUpload already
    // sees it.
    ++s.uploads;
  }
  // The thread is detached, so the counter and condition variable are the only signal that it
  // ended.
  std::thread([file = std::move(file)] {
    Upload(file);
    SnapshotState& st = State();
    std::lock_guard lock(st.mu);
    --st.uploads;
    st.uploads_done.notify_all();
  }).detach();
}

}  // namespace

bool UsageSnapshotActive() {
  SnapshotState& s = State();
  std::lock_guard lock(s.mu);
  // The first call decides and caches the answer; later calls return it until
  // ResetUsageSnapshotState clears it.
  if (!s.active) s.active = DecideActive();
  return *s.active;
}

void InstallSnapshotUpload() {
  SetSnapshotUpload([](const UsageSnapshot& snapshot) { HandleUsageSnapshot(snapshot); });
}

bool HandleUsageSnapshot(const UsageSnapshot& snapshot) {
  // A snapshot that did not start, or a run that is not active, returns true and does nothing.
  if (!snapshot.started() || !UsageSnapshotActive()) return true;
  {
    // Handled once: later scans of this run leave it alone, as later runs
    // do because of the marker.
    std::lock_guard lock(State().mu);
    State().active = false;
  }
  const fs::path base = Params().base_dir;
  bool ok = true;
  // An empty snapshot saves and uploads nothing, but the marker below is still written.
  if (!snapshot.records().empty()) {
    fs::path file = base / kSnapshotFileName;
    uint32_t code = 0;
    if (snapshot.ToIni().SaveToFile(file, code)) {
      StartUpload(file);
    } else {
      LogError("SendUsageSnapshot", "Save fail", PathUtf8(file), code);
      ok = false;
    }
  }
  {
    // Only the marker's existence matters to DecideActive, so an empty file is enough.
    std::ofstream marker(base / kSnapshotMarkerName, std::ios::binary | std::ios::trunc);
    if (!marker) {
      LogError("SendUsageSnapshot", "Marker fail", PathUtf8(base / kSnapshotMarkerName));
      ok = false;
    }
  }
  // The snapshot closes the scan's diagnostics; the next StartLog opens a
  // new log.
  StopLog();
  return ok;
}

bool WaitForSnapshotUploads(std::chrono::milliseconds limit) {
  SnapshotState& s = State();
  std::unique_lock lock(s.mu);
  // Returns true once all uploads have ended, or false if the limit passes first.
  return s.uploads_done.wait_for(lock, limit, [&] { return s.uploads == 0; });
}

void ResetUsageSnapshotState() {
  std::lock_guard lock(State().mu);
  State().active.reset();
}

}  // namespace vx
