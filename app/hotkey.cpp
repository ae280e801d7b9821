#include "app/hotkey.h"

#include <string>

#include "core/diag_log.h"

namespace mv {
namespace {

int32_t g_last_id = kFirstHotkeyId - 1;

}  // namespace

int32_t RegisterBarHotkey(HWND bar, UINT modifiers, UINT key) {
  int32_t id = ++g_last_id;
  if (RegisterHotKey(bar, id, modifiers, key)) return id;
  DiagLog("hotkey " + std::to_string(key) + " refused (error " + std::to_string(GetLastError()) +
          "): another program holds it");
  return 0;
}

void UnregisterBarHotkey(HWND bar, int32_t id) {
  if (id > 0) UnregisterHotKey(bar, id);
}

bool IsBarHotkeyId(WPARAM id) {
  return id >= static_cast<WPARAM>(kFirstHotkeyId) && id <= static_cast<WPARAM>(g_last_id);
}

}  // namespace mv
