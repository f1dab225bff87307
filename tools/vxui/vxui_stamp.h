// The run stamp: proof for the calling script that this vxui really ran.
// Wine starts a program named on its command line through its start.exe,
// which starts the program as its child and hands on its exit code. When
// that start fails (seen now and then under load), start.exe prints an
// error of its own on stdout and ends with 1, the same code as vxui's
// "not found": the script would take that text for vxui's answer. So a
// script sets VXUI_STAMP to a file name: vxui writes "started" there
// before doing anything, and "exit N" as it ends. No file means vxui
// never ran (nothing was clicked or sent).
#pragma once

#include <string>

class RunStamp {
 public:
  RunStamp();  // "started", when VXUI_STAMP names a file
  void Finish(int code);  // "exit CODE"

 private:
  void Write(const char* text);
  std::wstring path_;  // empty: not asked for
};
