// One running copy per session: the first start owns the mutex "Vantrix"
// for its lifetime; a later start hands over to the running window and
// ends without making one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/windows_msg.h"

namespace vx {

inline constexpr std::string_view kInstanceMutexName = "Vantrix";
// The running window is found by both, so another program's window that
// happens to be titled "Vantrix" is never mistaken for it.
inline constexpr std::string_view kMainWindowClassName = "TForm1a";
inline constexpr std::string_view kMainWindowTitleText = "Vantrix";
inline constexpr std::string_view kInstalledMessage = "VXInstalled";
inline constexpr uint32_t kInstalledWParam = 1055;
// The build's own registered message, broadcast with the same wParam to
// every top-level window when a first copy starts.
inline constexpr std::string_view kStartBroadcastMessage = "VXProductStart";

struct HandOverTiming {
  // The first copy may still be making its window: the second looks for it
  // this long before giving up, so a "/START" is not lost.
  std::chrono::milliseconds find_limit{5000};
  std::chrono::milliseconds find_poll{100};
  // Between "VXRestore" and "VXStart", so the window is in front before a
  // scan starts.
  std::chrono::milliseconds restore_to_start{500};
};

enum class InstanceOutcome {
  kFirst,       // this process owns the mutex: go on to the main window
  kHandedOver,  // another copy runs and was told; end
  kNoWindow,    // another copy runs but its window never appeared; end
};

struct InstanceClaim {
  InstanceOutcome outcome = InstanceOutcome::kFirst;
  std::unique_ptr<platform::NamedMutex> mutex;  // held by the first copy
  bool restore_posted = false;
  bool start_posted = false;
};

// The main window of a running copy.
std::optional<platform::WindowId> FindMainWindow();

// One atomic create-or-open of the mutex. Any answer but "created" means a
// copy runs (also access denied: one run elevated or by another user), and
// the start parameter decides what it is told. When the mutex cannot be
// made at all, this copy starts anyway: a second window is a lesser harm
// than no program.
InstanceClaim ClaimSingleInstance(std::string_view start_parameter,
                                  const HandOverTiming& timing = {});

// The maker's other products learn that this one is installed: "VXInstalled"
// (1055) to each window titled as in the list. Returns the number told.
int NotifyOtherProducts(const std::vector<std::string_view>& window_titles);

// message_name (wParam 1055) to every top-level window, one post each, as
// a broadcast would; a window that refuses it is skipped. Returns the
// number told.
int BroadcastProductStart(std::string_view message_name = kStartBroadcastMessage);

}  // namespace vx
