// vxui's list verbs: a list view of another process is read and changed
// through messages whose item records live in that process's memory.
#pragma once

#include <windows.h>

#include <string>

// verb: "rows" (prints the count), "check" / "uncheck" / "select" ROW,
// "text" ROW [COLUMN] (prints the cell). Exit code: 0 done, 1 failed.
int ListCommand(HWND list, const std::string& verb, int row, int column);
