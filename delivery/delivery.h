// Delivery into the window the user is typing in: the clipboard snapshot, putting the
// content on the clipboard, and the paste-and-send sequence.
//
// A delivery, all on the GUI thread:
//   ClipboardSnapshot saved;
//   SnapshotClipboard(owner, &saved);
//   if (CopyTextToClipboard(owner, text)) { ProcessPendingEvents(); PasteAndSend(owner, saved, rule); }
//   else RestoreClipboard(owner, saved);
// PasteAndSend dispatches messages while it waits, so deliveries can nest; each one keeps
// and restores its own snapshot.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

constexpr size_t kMaxSnapshotEntries = 101;
constexpr uint32_t kPasteWaitMs = 40;
constexpr uint32_t kRenderTimeoutMs = 1500;  // a target that has not read by then gets no Enter

// One saved clipboard format. For formats whose data is a memory block, data holds its bytes.
// GDI objects are kept as bytes that rebuild the object at restore time:
//   CF_BITMAP, CF_DSPBITMAP                     a packed DIB (BITMAPINFOHEADER, colours, bits)
//   CF_PALETTE                                  a LOGPALETTE
//   CF_ENHMETAFILE, CF_DSPENHMETAFILE           the enhanced metafile's bits
//   CF_METAFILEPICT, CF_DSPMETAFILEPICT         a METAFILEPICT (hMF 0) followed by the metafile's bits
struct ClipboardEntry {
  uint32_t format = 0;
  std::wstring name;           // registered name (registered formats only), else empty
  std::vector<uint8_t> data;   // the saved bytes
};

// The user's clipboard as it was before one delivery; the caller owns it.
struct ClipboardSnapshot {
  std::vector<ClipboardEntry> entries;  // enumeration order, at most kMaxSnapshotEntries
  bool taken = false;  // false when the clipboard could not be opened: never restore then
};

// Saves every format that has data, in enumeration order, at most kMaxSnapshotEntries.
// Opening the clipboard is retried briefly. False when it could not be opened: the snapshot
// is then left untouched (and a fresh one stays not taken).
bool SnapshotClipboard(HWND owner, ClipboardSnapshot* snapshot);

// Empties the clipboard and puts the snapshot's entries back in order, registered formats
// under the identifier their name has now. Does nothing (false) for a snapshot that was not
// taken, so the user's content is never wiped because it could not be saved; false too when
// the clipboard could not be opened.
bool RestoreClipboard(HWND owner, const ClipboardSnapshot& snapshot);

// Puts a text on the clipboard (CF_TEXT its GBK bytes, CF_UNICODETEXT exact, and
// the markers that keep it out of clipboard histories). False when the clipboard could not be
// filled: then nothing must be pasted.
bool CopyTextToClipboard(HWND owner, std::string_view text_gbk);

// Ctrl+V, the wait, Enter (send_rule 1) or Ctrl+Enter (2), then the restore of snapshot.
// Any other rule pastes only. The caller still owns the snapshot.
// What is on the clipboard is offered again with delayed rendering by Morvane's own window,
// and the wait lasts until the target has read it (at least kPasteWaitMs, at most
// kRenderTimeoutMs); a target that never reads gets no Enter. Only a read by the program the
// keys go to counts: programs that read every clipboard change are told apart
// (delivery/readers.h), and Ctrl+V waits briefly while they hold or may still take the
// clipboard. If another program takes the clipboard meanwhile, its content is left there
// instead of the restore.
void PasteAndSend(HWND owner, const ClipboardSnapshot& snapshot, int32_t send_rule);

// Waits interval units of time while still dispatching this thread's messages, and always
// returns after that time. unit: 0 milliseconds, 1 seconds, 2 minutes, 3 hours, any other
// value is the number of milliseconds per unit.
bool PumpWait(uint32_t interval, int64_t unit = 0);

// Presses the keys in order, then releases them in the same order (Ctrl down, V down, Ctrl
// up, V up). Zero keys are left out. False when the input could not be injected.
bool PressKeys(std::initializer_list<uint8_t> virtual_keys);

// The window a delivery goes into when Morvane took the keyboard meanwhile (a search typed
// into the phrase list): the foreground window, and the control in it that had the focus.
struct PasteTarget {
  HWND window = nullptr;
  HWND focus = nullptr;
};
constexpr uint32_t kBringBackMs = 1000;

// The foreground window now and its focused control.
PasteTarget RememberPasteTarget();
// Gives the foreground and the keyboard focus back to the target and waits, dispatching
// messages, until it is the foreground window, at most timeout_ms. False when the window is
// gone or did not come to the front: then no key may be pressed for it.
bool BringBackPasteTarget(const PasteTarget& target, uint32_t timeout_ms = kBringBackMs);
// Makes one of our windows the foreground window with the focus in `focus`, although
// another program's window is in front (the system lets only the foreground's input queue
// decide, so ours joins it for the moment).
bool TakeForeground(HWND window, HWND focus);

namespace internal {
// PumpWait in milliseconds. use_timer false takes the path the wait falls back to when the
// platform gives no waitable timer, so that path can be exercised too.
bool PumpWaitMs(double ms, bool use_timer);
}  // namespace internal

}  // namespace mv
