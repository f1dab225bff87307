// The window's side of the hand-over from a worker to the user-interface
// thread, without the window: a worker's call is queued, the owner is woken
// (the window posts itself a message), and the owner runs the call from its
// message loop while the worker waits for the answer.
//
// Modal loops. A modal dialog runs its own message loop, which would
// dispatch the wake-up and run a worker's call underneath the dialog (a
// scan callback switching sheets behind a question about that scan). While
// a ModalLoopScope lives, Serve runs nothing: the calls stay queued, their
// workers keep waiting (no time-out drops them meanwhile), and they run
// once the last modal loop has ended.
//
// Shutdown. Stop() refuses new calls and releases every waiting worker
// with "never ran"; the window calls it before any window is destroyed, so
// no call can arrive at a window that is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/main_thread.h"

namespace vx {

class QueuedMainThread : public MainThreadPort {
 public:
  // Asks the owner's thread to call Serve() soon; called on any thread.
  using Waker = std::function<void()>;
  static constexpr std::chrono::milliseconds kDefaultMaxWait{std::chrono::minutes(5)};

  // The constructing thread becomes the owner.
  explicit QueuedMainThread(Waker waker, std::chrono::milliseconds max_wait = kDefaultMaxWait);
  ~QueuedMainThread() override;

  // On the owner's thread fn runs at once; elsewhere it is queued and the
  // worker waits. nullopt when fn never ran: stopped, closing, or not
  // started within max_wait while no modal loop held the queue.
  std::optional<int> Call(const std::function<int()>& fn) override;
  // The owner waits for a worker without stopping its deliveries.
  size_t ProcessPending() override { return Serve(); }

  // Owner thread: runs the calls queued now unless a modal loop holds the
  // queue; returns how many ran.
  size_t Serve();
  // Refuses new calls and releases the workers waiting for queued ones.
  void Stop();
  bool Stopped() const;
  size_t QueuedCount() const;
  std::thread::id owner() const { return owner_; }

  // The longest time a call waited in the queue before it ran, outside
  // modal loops (the message loop's responsiveness to workers).
  std::chrono::microseconds WorstQueueDelay() const;
  // The longest a call ran on the owner's thread (calls of 50 ms or more
  // are logged: they hold the window).
  std::chrono::milliseconds WorstRunTime() const;

 private:
  struct Pending {
    std::function<int()> fn;
    std::optional<int> answer;
    std::chrono::steady_clock::time_point queued_at;
    bool started = false;
    bool held = false;  // waited for a modal loop
    bool finished = false;
  };
  friend class ModalLoopScope;
  void Wake();

  const std::thread::id owner_;
  const std::chrono::milliseconds max_wait_;
  Waker waker_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Pending>> queue_;
  bool stopped_ = false;
  std::chrono::microseconds worst_delay_{0};
  std::chrono::milliseconds worst_run_{0};
};

// Marks a modal message loop on the user-interface thread for its
// lifetime. Nested scopes count; when the last one ends, every live queue
// is woken to run what waited.
class ModalLoopScope {
 public:
  ModalLoopScope();
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// True while a modal loop runs (any thread may ask).
bool ModalLoopActive();

}  // namespace vx
