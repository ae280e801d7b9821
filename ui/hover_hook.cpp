#include "ui/hover_hook.h"

#include <windowsx.h>

#include "runtime/form/form.h"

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
      // A record whose subclassing failed never forwards anything.
      if (hook.window == window && hook.previous_procedure != nullptr) {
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
  auto own_proc = reinterpret_cast<LONG_PTR>(&HoverHookProc);
  // Latest first, so stacked hooks on one window unwind to the original procedure.
  for (auto it = g_hover_hooks.hooks.rbegin(); it != g_hover_hooks.hooks.rend(); ++it) {
    HoverHook& hook = **it;
    if (hook.window && hook.previous_procedure && IsWindow(hook.window) &&
        GetWindowLongPtrW(hook.window, GWLP_WNDPROC) == own_proc) {
      SetWindowLongPtrW(hook.window, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(hook.previous_procedure));
    }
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
  // The wide call: an ANSI subclass would push every text message through the ANSI code page.
  hook->previous_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HoverHookProc)));
  g_hover_hooks.hooks.push_back(std::move(hook));
}

LRESULT CALLBACK HoverHookProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HoverHook* hook = FindHook(window);
  if (!hook) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_MOUSEMOVE) {
    // Copies: a callback may install further hooks or end the program.
    auto moved = hook->moved;
    auto enter = hook->enter;
    auto leave = hook->leave;
    if (moved) moved(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    TrackHover(window, enter, leave);
    return 1;
  }
  WNDPROC previous = hook->previous_procedure;
  // The capture taken away (a hidden window gives it up): the cursor is no longer tracked
  // inside, so its next entry counts as one.
  if (message == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lparam) != window) {
    g_hover_hooks.inside = 0;
  }
  if (message == WM_NCDESTROY) {
    LRESULT result = CallWindowProcW(previous, window, message, wparam, lparam);
    ForgetWindow(window);
    return result;
  }
  return CallWindowProcW(previous, window, message, wparam, lparam);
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
