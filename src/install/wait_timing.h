// Every time constant of running installers and waiting for them, in one
// table. The product runs with kInstallerWaitTiming; tests scale it down
// through SetInstallerWaitTiming so no test waits real minutes.
#pragma once

#include <cstdint>

namespace vx {

struct InstallerWaitTiming {
  uint32_t cycle_ms = 500;            // one handle wait of the main-process wait
  int max_cycles = 1800;              // cycles of the main-process wait
  int early_exit_cycles_tracking = 20;  // a main process that ended is followed up to this cycle
  int early_exit_cycles_plain = 2;      // the same without child tracking
  int window_check_after_cycle = 600;   // windows are checked only after this cycle
  int no_window_cycles = 60;            // more such cycles without a visible window end the wait
  uint32_t tree_poll_ms = 500;          // pause between polls of the rest of the tree
  uint32_t tree_quiet_ms = 10000;       // no tracked process for longer: the tree has ended
  uint32_t no_visible_ms = 30000;       // no visible window for longer ends the tree wait
  uint32_t tree_limit_ms = 900000;      // the tree wait ends after this long
  uint32_t lowest_pid = 10;             // smaller process ids are the system's
  int32_t min_window_size = 100;        // smaller windows do not count as visible
  int max_adoption_passes = 64;         // snapshot passes of one collection at most
};

inline constexpr InstallerWaitTiming kInstallerWaitTiming{};

// The table in force; the product's unless a test set another.
const InstallerWaitTiming& WaitTiming();
void SetInstallerWaitTiming(const InstallerWaitTiming& timing);

}  // namespace vx
