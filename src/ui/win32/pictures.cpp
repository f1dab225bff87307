/*
 * Decodes named RCDATA resources into 32-bit top-down DIB sections through the GDI+ flat API and
 * keeps each result in a process-wide map keyed by the upper-cased name, so each name is decoded
 * at most once per session. StartPictures has to succeed before the first FindPicture, since
 * decoding needs GDI+ running. StopPictures empties the map before it shuts GDI+ down. Drawing
 * goes through AlphaBlend with per-pixel alpha, which is why pixels are stored premultiplied
 * (PARGB).
 */
#include "ui/win32/pictures.h"

#include <objidl.h>
#include <shlwapi.h>

#include <gdiplus.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/text.h"
#include "common/logger.h"

namespace vx::ui {

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

ULONG_PTR g_token = 0;
// A function-local static, so the map is built on first use.
std::map<std::string, std::unique_ptr<Picture>>& Cache() {
  static std::map<std::string, std::unique_ptr<Picture>> cache;
  return cache;
}

std::unique_ptr<Picture> Decode(std::string_view name) {
  // Resources are looked up by the upper-cased name, the same form FindPicture uses as its cache
  // key.
  std::wstring wname = Wide(AsciiUpper(name));
  HRSRC res = FindResourceW(nullptr, wname.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(nullptr, res);
  DWORD size = SizeofResource(nullptr, res);
  const auto* bytes = static_cast<const BYTE*>(LockResource(data));
  if (!bytes || size == 0) return nullptr;
  IStream* stream = SHCreateMemStream(bytes, size);
  if (!stream) return nullptr;
  GpBitmap* bitmap = nullptr;
  GpStatus status = GdipCreateBitmapFromStream(stream, &bitmap);
  stream->Release();
  if (status != Ok || !bitmap) return nullptr;
  UINT w = 0, h = 0;
  GdipGetImageWidth(bitmap, &w);
  GdipGetImageHeight(bitmap, &h);
  auto picture = std::make_unique<Picture>();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = static_cast<LONG>(w);
  // A negative height makes the DIB top-down, so row y of the locked GDI+ data lands on row y of
  // the DIB.
  bi.bmiHeader.biHeight = -static_cast<LONG>(h);
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  picture->bitmap.reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  BitmapData locked{};
  GpRect rect{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
  bool ok = picture->bitmap && bits &&
            GdipBitmapLockBits(bitmap, &rect, ImageLockModeRead, PixelFormat32bppPARGB, &locked) == Ok;
  if (ok) {
    // The copy goes row by row because locked.Stride may differ from the DIB's unpadded 32-bit
    // rows of w * 4 bytes; for w = 10 each DIB row is 40 bytes.
    for (UINT y = 0; y < h; ++y) {
      std::memcpy(static_cast<BYTE*>(bits) + y * w * 4, static_cast<const BYTE*>(locked.Scan0) + y * locked.Stride,
                  w * 4);
    }
    GdipBitmapUnlockBits(bitmap, &locked);
  }
  GdipDisposeImage(bitmap);
  // A failed decode yields null, and FindPicture caches that null as it would a picture.
  if (!ok) return nullptr;
  picture->width = static_cast<int>(w);
  picture->height = static_cast<int>(h);
  return picture;
}

}  // namespace

bool StartPictures() {
  GdiplusStartupInput input;
  return GdiplusStartup(&g_token, &input, nullptr) == Ok;
}

void StopPictures() {
  Cache().clear();
  if (g_token) GdiplusShutdown(g_token);
  g_token = 0;
}

const Picture* FindPicture(std::string_view name) {
  std::string key = AsciiUpper(name);
  auto& cache = Cache();
  auto it = cache.find(key);
  // A missing picture is stored as null, so the error is logged once per name and later lookups
  // return null without trying again.
  if (it == cache.end()) {
    auto picture = Decode(name);
    if (!picture) LogError("FindPicture", "Picture missing", std::string(name));
    it = cache.emplace(key, std::move(picture)).first;
  }
  return it->second.get();
}

void DrawPicture(HDC dc, const Picture& picture, int x, int y) {
  // Natural size is drawn by stretching into a rectangle exactly the picture's own size.
  RECT r{x, y, x + picture.width, y + picture.height};
  DrawPictureStretched(dc, picture, r);
}

void DrawPictureStretched(HDC dc, const Picture& picture, const RECT& rect) {
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, picture.bitmap.get());
  // A constant alpha of 255 with AC_SRC_ALPHA leaves the blend to each pixel's premultiplied
  // alpha.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, src, 0, 0, picture.width,
             picture.height, blend);
  // The old bitmap goes back in before the DC is deleted, so the cached bitmap is not left
  // selected into a dead DC.
  SelectObject(src, old);
  DeleteDC(src);
}

}  // namespace vx::ui
