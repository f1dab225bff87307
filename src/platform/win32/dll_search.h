// Where the programs let Windows find DLLs. A DLL planted in the current
// folder or a folder of PATH must never be loaded in place of a system
// one: the program runs with administrator rights.
#pragma once

#include <windows.h>

namespace vx::win32 {

// Called first thing in every entry point: the search is restricted to
// System32 and the program's folder (SetDefaultDllDirectories where the
// system has it), and the current folder is removed from it otherwise.
void RestrictDllSearch();

// Loads a system DLL by its full path in System32 (never by bare name).
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace vx::win32
