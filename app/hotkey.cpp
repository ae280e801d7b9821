/*
 * Registers global hotkeys for the bar under fresh identifiers counting up from kFirstHotkeyId,
 * and keeps each accepted registration in a process-wide list until UnregisterBarHotkey drops it.
 */
#include "app/hotkey.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/diag_log.h"
#include "runtime/form/handles.h"

namespace mv {
namespace {

// Starts one below kFirstHotkeyId so the first increment yields kFirstHotkeyId; a refused
// registration still uses up its identifier.
int32_t g_last_id = kFirstHotkeyId - 1;

std::vector<HotkeyOwner>& Registrations() {
  static std::vector<HotkeyOwner> registrations;
  return registrations;
}

}  // namespace

int32_t RegisterBarHotkey(HWND bar, UINT modifiers, UINT key) {
  int32_t id = ++g_last_id;
  HotkeyOwner owner(bar, id, modifiers, key);
  // Taken straight after constructing the owner, before any later call can change the thread's
  // last error.
  const DWORD error = GetLastError();
  if (owner.registered()) {
    Registrations().push_back(std::move(owner));
    return id;
  }
  DiagLog("hotkey " + std::to_string(key) + " refused (error " + std::to_string(error) +
          "): another program holds it");
  return 0;
}

void UnregisterBarHotkey(int32_t id) {
  auto& all = Registrations();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [id](const HotkeyOwner& owner) { return owner.id() == id; }),
            all.end());
}

bool IsBarHotkeyId(WPARAM id) {
  return id >= static_cast<WPARAM>(kFirstHotkeyId) && id <= static_cast<WPARAM>(g_last_id);
}

}  // namespace mv
