// Per-monitor DPI calls exist from Windows 8.1 (shcore) and 10 1607 (user32); they are looked
// up at run time so the program still starts on older systems, at the system DPI.
#include "runtime/form/dpi.h"

#include "runtime/form/library.h"

namespace mv {
namespace {

int SystemDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : kDesignDpi;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : kDesignDpi;
}

// Looked up once, in a library loaded for the life of the process.
template <typename Function>
Function Lookup(const Library& library, const char* name) {
  Function fn = nullptr;
  library.Find(&fn, name);
  return fn;
}

}  // namespace

int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static Library user32(L"user32.dll");
  static const auto get = Lookup<GetDpiForWindowFn>(user32, "GetDpiForWindow");
  UINT dpi = get && window ? get(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

int MonitorDpi(HMONITOR monitor) {
  // GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static Library shcore(L"shcore.dll");
  static const auto get = Lookup<GetDpiForMonitorFn>(shcore, "GetDpiForMonitor");
  UINT x = 0;
  UINT y = 0;
  if (get && monitor && SUCCEEDED(get(monitor, 0, &x, &y)) && y > 0) return static_cast<int>(y);
  return SystemDpi();
}

HMONITOR MonitorOf(HWND window) { return MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST); }

HMONITOR PrimaryMonitor() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

Rect MonitorArea(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) {
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const RECT& r = info.rcMonitor;
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace mv
