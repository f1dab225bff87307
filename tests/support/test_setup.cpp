// A setup program for the installer-wait tests, built for both targets so
// the same process tree runs on the simulated machine and under Wine:
//   launch CHILD MS   starts CHILD (a Windows path) as "CHILD child MS" and
//                     exits at once, leaving the child running
//   child MS          runs MS milliseconds and exits
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/process_create.h"
#include "platform/program_entry.h"

namespace vx {

int ProgramMain(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[1] == "child") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[2])));
    return 0;
  }
  if (args.size() == 4 && args[1] == "launch") {
    std::string error;
    if (!platform::Attach({}, error)) return 3;
    auto program = platform::Sys().HostPath(args[2]);
    auto child = platform::CreateProcessWaitable(
        program, "\"" + args[2] + "\" child " + args[3], program.parent_path(), platform::kSwShow, 0);
    return child ? 0 : 1;
  }
  return 2;
}

}  // namespace vx
