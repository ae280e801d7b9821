// Delivery into the window the user is typing in: the clipboard snapshot, putting the
// content on the clipboard, and the paste-and-send sequence.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

struct ClipboardEntry {
  uint32_t format = 0;
  std::string name;            // registered name (formats above 14), else empty
  std::vector<uint8_t> data;   // the saved bytes
};

// The user's clipboard as it was before one delivery; the caller owns it.
struct ClipboardSnapshot {
  std::vector<ClipboardEntry> entries;  // enumeration order, at most 101
  bool taken = false;  // false when the clipboard could not be opened: never restore then
};

bool SnapshotClipboard(HWND owner, ClipboardSnapshot* snapshot);
void RestoreClipboard(HWND owner, const ClipboardSnapshot& snapshot);

// Puts a GBK text on the clipboard (CF_TEXT n + 1 bytes, CF_UNICODETEXT, and the markers
// that keep it out of clipboard histories). False when the clipboard could not be filled:
// then nothing must be pasted.
bool CopyTextToClipboard(HWND owner, std::string_view text_gbk);

// Ctrl+V, the wait, Enter / Ctrl+Enter by send_rule, then the restore of snapshot.
void PasteAndSend(HWND owner, const ClipboardSnapshot& snapshot, int32_t send_rule);

// Waits ms milliseconds while still dispatching this thread's messages.
void PumpWait(uint32_t ms);

// Presses the keys in order, then releases them in reverse order.
void PressKeys(std::initializer_list<uint8_t> virtual_keys);

}  // namespace mv
