// A developer's aid for the window's timing, off unless the environment
// variable VANTRIX_TRACE_MS holds a number of milliseconds:
// - start-up marks: milliseconds since the process was created at each
//   named point of the start, written to the log at the first paint (the
//   log does not exist yet when the first marks are taken);
// - slow messages: every message the loop dispatches that holds it for at
//   least that many milliseconds, logged with its wall-clock start (ms
//   since 1970, as vxui's latency lists give them) and its window's name.
// Without the variable every call returns at once and logs nothing.
#pragma once

#include <windows.h>

namespace vx::ui {

bool TraceOn();
// Milliseconds since the process was created.
unsigned long long MsSinceProcessStart();
// Records a start-up mark (text must outlive the process: a literal).
void TraceMark(const char* what);
// Logs the marks recorded so far, once.
void TraceLogMarks();
// Dispatches msg as the loop does and logs it when it was slow.
void DispatchTraced(const MSG& msg);

}  // namespace vx::ui
