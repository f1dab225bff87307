// Entry of the GUI program: the command line picks a service mode of the
// installer or the normal start, which keeps one running copy per session
// and runs the main window and its message loop.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/lifecycle/start_modes.h"
#include "base/text.h"
#include "common/startup.h"
#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "ui/model/engine_link.h"
#include "ui/win32/debug_trace.h"
#include "ui/win32/gdi.h"
#include "ui/win32/main_window.h"
#include "ui/win32/pictures.h"

namespace {

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 0; argv && i < argc; ++i) args.push_back(vx::ui::Narrow(argv[i]));
  if (argv) LocalFree(argv);
  return args;
}

std::filesystem::path ProgramFile() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  return std::filesystem::path(path);
}

int RunMainWindow(const std::string& start_parameter) {
  vx::ui::TraceMark("main window start");
  vx::ui::StartPictures();
  vx::ui::TraceMark("GDI+ started");
  int rc = 0;
  {
    vx::ui::MainWindow window(vx::MakeEngineLink());
    if (!window.Create(start_parameter)) {
      rc = 1;
    } else {
      vx::ui::TraceMark("main window made");
      window.Show();
      vx::ui::TraceMark("main window shown");
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        vx::ui::DispatchTraced(msg);
      }
    }
  }
  vx::ui::StopPictures();
  return rc;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  vx::ui::TraceMark("entry");
  vx::win32::RestrictDllSearch();
  std::string error;
  if (!vx::platform::Attach({}, error)) return 1;
  vx::InstallCommonServices();
  vx::ui::TraceMark("services attached");
  vx::StartHooks hooks;
  hooks.program_file = ProgramFile();
  hooks.run_main_window = &RunMainWindow;
  // No main window exists during the clean-up: the system's own box asks.
  hooks.uninstall.ask_delete_backups = [] {
    return MessageBoxW(nullptr, vx::ui::Wide(vx::kDeleteBackupsQuestion).c_str(), L"Confirmation",
                       MB_YESNO | MB_ICONQUESTION) != IDNO;
  };
  return vx::RunStart(Arguments(), hooks);
}
