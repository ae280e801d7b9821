// Display scaling as Windows reports it. The program is per-monitor aware (its manifest says
// so), so every window is drawn at the DPI of the monitor it is on and every coordinate is a
// pixel of the virtual screen. The design's values are for 96 DPI and are scaled by
// ScaleForDpi (core/geometry.h), the one place that does it.
#pragma once

#include <windows.h>

#include "core/geometry.h"

namespace mv {

// The DPI the window is drawn at. Systems without per-monitor scaling give the system DPI.
int WindowDpi(HWND window);
// The DPI of a monitor; the system DPI where the system cannot tell monitors apart.
int MonitorDpi(HMONITOR monitor);
// The monitor that holds most of the window (the nearest one when none does).
HMONITOR MonitorOf(HWND window);
// The primary monitor, whose top left corner is (0, 0) of the virtual screen.
HMONITOR PrimaryMonitor();
// A monitor's whole area (not only its work area), in virtual-screen pixels.
Rect MonitorArea(HMONITOR monitor);

}  // namespace mv
