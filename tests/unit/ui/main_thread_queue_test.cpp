// The window's hand-over queue with real worker threads: calls run on the
// owner's thread while the worker waits, modal loops hold them without
// dropping any, and a stop releases the workers.
#include "ui/model/main_thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace vx {
namespace {

using namespace std::chrono_literals;

// The owner's "message queue": wake-ups are counted, the loop waits for
// one and serves.
class Wakes {
 public:
  void Post() {
    {
      std::lock_guard lock(m_);
      ++posted_;
    }
    cv_.notify_all();
  }
  // Waits up to timeout for a wake-up not yet taken.
  bool Take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, timeout, [&] { return taken_ < posted_; })) return false;
    taken_ = posted_;
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int posted_ = 0, taken_ = 0;
};

TEST(MainThreadQueueTest, WorkerCallRunsOnTheOwnersThreadAndGetsItsAnswer) {
  Wakes wakes;
  QueuedMainThread port([&] { wakes.Post(); });
  const auto owner = std::this_thread::get_id();
  std::atomic<bool> ran_on_owner{false};
  auto worker = std::async(std::launch::async, [&] {
    return port.Call([&] {
      ran_on_owner = std::this_thread::get_id() == owner;
      return 42;
    });
  });
  ASSERT_TRUE(wakes.Take(10s));
  // The worker is still waiting: nothing ran before the owner served.
  EXPECT_EQ(worker.wait_for(20ms), std::future_status::timeout);
  EXPECT_EQ(port.Serve(), 1u);
  EXPECT_EQ(worker.get(), std::optional<int>(42));
  EXPECT_TRUE(ran_on_owner);
  // On the owner's thread a call runs at once.
  EXPECT_EQ(port.Call([] { return 7; }), std::optional<int>(7));
}

TEST(MainThreadQueueTest, ModalLoopHoldsCallsWithoutDroppingThemPastTheWaitBound) {
  Wakes wakes;
  QueuedMainThread port([&] { wakes.Post(); }, 30ms);
  std::future<std::optional<int>> worker;
  {
    ModalLoopScope dialog;
    EXPECT_TRUE(ModalLoopActive());
    worker = std::async(std::launch::async, [&] { return port.Call([] { return 5; }); });
    ASSERT_TRUE(wakes.Take(10s));
    // The dialog's own loop dispatches the wake-up: nothing runs under it,
    // and the worker outlives its wait bound several times over.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(port.Serve(), 0u);
      std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(worker.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(port.QueuedCount(), 1u);
    {
      ModalLoopScope nested;  // a question asked from the dialog
    }
    EXPECT_TRUE(ModalLoopActive());
    EXPECT_EQ(port.Serve(), 0u);
  }
  // The dialog's end wakes the owner, which then runs the held call.
  EXPECT_FALSE(ModalLoopActive());
  ASSERT_TRUE(wakes.Take(10s));
  EXPECT_EQ(port.Serve(), 1u);
  EXPECT_EQ(worker.get(), std::optional<int>(5));
}

TEST(MainThreadQueueTest, UnservedCallEndsAtItsBoundAndStopReleasesEveryWorker) {
  Wakes wakes;
  {
    QueuedMainThread port([&] { wakes.Post(); }, 40ms);
    auto dropped = std::async(std::launch::async, [&] { return port.Call([] { return 1; }); });
    EXPECT_EQ(dropped.get(), std::nullopt);
    EXPECT_EQ(port.QueuedCount(), 0u);
  }
  QueuedMainThread port([&] { wakes.Post(); });
  std::atomic<int> ran{0};
  std::vector<std::future<std::optional<int>>> workers;
  for (int i = 0; i < 3; ++i)
    workers.push_back(std::async(std::launch::async, [&] { return port.Call([&] { return ++ran; }); }));
  while (port.QueuedCount() < 3) std::this_thread::sleep_for(1ms);
  port.Stop();  // the window is closing
  for (auto& w : workers) EXPECT_EQ(w.get(), std::nullopt);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(port.Serve(), 0u);
  auto late = std::async(std::launch::async, [&] { return port.Call([&] { return ++ran; }); });
  EXPECT_EQ(late.get(), std::nullopt);
  EXPECT_EQ(ran, 0);
}

TEST(MainThreadQueueTest, CallsFromManyWorkersAllRunInOrderOfArrivalPerWorker) {
  Wakes wakes;
  QueuedMainThread port([&] { wakes.Post(); });
  constexpr int kWorkers = 4, kCalls = 50;
  std::vector<std::vector<int>> seen(kWorkers);
  std::vector<std::thread> workers;
  std::atomic<int> done{0};
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        // seen[] is touched only on the owner's thread.
        auto answer = port.Call([&, w, i] {
          seen[w].push_back(i);
          return i;
        });
        EXPECT_EQ(answer, std::optional<int>(i));
      }
      ++done;
    });
  }
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (done < kWorkers && std::chrono::steady_clock::now() < deadline) {
    wakes.Take(20ms);
    port.Serve();
  }
  for (auto& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[w][i], i);
  }
  EXPECT_GT(port.WorstQueueDelay().count(), 0);
}

}  // namespace
}  // namespace vx
