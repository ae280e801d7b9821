// The hotkey layer: F4 registered for the bar. Windows posts WM_HOTKEY to the bar; while
// registrations are held the bar is subclassed, and a press of a hotkey given out in this
// run is handed to the target label as its feedback event (identifier, 0).
#pragma once

#include <windows.h>

#include <cstdint>

namespace mv {

inline constexpr int32_t kFirstHotkeyId = 33001;
inline constexpr UINT kF4 = 115;

int32_t RegisterBarHotkey(HWND bar, HWND target, UINT modifiers, UINT key);
void UnregisterBarHotkey(HWND bar, int32_t id);

}  // namespace mv
