// The GUI's hand-over on a real message loop with real worker threads
// (Windows build only): a worker's call runs on the window's thread while
// the worker waits, a modal dialog's loop does not run it underneath the
// dialog nor lets it time out, and a stopped hand-over releases workers.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/test_window.h"
#include "ui/win32/form_parent.h"
#include "ui/win32/pictures.h"
#include "ui/win32/window_main_thread.h"

namespace vx::ui {
namespace {

using namespace std::chrono_literals;

// Runs the thread's message loop until done() or the timeout.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

template <typename T>
bool Ready(const std::future<T>& f) {
  return f.wait_for(0ms) == std::future_status::ready;
}

TEST(WindowMainThreadTest, WorkerCallRunsOnTheWindowThreadFromItsMessageLoop) {
  WindowMainThread port;
  ASSERT_NE(port.window(), nullptr);
  const DWORD gui = GetCurrentThreadId();
  std::atomic<DWORD> ran_on{0};
  auto worker = std::async(std::launch::async, [&] {
    return port.Call([&] {
      ran_on = GetCurrentThreadId();
      return 3;
    });
  });
  ASSERT_TRUE(RunLoopUntil([&] { return Ready(worker); }, 20s));
  EXPECT_EQ(worker.get(), std::optional<int>(3));
  EXPECT_EQ(ran_on.load(), gui);
  // Many calls in a row: the loop keeps up.
  auto many = std::async(std::launch::async, [&] {
    int sum = 0;
    for (int i = 0; i < 200; ++i) sum += port.Call([i] { return i; }).value_or(-100000);
    return sum;
  });
  ASSERT_TRUE(RunLoopUntil([&] { return Ready(many); }, 30s));
  EXPECT_EQ(many.get(), 199 * 200 / 2);
  EXPECT_LT(port.queue().WorstQueueDelay(), std::chrono::microseconds(2s));
}

TEST(WindowMainThreadTest, ModalDialogHoldsCallsUntilItClosesAndNoneTimesOut) {
  StartPictures();
  ASSERT_TRUE(RegisterDialogClasses());
  WindowMainThread port(50ms);  // far shorter than the dialog stays open
  FormDialog dialog(DialogId::kInformation, nullptr);
  dialog.SetText("held");
  std::atomic<bool> dialog_open{false}, ran_under_dialog{false}, ran{false};
  std::future<std::optional<int>> worker;
  // While the dialog shows: a worker calls, then 400 ms later the dialog closes.
  auto started_at = std::chrono::steady_clock::now();
  bool asked = false;
  // The dialog's own loop dispatches thread timers to this procedure.
  struct Ctx {
    std::function<void()> tick;
  };
  static Ctx* ctx = nullptr;
  Ctx c;
  ctx = &c;
  c.tick = [&] {
    if (!dialog.Showing()) return;
    dialog_open = true;
    if (!asked) {
      asked = true;
      started_at = std::chrono::steady_clock::now();
      worker = std::async(std::launch::async, [&] {
        return port.Call([&] {
          ran = true;
          if (dialog.Showing()) ran_under_dialog = true;
          return 9;
        });
      });
    } else if (std::chrono::steady_clock::now() - started_at > 400ms) {
      dialog.Close(1);
    }
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    if (ctx) ctx->tick();
  });
  ASSERT_NE(timer, 0u);
  if (!dialog.window() && !test::WindowsRequired()) {
    KillTimer(nullptr, timer);
    GTEST_SKIP() << "this system cannot create windows (no display)";
  }
  dialog.ShowModal();
  KillTimer(nullptr, timer);
  ctx = nullptr;
  ASSERT_TRUE(dialog_open.load()) << "the dialog never showed";
  ASSERT_TRUE(worker.valid());
  EXPECT_FALSE(ran.load()) << "a call ran inside the dialog's loop";
  ASSERT_TRUE(RunLoopUntil([&] { return Ready(worker); }, 20s));
  EXPECT_EQ(worker.get(), std::optional<int>(9));
  EXPECT_FALSE(ran_under_dialog.load());
  StopPictures();
}

TEST(WindowMainThreadTest, StopBeforeTheWindowsGoReleasesWaitingWorkers) {
  auto port = std::make_unique<WindowMainThread>();
  std::atomic<bool> ran{false};
  auto worker = std::async(std::launch::async, [&] { return port->Call([&] { return ran = true, 1; }); });
  while (port->queue().QueuedCount() == 0) std::this_thread::sleep_for(1ms);
  port->Stop();
  EXPECT_EQ(worker.get(), std::nullopt);
  port.reset();  // the window goes after the workers were released
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace vx::ui
#endif
