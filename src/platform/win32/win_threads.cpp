#include <windows.h>

#include <objbase.h>

#include "platform/threads.h"

namespace vx::platform {

void SetCurrentThreadBelowNormal() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

ThreadApartment::ThreadApartment()
    : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ThreadApartment::~ThreadApartment() {
  if (joined_) CoUninitialize();
}

}  // namespace vx::platform
