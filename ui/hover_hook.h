// The hover hook: tells a window when the mouse enters it and when it leaves it. The hooked
// window is subclassed (runtime/form/subclass.h); while the cursor is over it, it holds the mouse capture, so the
// movement that takes the cursor away still reaches it and runs the leave callback.
//
// The hooked window's own procedures (the control itself and any handler subclassed before
// the hook, the form run time's mouse events included) never see WM_MOUSEMOVE: a window that
// reacts to each movement (the phrase list's hover selection) does so in the moved callback,
// which runs with the client coordinates before the enter/leave decision.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

struct HoverHook {
  HWND window = nullptr;                    // null once the window is destroyed
  bool subclassed = false;                  // false: the window could not be hooked
  std::function<void()> enter;              // the cursor has entered the window
  std::function<void()> leave;              // a movement with the cursor not over the window
  std::function<void(int x, int y)> moved;  // every movement, client coordinates; may be empty
};

// One per process, created empty at start-up and released at exit.
struct HoverHookTable {
  std::vector<std::unique_ptr<HoverHook>> hooks;  // install order; never removed before exit
  HWND cached_window = nullptr;   // the window HoverHookProc last looked up
  int32_t cached_position = 0;    // its record's position in hooks, from 1; 0 for none
  int inside = 0;                 // 1 while the cursor is taken to be inside a hooked window
};

void InitHoverHookTable();
// Takes the hook off every still-living hooked window, then drops the records.
void ClearHoverHookTable();
const HoverHookTable& HoverHooks();

void InstallHoverHook(HWND window, std::function<void()> enter, std::function<void()> leave,
                      std::function<void(int x, int y)> moved = {});
// The hook's handler of every message of a hooked window: WM_MOUSEMOVE stops here (result 1),
// every other message goes on to the window's own procedure.
bool HoverHookProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
// The enter/leave decision for one movement: 1 entered, 3 still inside, 2 outside.
int TrackHover(HWND window, const std::function<void()>& enter,
               const std::function<void()>& leave);

}  // namespace mv
