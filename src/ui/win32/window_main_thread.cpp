/*
 * A hidden message-only window hands queued worker calls to the thread that created it. The
 * queue's wake-up posts kWakeMessage, and Proc serves the queue on that message and on a 250 ms
 * timer. ProcessPending serves the queue, pumps the thread's messages, then serves again, and
 * returns the sum of both Serve results.
 */
#include "ui/win32/window_main_thread.h"

#include "common/logger.h"

namespace vx::ui {

namespace {

constexpr wchar_t kClassName[] = L"TVxMainThread";
constexpr UINT kWakeMessage = WM_APP + 0x24;
// A lost wake-up (a full message queue) must not leave a worker waiting
// for minutes: the timer serves the queue as well.
constexpr UINT_PTR kSafetyTimer = 1;
constexpr UINT kSafetyInterval = 250;

}  // namespace

WindowMainThread::WindowMainThread(std::chrono::milliseconds max_wait)
    : queue_([this] {
        // window_ is set before any worker can exist; PostMessage is safe
        // from any thread.
        if (window_) PostMessageW(window_, kWakeMessage, 0, 0);
      },
             max_wait) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WindowMainThread::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  // A class already registered by an earlier instance is reused; only other failures are logged.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    LogError("WindowMainThread", "RegisterClassEx fail", {}, GetLastError());
  }
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!window_) {
    LogError("WindowMainThread", "CreateWindowEx fail", {}, GetLastError());
    // Without a window no wake-up is posted and no timer runs, so queued calls wait for
    // ProcessPending.
    return;
  }
  SetTimer(window_, kSafetyTimer, kSafetyInterval, nullptr);
}

WindowMainThread::~WindowMainThread() {
  // Stop comes first, releasing waiting workers before the window that would serve them is
  // destroyed.
  queue_.Stop();
  if (window_) {
    // Clearing the pointer sends any late message to DefWindowProcW instead of this object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    KillTimer(window_, kSafetyTimer);
    DestroyWindow(window_);
    window_ = nullptr;
  }
}

size_t WindowMainThread::ProcessPending() {
  size_t served = queue_.Serve();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Re-posting WM_QUIT leaves it for the thread's own loop to see.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Serving again picks up calls queued while messages were being dispatched.
  return served + queue_.Serve();
}

LRESULT CALLBACK WindowMainThread::Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE arrives before CreateWindowExW returns, so storing lpCreateParams here lets every
  // later message find the object.
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<WindowMainThread*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WindowMainThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && (msg == kWakeMessage || (msg == WM_TIMER && wp == kSafetyTimer))) {
    self->queue_.Serve();
    return 0;
  }
  return DefWindowProcW(window, msg, wp, lp);
}

}  // namespace vx::ui
