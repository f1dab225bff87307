/*
 * Each Write reopens the stamp file in truncating mode, so the file holds only the latest line:
 * "started" until Finish replaces it with "exit N".
 */
#include "vxui_stamp.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

RunStamp::RunStamp() {
  if (const wchar_t* path = _wgetenv(L"VXUI_STAMP")) path_ = path;
  Write("started\n");
}

void RunStamp::Finish(int code) { Write(("exit " + std::to_string(code) + "\n").c_str()); }

void RunStamp::Write(const char* text) {
  if (path_.empty()) return;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(path_.c_str(), L"wb"), &std::fclose);
  if (!file) {
    std::fprintf(stderr, "vxui: cannot write the run stamp\n");
    return;
  }
  std::fputs(text, file.get());
}
