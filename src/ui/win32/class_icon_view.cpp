#include "ui/win32/class_icon_view.h"

#include <objbase.h>

#include <map>
#include <string>

#include "ui/model/class_icons.h"
#include "ui/win32/gdi.h"
#include "ui/win32/pictures.h"

namespace vx::ui {

namespace {

// The system's icon of a class, loaded once per GUID; null when the
// system has none. They live for the whole run, as the rows draw them on
// every paint.
HICON SystemClassIcon(std::string_view guid_text) {
  static std::map<std::string, HICON, std::less<>> icons;
  auto it = icons.find(guid_text);
  if (it != icons.end()) return it->second;
  HICON icon = nullptr;
  GUID guid{};
  const std::wstring wide = Wide(guid_text);
  if (!wide.empty() && CLSIDFromString(wide.c_str(), &guid) == NOERROR) {
    using LoadClassIcon = BOOL(WINAPI*)(const GUID*, HICON*, INT*);
    static auto load = reinterpret_cast<LoadClassIcon>(reinterpret_cast<void*>(
        GetProcAddress(LoadLibraryW(L"setupapi.dll"), "SetupDiLoadClassIcon")));
    if (load && !load(&guid, &icon, nullptr)) icon = nullptr;
  }
  icons.emplace(std::string(guid_text), icon);
  return icon;
}

}  // namespace

void DrawClassIcon(HDC dc, int x, int y, int size, std::string_view class_guid,
                   std::string_view class_name, std::string_view device_name) {
  if (HICON icon = SystemClassIcon(class_guid)) {
    DrawIconEx(dc, x, y, icon, size, size, 0, nullptr, DI_NORMAL);
    return;
  }
  const ClassIcon ours = ClassIconFor(class_guid, class_name, device_name);
  if (const Picture* picture = FindPicture(ClassIconPicture(ours, size))) {
    DrawPictureStretched(dc, *picture, RECT{x, y, x + size, y + size});
    return;
  }
  DrawIconEx(dc, x, y, LoadIconW(nullptr, MAKEINTRESOURCEW(32512)), size, size, 0, nullptr,
             DI_NORMAL);
}

}  // namespace vx::ui
