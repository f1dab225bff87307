// vxui: prints the window tree of a running Vantrix as JSON, clicks its
// controls by name, posts its registered messages, sends keys, waits for
// controls, and measures how quickly its message loop answers.
//
//   vxui dump                    every window of the program, as JSON
//   vxui click NAME              BM_CLICK to the control (posted)
//   vxui post MESSAGE [WPARAM]   VXRestore, VXStart, VXUninstall
//   vxui key NAME esc|enter|ctrl+d
//   vxui wait NAME [MS]          until the control is visible (exit 1: timed out)
//   vxui gone NAME [MS]          until it is hidden or gone
//   vxui first-shown MS NAME...  until one of them is visible; prints the first visible
//   vxui text NAME               its text
//   vxui set NAME TEXT           replaces an edit's text (WM_SETTEXT)
//   vxui select NAME INDEX       chooses a list entry (CB_SETCURSEL), -1 none
//   vxui checked NAME            1 when a check box is ticked, else 0
//   vxui iconic NAME             1 when the window is minimised, else 0
//   vxui hint NAME [MS]          the hint shown when the mouse rests on it
//   vxui raise NAME              brings its top-level window above the others
//   vxui latency [SAMPLES]       worst and mean answer time of the window
//   vxui latency-until NAME [AFTER_MS] [TIMEOUT_MS]   the same until NAME shows, and after
//   vxui list NAME rows|check ROW|uncheck ROW|select ROW|text ROW [COL]
//
// Controls are named by the window property "VxName" (a global atom).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "vxui_list.h"
#include "vxui_hint.h"
#include "vxui_latency.h"
#include "vxui_stamp.h"

namespace {

std::string Narrow(const wchar_t* s, size_t n) {
  return vx::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(s), n));
}

std::wstring Wide(const std::string& s) {
  std::u16string w = vx::Utf8ToUtf16(s);
  return std::wstring(w.begin(), w.end());
}

HWND MainWindow() { return FindWindowW(L"TForm1a", L"Vantrix"); }

std::string NameOf(HWND w) {
  auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(w, L"VxName")));
  if (!atom) return {};
  wchar_t buf[256];
  UINT n = GlobalGetAtomNameW(atom, buf, 256);
  return Narrow(buf, n);
}

std::string TextOf(HWND w) {
  wchar_t buf[2048];
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &n)) return {};
  return Narrow(buf, static_cast<size_t>(n));
}

std::string ClassOf(HWND w) {
  wchar_t buf[256];
  int n = GetClassNameW(w, buf, 256);
  return Narrow(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct TopSearch {
  DWORD pid;
  HWND main;
  std::vector<HWND>* out;
};

BOOL CALLBACK AddTopWindow(HWND w, LPARAM lp) {
  auto* c = reinterpret_cast<TopSearch*>(lp);
  DWORD p = 0;
  GetWindowThreadProcessId(w, &p);
  if (p == c->pid && w != c->main && !NameOf(w).empty()) c->out->push_back(w);
  return TRUE;
}

BOOL CALLBACK AddChild(HWND w, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
  return TRUE;
}

// The program's top-level windows (main window and dialogs), main first.
std::vector<HWND> TopWindows() {
  std::vector<HWND> out;
  HWND main = MainWindow();
  if (!main) return out;
  out.push_back(main);
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  TopSearch search{pid, main, &out};
  EnumWindows(AddTopWindow, reinterpret_cast<LPARAM>(&search));
  return out;
}

void Collect(HWND top, std::vector<HWND>& all) {
  all.push_back(top);
  EnumChildWindows(top, AddChild, reinterpret_cast<LPARAM>(&all));
}

std::vector<HWND> AllWindows() {
  std::vector<HWND> all;
  for (HWND top : TopWindows()) Collect(top, all);
  return all;
}

HWND Find(const std::string& name) {
  HWND hidden = nullptr;
  for (HWND w : AllWindows()) {
    if (NameOf(w) != name) continue;
    if (IsWindowVisible(w)) return w;
    if (!hidden) hidden = w;
  }
  return hidden;
}

int Dump() {
  std::vector<HWND> all = AllWindows();
  if (all.empty()) {
    std::fprintf(stderr, "vxui: Vantrix is not running\n");
    return 1;
  }
  std::string out = "{\"start_ms\": " +
                    std::to_string(reinterpret_cast<UINT_PTR>(GetPropW(all[0], L"VxStartMs"))) +
                    ", \"windows\": [\n";
  for (size_t i = 0; i < all.size(); ++i) {
    HWND w = all[i];
    RECT r{};
    GetWindowRect(w, &r);
    out += "  {\"class\": " + Json(ClassOf(w)) + ", \"name\": " + Json(NameOf(w)) + ", \"text\": " +
           Json(TextOf(w)) + ", \"rect\": [" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "], \"visible\": " +
           (IsWindowVisible(w) ? "true" : "false") + ", \"enabled\": " + (IsWindowEnabled(w) ? "true" : "false") +
           ", \"parent\": " + Json(NameOf(GetParent(w))) + "}" + (i + 1 < all.size() ? ",\n" : "\n");
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

bool WaitFor(const std::string& name, int ms, bool visible) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    HWND w = Find(name);
    bool shown = w && IsWindowVisible(w);
    if (shown == visible) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// One process watching several controls, instead of a script starting
// one vxui per control and poll: under Wine each start is heavy work for
// the window server that the measured program shares. Names are compared
// as atoms, one property read per window and poll.
int FirstShown(const std::vector<std::string>& names, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    std::vector<ATOM> atoms;
    for (const std::string& n : names) atoms.push_back(GlobalFindAtomW(Wide(n).c_str()));
    size_t best = names.size();
    for (HWND w : AllWindows()) {
      auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(w, L"VxName")));
      if (!atom) continue;
      for (size_t i = 0; i < best; ++i) {
        if (atoms[i] == atom && IsWindowVisible(w)) best = i;
      }
    }
    if (best < names.size()) {
      std::printf("%s\n", names[best].c_str());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return 1;
}

int Post(const std::string& name, const char* wparam_text) {
  struct Known {
    const char* name;
    WPARAM wparam;
  } known[] = {{"VXRestore", 1026}, {"VXStart", 1030}, {"VXUninstall", 1027}};
  WPARAM wparam = 0;
  for (const auto& k : known) {
    if (vx::AsciiLower(name) == vx::AsciiLower(k.name)) wparam = k.wparam;
  }
  if (wparam_text) wparam = static_cast<WPARAM>(std::strtoul(wparam_text, nullptr, 10));
  HWND main = MainWindow();
  if (!main) return 1;
  return PostMessageW(main, RegisterWindowMessageW(Wide(name).c_str()), wparam, 0) ? 0 : 1;
}

int Key(const std::string& name, const std::string& key) {
  HWND w = Find(name);
  if (!w) return 1;
  if (key == "esc" || key == "enter") {
    WPARAM vk = key == "esc" ? VK_ESCAPE : VK_RETURN;
    PostMessageW(w, WM_KEYDOWN, vk, 1);
    PostMessageW(w, WM_KEYUP, vk, 1 | (3u << 30));
    return 0;
  }
  if (key.size() == 6 && key.rfind("ctrl+", 0) == 0) {
    // A real key stroke, so the program sees the Ctrl key as held.
    SetForegroundWindow(GetAncestor(w, GA_ROOT));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WORD vk = static_cast<WORD>(std::toupper(static_cast<unsigned char>(key[5])));
    INPUT in[4] = {};
    for (auto& i : in) i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = VK_CONTROL;
    in[1].ki.wVk = vk;
    in[2].ki.wVk = vk;
    in[2].ki.dwFlags = KEYEVENTF_KEYUP;
    in[3].ki.wVk = VK_CONTROL;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(4, in, sizeof(INPUT)) == 4 ? 0 : 1;
  }
  std::fprintf(stderr, "vxui: unknown key %s\n", key.c_str());
  return 2;
}

int Latency(int samples) {
  HWND main = MainWindow();
  if (!main) return 1;
  double worst = 0, total = 0;
  for (int i = 0; i < samples; ++i) {
    auto start = std::chrono::steady_clock::now();
    DWORD_PTR result = 0;
    SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worst = ms > worst ? ms : worst;
    total += ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("{\"samples\": %d, \"worst_ms\": %.2f, \"mean_ms\": %.2f}\n", samples, worst,
              samples ? total / samples : 0.0);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vxui dump | click NAME | post MESSAGE [WPARAM] | key NAME esc|enter|ctrl+X |\n"
               "            wait NAME [MS] | gone NAME [MS] | text NAME | hint NAME [MS] | raise NAME |\n"
               "            latency [SAMPLES] | latency-until NAME [AFTER_MS] [TIMEOUT_MS] |\n"
               "            first-shown MS NAME... | set NAME TEXT | select NAME INDEX | checked NAME | iconic NAME |\n"
               "            list NAME rows|check ROW|uncheck ROW|select ROW|text ROW [COL]\n");
  return 2;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& cmd = args[0];
  if (cmd == "dump") return Dump();
  if (cmd == "click" && args.size() == 2) {
    HWND w = Find(args[1]);
    if (!w) {
      std::fprintf(stderr, "vxui: no control %s\n", args[1].c_str());
      return 1;
    }
    return PostMessageW(w, BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (cmd == "post" && args.size() >= 2) return Post(args[1], args.size() > 2 ? args[2].c_str() : nullptr);
  if (cmd == "key" && args.size() == 3) return Key(args[1], args[2]);
  if ((cmd == "wait" || cmd == "gone") && args.size() >= 2) {
    int ms = args.size() > 2 ? std::atoi(args[2].c_str()) : 10000;
    if (WaitFor(args[1], ms, cmd == "wait")) return 0;
    std::fprintf(stderr, "vxui: %s %s timed out\n", cmd.c_str(), args[1].c_str());
    return 1;
  }
  if (cmd == "first-shown" && args.size() >= 3) {
    if (FirstShown(std::vector<std::string>(args.begin() + 2, args.end()), std::atoi(args[1].c_str())) == 0) return 0;
    std::fprintf(stderr, "vxui: none of the controls showed\n");
    return 1;
  }
  if (cmd == "text" && args.size() == 2) {
    HWND w = Find(args[1]);
    if (!w) return 1;
    std::printf("%s\n", TextOf(w).c_str());
    return 0;
  }
  if ((cmd == "set" || cmd == "select") && args.size() == 3) {
    HWND w = Find(args[1]);
    if (!w) return 1;
    DWORD_PTR result = 0;
    if (cmd == "select")
      return SendMessageTimeoutW(w, CB_SETCURSEL, static_cast<WPARAM>(std::atoi(args[2].c_str())), 0,
                                 SMTO_ABORTIFHUNG, 5000, &result)
                 ? 0
                 : 1;
    std::wstring text = Wide(args[2]);
    return SendMessageTimeoutW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                               5000, &result)
               ? 0
               : 1;
  }
  if (cmd == "checked" && args.size() == 2) {
    HWND w = Find(args[1]);
    if (!w) return 1;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(w, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    std::printf("%d\n", result == BST_CHECKED ? 1 : 0);
    return 0;
  }
  if (cmd == "iconic" && args.size() == 2) {
    HWND w = Find(args[1]);
    if (!w) return 1;
    std::printf("%d\n", IsIconic(w) ? 1 : 0);
    return 0;
  }
  if (cmd == "hint" && args.size() >= 2) {
    HWND w = Find(args[1]);
    return w ? HoverHint(w, args.size() > 2 ? std::atoi(args[2].c_str()) : 3000) : 1;
  }
  if (cmd == "raise" && args.size() == 2) {
    HWND w = Find(args[1]);
    if (!w) return 1;
    HWND top = GetAncestor(w, GA_ROOT);
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return 0;
  }
  if (cmd == "list" && args.size() >= 3) {
    return ListCommand(Find(args[1]), args[2], args.size() > 3 ? std::atoi(args[3].c_str()) : -1,
                       args.size() > 4 ? std::atoi(args[4].c_str()) : 0);
  }
  if (cmd == "latency-until" && args.size() >= 2) {
    // Searching every window by name costs hundreds of calls into the
    // window server, which would crowd the very loop being measured and
    // space the samples far apart: the window found is kept and only
    // its visibility asked per sample; the search repeats every 200 ms.
    HWND seen = nullptr;
    auto searched = std::chrono::steady_clock::time_point{};
    auto shown = [&] {
      if (seen && IsWindow(seen) && IsWindowVisible(seen)) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now - searched < std::chrono::milliseconds(200)) return false;
      searched = now;
      seen = Find(args[1]);
      return seen && IsWindowVisible(seen);
    };
    return LatencyUntil(MainWindow(), shown, args.size() > 2 ? std::atoi(args[2].c_str()) : 3000,
                        args.size() > 3 ? std::atoi(args[3].c_str()) : 180000);
  }
  if (cmd == "latency") return Latency(args.size() > 1 ? std::atoi(args[1].c_str()) : 50);
  return Usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  RunStamp stamp;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i], wcslen(argv[i])));
  const int code = Run(args);
  stamp.Finish(code);
  return code;
}
