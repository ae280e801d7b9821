#include "ui/hover_hook.h"

#include <windowsx.h>

#include "runtime/form/form.h"
#include "runtime/form/subclass.h"

namespace mv {
namespace {

HoverHookTable g_hover_hooks;

HoverHook* FindHook(HWND window) {
  HoverHookTable& table = g_hover_hooks;
  if (window != table.cached_window || table.cached_position == 0) {
    table.cached_window = window;
    table.cached_position = 0;
    for (size_t i = 0; i < table.hooks.size(); ++i) {
      const HoverHook& hook = *table.hooks[i];
      if (hook.window == window && hook.subclassed) {
        table.cached_position = static_cast<int32_t>(i + 1);
        break;
      }
    }
  }
  if (table.cached_position == 0) return nullptr;
  return table.hooks[static_cast<size_t>(table.cached_position - 1)].get();
}

// The handle of a destroyed window can be given to a new one; its old record must not
// answer for the newcomer.
void ForgetWindow(HWND window) {
  for (auto& hook : g_hover_hooks.hooks) {
    if (hook->window == window) hook->window = nullptr;
  }
  if (g_hover_hooks.cached_window == window) {
    g_hover_hooks.cached_window = nullptr;
    g_hover_hooks.cached_position = 0;
  }
}

}  // namespace

void InitHoverHookTable() { g_hover_hooks = HoverHookTable(); }

void ClearHoverHookTable() {
  for (auto& hook : g_hover_hooks.hooks) {
    if (hook->window && hook->subclassed) RemoveSubclass(hook->window, hook.get());
  }
  g_hover_hooks = HoverHookTable();
}

const HoverHookTable& HoverHooks() { return g_hover_hooks; }

void InstallHoverHook(HWND window, std::function<void()> enter, std::function<void()> leave,
                      std::function<void(int x, int y)> moved) {
  auto hook = std::make_unique<HoverHook>();
  hook->window = window;
  hook->enter = std::move(enter);
  hook->leave = std::move(leave);
  hook->moved = std::move(moved);
  HoverHook* record = hook.get();
  g_hover_hooks.hooks.push_back(std::move(hook));
  record->subclassed = AddSubclass(window, record, &HoverHookProc);
}

bool HoverHookProc(HWND window, UINT message, WPARAM, LPARAM lparam, LRESULT* result) {
  HoverHook* hook = FindHook(window);
  if (!hook) return false;
  if (message == WM_MOUSEMOVE) {
    // Copies: a callback may install further hooks or end the program.
    auto moved = hook->moved;
    auto enter = hook->enter;
    auto leave = hook->leave;
    if (moved) moved(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    TrackHover(window, enter, leave);
    *result = 1;
    return true;
  }
  // The capture taken away (a hidden window gives it up): the cursor is no longer tracked
  // inside, so its next entry counts as one.
  if (message == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lparam) != window) {
    g_hover_hooks.inside = 0;
  }
  if (message == WM_NCDESTROY) ForgetWindow(window);
  return false;
}

int TrackHover(HWND window, const std::function<void()>& enter,
               const std::function<void()>& leave) {
  ProcessPendingEvents();
  POINT cursor{};
  GetCursorPos(&cursor);
  if (WindowFromPoint(cursor) == window) {
    SetCapture(window);
    if (g_hover_hooks.inside == 1) return 3;
    if (enter) enter();
    g_hover_hooks.inside = 1;
    return 1;
  }
  if (leave) leave();
  // Only our own capture: another window of the program may be in the middle of a drag.
  if (GetCapture() == window) ReleaseCapture();
  g_hover_hooks.inside = 0;
  return 2;
}

}  // namespace mv
