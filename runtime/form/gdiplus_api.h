// GDI+, loaded and started when a picture is first decoded (a filled slot of the picture
// panel, a picture sent without the HTML engine), shut down at the program's end.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <gdiplus.h>

namespace mv {

struct GdiplusApi {
  decltype(&Gdiplus::GdiplusStartup) GdiplusStartup = nullptr;
  decltype(&Gdiplus::GdiplusShutdown) GdiplusShutdown = nullptr;
  decltype(&Gdiplus::DllExports::GdipLoadImageFromStream) GdipLoadImageFromStream = nullptr;
  decltype(&Gdiplus::DllExports::GdipCreateBitmapFromStream) GdipCreateBitmapFromStream = nullptr;
  decltype(&Gdiplus::DllExports::GdipDisposeImage) GdipDisposeImage = nullptr;
  decltype(&Gdiplus::DllExports::GdipGetImageWidth) GdipGetImageWidth = nullptr;
  decltype(&Gdiplus::DllExports::GdipGetImageHeight) GdipGetImageHeight = nullptr;
  decltype(&Gdiplus::DllExports::GdipImageGetFrameCount) GdipImageGetFrameCount = nullptr;
  decltype(&Gdiplus::DllExports::GdipImageSelectActiveFrame) GdipImageSelectActiveFrame = nullptr;
  decltype(&Gdiplus::DllExports::GdipGetPropertyItemSize) GdipGetPropertyItemSize = nullptr;
  decltype(&Gdiplus::DllExports::GdipGetPropertyItem) GdipGetPropertyItem = nullptr;
  decltype(&Gdiplus::DllExports::GdipBitmapLockBits) GdipBitmapLockBits = nullptr;
  decltype(&Gdiplus::DllExports::GdipBitmapUnlockBits) GdipBitmapUnlockBits = nullptr;
  decltype(&Gdiplus::DllExports::GdipCreateFromHDC) GdipCreateFromHDC = nullptr;
  decltype(&Gdiplus::DllExports::GdipDeleteGraphics) GdipDeleteGraphics = nullptr;
  decltype(&Gdiplus::DllExports::GdipSetInterpolationMode) GdipSetInterpolationMode = nullptr;
  decltype(&Gdiplus::DllExports::GdipSetPixelOffsetMode) GdipSetPixelOffsetMode = nullptr;
  decltype(&Gdiplus::DllExports::GdipDrawImageRectRectI) GdipDrawImageRectRectI = nullptr;
  decltype(&Gdiplus::DllExports::GdipCreateImageAttributes) GdipCreateImageAttributes = nullptr;
  decltype(&Gdiplus::DllExports::GdipSetImageAttributesWrapMode) GdipSetImageAttributesWrapMode =
      nullptr;
  decltype(&Gdiplus::DllExports::GdipDisposeImageAttributes) GdipDisposeImageAttributes = nullptr;
};

// GDI+ loaded and started on the first call, up until StopGdiplus; null when it cannot be.
const GdiplusApi* StartGdiplus();

// At the program's end, after every picture has been let go: shuts GDI+ down, if it started.
void StopGdiplus();

}  // namespace mv
