// Scheduling of the calling thread.
#pragma once

namespace vx::platform {

// Lowers the calling thread one step below normal priority, so background
// writers yield to the threads the user waits for. Failure is harmless and
// ignored.
void SetCurrentThreadBelowNormal();

// The calling thread in a single-threaded COM apartment while the object
// lives (the install thread: installers and restore points expect one).
// Nothing to join on the simulated machine.
class ThreadApartment {
 public:
  ThreadApartment();
  ~ThreadApartment();
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;

 private:
  bool joined_ = false;
};

}  // namespace vx::platform
