/*
 * Lets one copy of the main program run per session and passes a later start's request to the copy
 * that is already running. ClaimSingleInstance creates or opens the named mutex. When the mutex
 * already exists, it polls for the running main window and then posts registered window messages
 * to it. The Post helper registers a message name and posts it, and the notify and broadcast
 * functions also use it at a first start. Each result reports how many windows were told or
 * whether each post went out, so the caller can see which posts failed.
 */
#include "app/lifecycle/single_instance.h"

#include <thread>

#include "common/logger.h"
#include "telemetry/events.h"

namespace vx {

namespace {

// A registration that fails (returns 0) gives false without a log line; only a failed post is
// logged with its status.
bool Post(platform::WindowId window, std::string_view name, uint32_t wparam) {
  const uint32_t message = platform::RegisterWindowMessageName(name);
  if (message == 0) return false;
  if (Status s = platform::PostWindowMessage(window, message, wparam, 0); s != kErrorSuccess) {
    LogError("ClaimSingleInstance", "PostMessage fail", std::string(name), s);
    return false;
  }
  return true;
}

}  // namespace

std::optional<platform::WindowId> FindMainWindow() {
  auto w = platform::FindTopWindow(kMainWindowClassName, kMainWindowTitleText);
  if (!w) return std::nullopt;
  return *w;
}

InstanceClaim ClaimSingleInstance(std::string_view start_parameter, const HandOverTiming& timing) {
  InstanceClaim claim;
  platform::NamedMutexClaim m = platform::CreateOrOpenNamedMutex(kInstanceMutexName);
  // The creating process keeps the handle in the claim and stays kFirst, so the mutex lives as
  // long as the caller keeps the claim.
  if (m.outcome == platform::MutexOpen::kCreated) {
    claim.mutex = std::move(m.handle);
    return claim;
  }
  // The claim is returned as kFirst with no mutex, so the program still starts.
  if (m.outcome == platform::MutexOpen::kFailed) {
    LogError("ClaimSingleInstance", "CreateMutex fail", std::string(kInstanceMutexName), m.error);
    return claim;
  }
  // The window may not exist yet. With the default timing (5000 ms limit, 100 ms poll) there are
  // about 50 lookups before kNoWindow.
  const auto deadline = std::chrono::steady_clock::now() + timing.find_limit;
  std::optional<platform::WindowId> window = FindMainWindow();
  while (!window && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(timing.find_poll);
    window = FindMainWindow();
  }
  if (!window) {
    claim.outcome = InstanceOutcome::kNoWindow;
    return claim;
  }
  claim.outcome = InstanceOutcome::kHandedOver;
  // The restore post goes out first. Its success is recorded, but a failure does not stop the
  // start post.
  claim.restore_posted = Post(*window, "VXRestore", 1026);
  // The comparison is exact, so the caller must pass the parameter already trimmed and
  // upper-cased.
  if (start_parameter == kStartParameter) {
    std::this_thread::sleep_for(timing.restore_to_start);
    claim.start_posted = Post(*window, "VXStart", 1030);
  }
  return claim;
}

// Only windows matched by title are counted, and only when both the registration and the post
// succeed. A title with no window adds nothing.
int NotifyOtherProducts(const std::vector<std::string_view>& window_titles) {
  int told = 0;
  for (std::string_view title : window_titles) {
    auto w = platform::FindTopWindow({}, title);
    if (w && Post(*w, kInstalledMessage, kInstalledWParam)) ++told;
  }
  return told;
}

int BroadcastProductStart(std::string_view message_name) {
  const uint32_t message = platform::RegisterWindowMessageName(message_name);
  // If the name cannot be registered, no window is tried and the count is 0.
  if (message == 0) return 0;
  int told = 0;
  for (platform::WindowId w : platform::TopWindowsInZOrder()) {
    // A window that went meanwhile or belongs to a process that does not
    // take posts is no reason to stop.
    if (platform::PostWindowMessage(w, message, kInstalledWParam, 0) == kErrorSuccess) ++told;
  }
  return told;
}

}  // namespace vx
