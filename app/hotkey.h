// The hotkey layer: the program's global hotkeys, registered for the bar. Windows posts
// WM_HOTKEY to the bar, and BarWindow::OnHotkey is the one place a press is dispatched.
// Every registration gets a new identifier (from kFirstHotkeyId on), which the caller keeps
// (HotkeyId for F4) and gives back to UnregisterBarHotkey. The layer holds each registration
// in a HotkeyOwner (runtime/form/handles.h), so whatever is still registered when the
// program ends is unregistered with it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace mv {

inline constexpr int32_t kFirstHotkeyId = 33001;

// What each hotkey does, with its key.
enum class Hotkey : UINT { kToggleList = 115 /* F4 */ };
inline constexpr UINT kF4 = static_cast<UINT>(Hotkey::kToggleList);

// The identifier of the new registration; 0 when refused (another program holds the key),
// which the diagnostics log records.
int32_t RegisterBarHotkey(HWND bar, UINT modifiers, UINT key);
// Ends the registration of that identifier; one never given out or already ended is ignored.
void UnregisterBarHotkey(int32_t id);
// Whether an identifier was given out by this run (a WM_HOTKEY's wParam).
bool IsBarHotkeyId(WPARAM id);

}  // namespace mv
