// The GUI's main-thread hand-over: a message-only window of the user-
// interface thread receives a posted wake-up for every worker call and
// serves the queue (ui/model/main_thread_queue.h) from the thread's
// message loop, the dialogs' modal loops included (which hold it).
#pragma once

#include <windows.h>

#include <chrono>

#include "ui/model/main_thread_queue.h"

namespace vx::ui {

class WindowMainThread final : public MainThreadPort {
 public:
  // Created on the user-interface thread.
  explicit WindowMainThread(std::chrono::milliseconds max_wait = QueuedMainThread::kDefaultMaxWait);
  ~WindowMainThread() override;

  std::optional<int> Call(const std::function<int()>& fn) override { return queue_.Call(fn); }
  // Processes the pending window messages (the wake-ups among them).
  size_t ProcessPending() override;

  // Before the windows go: refuses new calls, releases waiting workers.
  void Stop() { queue_.Stop(); }
  QueuedMainThread& queue() { return queue_; }
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
  HWND window_ = nullptr;
  QueuedMainThread queue_;
};

}  // namespace vx::ui
