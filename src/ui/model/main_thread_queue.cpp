#include "ui/model/main_thread_queue.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "common/closing.h"
#include "common/logger.h"

namespace vx {

namespace {

// How often a waiting worker looks at the closing flag and the modal
// loops: nobody wakes it when the program closes.
constexpr std::chrono::milliseconds kWorkerPoll{50};
constexpr std::chrono::milliseconds kSlowCall{50};

std::atomic<int> g_modal_depth{0};

// The live queues, woken when the last modal loop ends.
std::mutex& QueuesMutex() {
  static std::mutex m;
  return m;
}
std::vector<QueuedMainThread*>& Queues() {
  static std::vector<QueuedMainThread*> q;
  return q;
}

}  // namespace

bool ModalLoopActive() { return g_modal_depth.load() > 0; }

QueuedMainThread::QueuedMainThread(Waker waker, std::chrono::milliseconds max_wait)
    : owner_(std::this_thread::get_id()), max_wait_(max_wait), waker_(std::move(waker)) {
  std::lock_guard lock(QueuesMutex());
  Queues().push_back(this);
}

QueuedMainThread::~QueuedMainThread() {
  {
    std::lock_guard lock(QueuesMutex());
    auto& q = Queues();
    q.erase(std::remove(q.begin(), q.end(), this), q.end());
  }
  Stop();
  // A worker may still be between its wake-up and its return: let every
  // waiter leave before the members go.
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return queue_.empty(); });
}

void QueuedMainThread::Wake() {
  if (waker_) waker_();
}

std::optional<int> QueuedMainThread::Call(const std::function<int()>& fn) {
  if (std::this_thread::get_id() == owner_) return fn();
  auto pending = std::make_shared<Pending>();
  pending->fn = fn;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || ProgramClosing()) return std::nullopt;
    pending->queued_at = std::chrono::steady_clock::now();
    queue_.push_back(pending);
  }
  Wake();
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + max_wait_;
  while (!pending->finished) {
    if (!pending->started) {
      auto now = std::chrono::steady_clock::now();
      // A call held by a dialog waits for the dialog, however long.
      if (ModalLoopActive()) deadline = std::max(deadline, now + max_wait_);
      if (stopped_ || ProgramClosing() || now >= deadline) {
        queue_.erase(std::remove(queue_.begin(), queue_.end(), pending), queue_.end());
        answered_.notify_all();
        return std::nullopt;
      }
    }
    answered_.wait_for(lock, kWorkerPoll);
  }
  return pending->answer;
}

size_t QueuedMainThread::Serve() {
  if (std::this_thread::get_id() != owner_) return 0;
  size_t ran = 0;
  for (;;) {
    std::shared_ptr<Pending> next;
    {
      std::lock_guard lock(mutex_);
      if (ModalLoopActive()) {
        // Left for after the dialog; their wait says nothing about the loop.
        for (auto& p : queue_) p->held = true;
        break;
      }
      // The first call not yet running (a call may be running further up
      // this thread's stack when its fn processes messages).
      auto it = std::find_if(queue_.begin(), queue_.end(), [](const auto& p) { return !p->started; });
      if (it == queue_.end()) break;
      next = *it;
      next->started = true;
      if (!next->held) {
        auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - next->queued_at);
        worst_delay_ = std::max(worst_delay_, waited);
      }
    }
    // The answer is published under the lock, so everything fn wrote (the
    // cancel flag, typically) is visible to the worker once it wakes.
    const auto began = std::chrono::steady_clock::now();
    int answer = next->fn();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    // A call that holds the window this long is felt by the user.
    if (took >= kSlowCall) LogMessage("QueuedMainThread: a worker's call held the window", std::to_string(took.count()) + " ms");
    {
      std::lock_guard lock(mutex_);
      worst_run_ = std::max(worst_run_, took);
      next->answer = answer;
      next->finished = true;
      queue_.erase(std::remove(queue_.begin(), queue_.end(), next), queue_.end());
    }
    answered_.notify_all();
    ++ran;
  }
  return ran;
}

void QueuedMainThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  answered_.notify_all();
}

bool QueuedMainThread::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

size_t QueuedMainThread::QueuedCount() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& p : queue_)
    if (!p->started) ++n;
  return n;
}

std::chrono::milliseconds QueuedMainThread::WorstRunTime() const {
  std::lock_guard lock(mutex_);
  return worst_run_;
}

std::chrono::microseconds QueuedMainThread::WorstQueueDelay() const {
  std::lock_guard lock(mutex_);
  return worst_delay_;
}

ModalLoopScope::ModalLoopScope() { ++g_modal_depth; }

ModalLoopScope::~ModalLoopScope() {
  if (--g_modal_depth > 0) return;
  std::lock_guard lock(QueuesMutex());
  for (QueuedMainThread* q : Queues()) q->Wake();
}

}  // namespace vx
