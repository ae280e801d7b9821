#include "delivery/offer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "core/diag_log.h"
#include "delivery/clipboard_data.h"
#include "delivery/readers.h"
#include "runtime/form/form.h"
#include "runtime/form/handles.h"

namespace mv::internal {
namespace {

int g_own_reads = 0;
int g_own_empties = 0;
int g_offering_again = 0;
std::vector<Offer*> g_offers;                         // nesting order; the last is on the clipboard
struct RunningDelivery {
  const ClipboardSnapshot* snapshot;
  bool began_while_pending;  // saved the clipboard while an earlier restore was pending
};
std::vector<RunningDelivery> g_deliveries;  // nesting order
HWND g_offer_window = nullptr;
std::optional<ClipboardSnapshot> g_pending_restore;  // a restore that met a held clipboard
int g_pending_ticks = 0;
constexpr UINT_PTR kRestoreTimer = 1;
constexpr UINT kRestoreRetryMs = 100;
constexpr int kRestoreTicks = 600;  // a minute

Offer* CurrentOffer() { return g_offers.empty() ? nullptr : g_offers.back(); }

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  return pid;
}

void Render(UINT format) {
  Offer* offer = CurrentOffer();
  if (!offer) return;
  const DWORD reader = ProcessOf(GetOpenClipboardWindow());
  const bool own = g_own_reads > 0;
  const Read kind = KindOfRead(*offer, reader, own);
  if (!own) NoteRead(offer, reader, kind);
  // Nothing is put there: the content stays delayed, so the target's read raises a request.
  if (kind == Read::kRefuse) return;
  for (const ClipboardEntry& entry : offer->content) {
    if (FormatOfEntry(entry) == format) {
      PutEntry(entry);
      break;
    }
  }
  if (kind == Read::kPaste) {
    offer->rendered = true;
    offer->last_render = std::chrono::steady_clock::now();
  }
}

// The owner window is going away with formats still unrendered: give them real data.
void RenderAll(HWND window) {
  Offer* offer = CurrentOffer();
  if (!offer) return;
  OpenClipboardScope clipboard(window);
  if (!clipboard || GetClipboardOwner() != window) return;
  for (const ClipboardEntry& entry : offer->content) {
    if (!IsHistoryMarker(entry)) PutEntry(entry);
  }
}

bool ClipboardOwnedByUs() {
  DWORD owner = ProcessOf(GetClipboardOwner());
  return owner == GetCurrentProcessId();
}

// The innermost running delivery saved the clipboard while an earlier restore was still
// pending: its snapshot holds what that delivery left there, not the user's content.
bool SnapshotIsStale() {
  return !g_deliveries.empty() && g_deliveries.back().began_while_pending;
}

void DropPendingRestore(HWND window) {
  g_pending_restore.reset();
  KillTimer(window, kRestoreTimer);
}

void TryPendingRestore(HWND window) {
  if (!g_pending_restore) return DropPendingRestore(window);
  if (!g_deliveries.empty()) return;  // its paste must read its own content
  // Content another program put there meanwhile is newer than the user's old one.
  if (!ClipboardOwnedByUs()) return DropPendingRestore(window);
  // One attempt per tick: the clipboard is still held when it cannot be opened at once.
  if (OpenClipboard(window)) {
    CloseClipboard();
    if (RestoreClipboard(window, *g_pending_restore)) return DropPendingRestore(window);
  }
  if (++g_pending_ticks >= kRestoreTicks) DropPendingRestore(window);
}

LRESULT CALLBACK OfferWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kRestoreTimer) TryPendingRestore(window);
      return 0;
    case WM_RENDERFORMAT:
      Render(static_cast<UINT>(wparam));
      return 0;
    case WM_RENDERALLFORMATS:
      RenderAll(window);
      return 0;
    case WM_DESTROYCLIPBOARD:
      if (g_offering_again > 0) return 0;
      if (Offer* offer = CurrentOffer()) {
        if (g_own_empties > 0) {
          offer->taken_by_us = true;
        } else {
          offer->taken_by_other = true;
        }
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Puts the offer's formats on the emptied, open clipboard with delayed rendering; the number
// of formats that could be delayed.
size_t PutDelayed(const Offer& offer) {
  size_t delayed = 0;
  for (const ClipboardEntry& entry : offer.content) {
    if (IsHistoryMarker(entry)) continue;
    // A delayed format's handle is null, so only the error code tells success.
    SetLastError(ERROR_SUCCESS);
    SetClipboardData(FormatOfEntry(entry), nullptr);
    if (GetLastError() == ERROR_SUCCESS) {
      ++delayed;
    } else {
      PutEntry(entry);  // never lose a format because it could not be delayed
    }
  }
  PutHistoryMarkers();
  return delayed;
}

bool OfferContent(HWND window, Offer* offer) {
  ClipboardSnapshot now;
  if (!SnapshotClipboard(window, &now) || now.entries.empty()) return false;
  OpenClipboardScope clipboard(window);
  if (!clipboard || !EmptyClipboardOurselves()) return false;
  offer->content = std::move(now.entries);
  g_offers.push_back(offer);
  return PutDelayed(*offer) > 0;
}

// After another program's read made the content real: the same content delayed again, a new
// round, so that the target's own read raises a request. Only while the clipboard is free (one
// attempt: a reader holding it may be waiting for this thread to render) and the content is
// still the latest delivery's.
void TryOfferAgain(Offer* offer) {
  if (!offer->offer_again) return;
  if (offer->rendered || offer->taken_by_us || offer->taken_by_other || offer != CurrentOffer()) {
    offer->offer_again = false;
    return;
  }
  OpenClipboardScope clipboard(g_offer_window, 1);
  if (!clipboard || GetClipboardOwner() != g_offer_window) return;
  ++g_offering_again;  // the same content: not taken over
  const BOOL emptied = EmptyClipboard();
  --g_offering_again;
  if (!emptied) return;
  PutDelayed(*offer);
  offer->offer_again = false;
  offer->last_activity = std::chrono::steady_clock::now();  // its readers are notified now
  ++offer->round;
}

}  // namespace

OwnReadScope::OwnReadScope() { ++g_own_reads; }
OwnReadScope::~OwnReadScope() { --g_own_reads; }

BOOL EmptyClipboardOurselves() {
  ++g_own_empties;
  BOOL ok = EmptyClipboard();
  --g_own_empties;
  return ok;
}

HWND OfferWindow() {
  if (g_offer_window && IsWindow(g_offer_window)) return g_offer_window;
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &OfferWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MvClipboardOffer";
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  // Lives until the process ends; its destruction renders whatever is still offered.
  g_offer_window = CreateWindowExW(0, L"MvClipboardOffer", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
  static const bool exit_routine = [] {
    RegisterExitRoutine(&RestoreOnExit);
    return true;
  }();
  (void)exit_routine;
  return g_offer_window;
}

OfferScope::OfferScope(Offer* offer) : offer_(offer) {
  // The keys go to the thread of the foreground window.
  offer->target_process = ProcessOf(GetForegroundWindow());
  HWND window = OfferWindow();
  offered_ = window && OfferContent(window, offer);
  offer->last_activity = std::chrono::steady_clock::now();
}

OfferScope::~OfferScope() {
  if (offered_) LearnReaders(*offer_);
  auto it = std::find(g_offers.begin(), g_offers.end(), offer_);
  if (it != g_offers.end()) g_offers.erase(it);
}

ActiveDelivery::ActiveDelivery(const ClipboardSnapshot* snapshot) {
  g_deliveries.push_back({snapshot, g_pending_restore.has_value()});
}
ActiveDelivery::~ActiveDelivery() { g_deliveries.pop_back(); }

void RestoreOnExit() {
  // The oldest content saved: the outermost delivery's, unless it began while a restore was
  // pending, whose content is older still.
  const ClipboardSnapshot* oldest = nullptr;
  if (!g_deliveries.empty() && !g_deliveries.front().began_while_pending) {
    oldest = g_deliveries.front().snapshot;
  } else if (g_pending_restore) {
    oldest = &*g_pending_restore;
  } else if (!g_deliveries.empty()) {
    oldest = g_deliveries.front().snapshot;
  }
  if (oldest) RestoreClipboard(OfferWindow(), *oldest);
  g_offers.clear();
}

void RestoreLater(const ClipboardSnapshot& snapshot) {
  HWND window = OfferWindow();
  if (!window || !snapshot.taken) return;
  // A delivery that began while a restore was pending saved only what the earlier one left;
  // any other is older than a pending restore of its own nested deliveries.
  if (!g_pending_restore || !SnapshotIsStale()) g_pending_restore = snapshot;
  g_pending_ticks = 0;
  DiagLog("clipboard held at the restore: the user's clipboard is put back once it is free");
  SetTimer(window, kRestoreTimer, kRestoreRetryMs, nullptr);
}

void RestoreDone() {
  // Content older than the pending restore's is back: that one is superseded.
  if (g_pending_restore && !SnapshotIsStale()) DropPendingRestore(g_offer_window);
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(double ms) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

double MsUntil(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - Clock::now()).count();
}

void PumpFor(double ms) {
  DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                      static_cast<DWORD>(std::ceil(std::max(ms, 1.0))),
                                      QS_ALLINPUT);
  if (r == WAIT_FAILED) Sleep(5);
  ProcessPendingEvents();
}

}  // namespace

// While the content waits to be offered again, the clipboard is looked at this often: the
// target may read as soon as the other program lets go.
constexpr double kOfferAgainPollMs = 2;

// The program holding the clipboard open now, when it is another one and made itself known
// by a window; otherwise 0. Noted as a reader of the content (see NoteHolder).
DWORD NoteHolderNow(Offer* offer) {
  DWORD holder = ProcessOf(GetOpenClipboardWindow());
  if (holder == 0 || holder == GetCurrentProcessId()) return 0;
  NoteHolder(offer, holder);
  return holder;
}

void WaitBeforeKeys(Offer* offer, double ms, double quiet_ms) {
  const Clock::time_point deadline = After(ms);
  const auto quiet = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(quiet_ms));
  for (;;) {
    ProcessPendingEvents();  // render requests already waiting
    TryOfferAgain(offer);
    const bool held = NoteHolderNow(offer) != 0;
    if (held) offer->last_activity = Clock::now();
    // A program that reads every change may not have got to the latest one yet.
    const bool quiet_now =
        !ProgramsReadEveryChange() || MsUntil(offer->last_activity + quiet) <= 0;
    if (!offer->offer_again && !held && quiet_now) return;
    double left = MsUntil(deadline);
    if (left <= 0) return;
    PumpFor(std::min(left, kOfferAgainPollMs));
  }
}

void WaitForRender(Offer* offer, double min_ms, double max_ms, double settle_ms) {
  const Clock::time_point least = After(min_ms);
  const Clock::time_point deadline = After(max_ms);
  const auto settle = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(settle_ms));
  for (;;) {
    if (offer->taken_by_us || offer->taken_by_other) break;
    TryOfferAgain(offer);
    double left = MsUntil(deadline);
    if (offer->rendered) {
      double quiet_left = std::max(MsUntil(offer->last_render + settle), MsUntil(least));
      if (quiet_left <= 0) break;
      left = std::min(left, quiet_left);
    }
    if (left <= 0) break;
    if (offer->offer_again) {
      NoteHolderNow(offer);
      left = std::min(left, kOfferAgainPollMs);
    }
    PumpFor(left);
  }
}

void WaitForClipboard(HWND window, double ms) {
  const Clock::time_point deadline = After(ms);
  while (!OpenClipboard(window)) {
    double left = MsUntil(deadline);
    if (left <= 0) return;
    PumpFor(std::min(left, 10.0));
  }
  CloseClipboard();
}

bool ClipboardOwnedByAnotherProgram() {
  // Morvane always fills the clipboard with an owner window of its own.
  DWORD owner = ProcessOf(GetClipboardOwner());
  return owner != GetCurrentProcessId();
}

}  // namespace mv::internal
