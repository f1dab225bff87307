/*
 * Windows entry point: restricts the DLL search before anything else runs, converts the wide
 * arguments to UTF-8, then runs ProgramMain.
 */
#include <windows.h>

#include "platform/program_entry.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win_handles.h"

std::string vx::ProgramCommandLine() { return vx::win32::Narrow(GetCommandLineW()); }

int wmain(int argc, wchar_t** argv) {
  vx::win32::RestrictDllSearch();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(vx::win32::Narrow(argv[i]));
  return vx::ProgramMain(args);
}
