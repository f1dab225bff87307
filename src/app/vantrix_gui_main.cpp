// Entry of the GUI program: one running copy per session, the main window
// and its message loop.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "base/text.h"
#include "common/startup.h"
#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "ui/model/engine_link.h"
#include "ui/model/main_window_model.h"
#include "ui/win32/gdi.h"
#include "ui/win32/main_window.h"
#include "ui/win32/pictures.h"

namespace {

// The start parameter: the first command-line parameter, trimmed, upper case.
std::string StartMode() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string mode = argc > 1 && argv ? vx::AsciiUpper(vx::Trim(vx::ui::Narrow(argv[1]))) : std::string();
  if (argv) LocalFree(argv);
  return mode;
}

// A second start hands over to the running window and ends.
void HandOver(const std::string& mode) {
  HWND other = nullptr;
  // The first copy may still be creating its window.
  for (int i = 0; i < 50 && !other; ++i) {
    other = FindWindowW(vx::ui::kMainWindowClass, L"Vantrix");
    if (!other) Sleep(100);
  }
  if (!other) return;
  PostMessageW(other, RegisterWindowMessageW(L"VXRestore"), vx::kRestoreMsg.wparam, 0);
  if (mode == "/START") PostMessageW(other, RegisterWindowMessageW(L"VXStart"), vx::kStartMsg.wparam, 0);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  vx::win32::RestrictDllSearch();
  std::string error;
  if (!vx::platform::Attach({}, error)) return 1;
  vx::InstallCommonServices();
  std::string mode = StartMode();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Vantrix");
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    HandOver(mode);
    CloseHandle(mutex);
    return 0;
  }
  vx::ui::StartPictures();
  int rc = 0;
  {
    vx::ui::MainWindow window(vx::MakeEngineLink());
    if (!window.Create(mode)) {
      rc = 1;
    } else {
      window.Show();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  vx::ui::StopPictures();
  if (mutex) CloseHandle(mutex);
  return rc;
}
