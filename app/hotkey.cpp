#include "app/hotkey.h"

#include <string>

#include "core/diag_log.h"
#include "runtime/form/form.h"

namespace mv {
namespace {

struct HotkeyLayer {
  HWND target = nullptr;
  int32_t last_id = kFirstHotkeyId - 1;
  int registrations = 0;
  HWND subclassed = nullptr;
  WNDPROC previous = nullptr;
};
HotkeyLayer g_hotkeys;

LRESULT CALLBACK HotkeyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC previous = g_hotkeys.previous;
  if (msg == WM_HOTKEY) {
    for (int32_t id = kFirstHotkeyId; id <= g_hotkeys.last_id; ++id) {
      if (static_cast<WPARAM>(id) == wp) {
        SendMessageW(g_hotkeys.target, kMsgFeedback, wp, 0);
        break;
      }
    }
  }
  return CallWindowProcW(previous, hwnd, msg, wp, lp);
}

}  // namespace

int32_t RegisterBarHotkey(HWND bar, HWND target, UINT modifiers, UINT key) {
  g_hotkeys.target = target;
  if (!g_hotkeys.subclassed) {
    g_hotkeys.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HotkeyProc)));
    g_hotkeys.subclassed = bar;
  }
  ++g_hotkeys.registrations;
  int32_t id = ++g_hotkeys.last_id;
  if (RegisterHotKey(bar, id, modifiers, key)) return id;
  DiagLog("hotkey " + std::to_string(key) + " refused (error " + std::to_string(GetLastError()) +
          "): another program holds it");
  return 0;
}

void UnregisterBarHotkey(HWND bar, int32_t id) {
  UnregisterHotKey(bar, id);
  --g_hotkeys.registrations;
  if (g_hotkeys.registrations == 0 && g_hotkeys.subclassed) {
    SetWindowLongPtrW(g_hotkeys.subclassed, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(g_hotkeys.previous));
    g_hotkeys.subclassed = nullptr;
  }
}

}  // namespace mv
