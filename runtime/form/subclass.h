// Subclassing inside the process: handlers put in front of a window's own procedure, looked
// up in a table of our own. SetWindowSubclass keeps its data in a window property, and under
// Wine every property lookup is a round trip to the server, two per message.
//
// A window gets one procedure of ours however many handlers it has; a message goes to the
// newest handler first and on to the older ones and the window's own procedure until one
// handles it. At WM_NCDESTROY every handler hears of it, the window's own procedure gets it,
// and the window is given its own procedure back: the handle may later name another window.
#pragma once

#include <windows.h>

#include <functional>

namespace mv {

// Returns true with *result set when it handled the message; false lets it go on.
using SubclassHandler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)>;

// key names the handler for RemoveSubclass; one key per window holds one handler (a second
// call replaces it). False when the window's procedure could not be replaced.
bool AddSubclass(HWND window, const void* key, SubclassHandler handler);
// Takes the handler out; the last one out gives the window its own procedure back.
void RemoveSubclass(HWND window, const void* key);
bool IsSubclassed(HWND window, const void* key);

}  // namespace mv
