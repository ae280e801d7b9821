/*
 * Resolves the GDI+ flat API from gdiplus.dll on first use and manages the one process-wide
 * startup token. Loaded loads the library and binds every entry point exactly once. StartGdiplus
 * starts GDI+ until a start succeeds and hands out the table. StopGdiplus shuts it down, after
 * which StartGdiplus may start it again.
 */
#include "runtime/form/gdiplus_api.h"

#include "runtime/form/library.h"

namespace mv {
namespace {

ULONG_PTR g_token = 0;
bool g_started = false;

bool Bind(const Library& lib, GdiplusApi* api) {
  // The && chain stops at the first missing export, so a single absent function makes the whole
  // table unusable.
  return lib.Find(&api->GdiplusStartup, "GdiplusStartup") &&
         lib.Find(&api->GdiplusShutdown, "GdiplusShutdown") &&
         lib.Find(&api->GdipLoadImageFromStream, "GdipLoadImageFromStream") &&
         lib.Find(&api->GdipCreateBitmapFromStream, "GdipCreateBitmapFromStream") &&
         lib.Find(&api->GdipDisposeImage, "GdipDisposeImage") &&
         lib.Find(&api->GdipGetImageWidth, "GdipGetImageWidth") &&
         lib.Find(&api->GdipGetImageHeight, "GdipGetImageHeight") &&
         lib.Find(&api->GdipImageGetFrameCount, "GdipImageGetFrameCount") &&
         lib.Find(&api->GdipImageSelectActiveFrame, "GdipImageSelectActiveFrame") &&
         lib.Find(&api->GdipGetPropertyItemSize, "GdipGetPropertyItemSize") &&
         lib.Find(&api->GdipGetPropertyItem, "GdipGetPropertyItem") &&
         lib.Find(&api->GdipBitmapLockBits, "GdipBitmapLockBits") &&
         lib.Find(&api->GdipBitmapUnlockBits, "GdipBitmapUnlockBits") &&
         lib.Find(&api->GdipCreateFromHDC, "GdipCreateFromHDC") &&
         lib.Find(&api->GdipDeleteGraphics, "GdipDeleteGraphics") &&
         lib.Find(&api->GdipSetInterpolationMode, "GdipSetInterpolationMode") &&
         lib.Find(&api->GdipSetPixelOffsetMode, "GdipSetPixelOffsetMode") &&
         lib.Find(&api->GdipDrawImageRectRectI, "GdipDrawImageRectRectI") &&
         lib.Find(&api->GdipCreateImageAttributes, "GdipCreateImageAttributes") &&
         lib.Find(&api->GdipSetImageAttributesWrapMode, "GdipSetImageAttributesWrapMode") &&
         lib.Find(&api->GdipDisposeImageAttributes, "GdipDisposeImageAttributes");
}

const GdiplusApi* Loaded() {
  static Library gdiplus(L"gdiplus.dll");
  static GdiplusApi api;
  // The static initialisation runs Bind exactly once; a missing library or export is never looked
  // up again.
  static const bool complete = Bind(gdiplus, &api);
  return complete ? &api : nullptr;
}

}  // namespace

const GdiplusApi* StartGdiplus() {
  const GdiplusApi* api = Loaded();
  if (!api) return nullptr;
  if (!g_started) {
    Gdiplus::GdiplusStartupInput input;
    // A failed start leaves g_started false, so the next call tries again.
    g_started = api->GdiplusStartup(&g_token, &input, nullptr) == Gdiplus::Ok;
  }
  return g_started ? api : nullptr;
}

void StopGdiplus() {
  if (!g_started) return;
  g_started = false;
  // Loaded cannot be null here, since g_started becomes true only once the table was complete.
  Loaded()->GdiplusShutdown(g_token);
  g_token = 0;
}

}  // namespace mv
