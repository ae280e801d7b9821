// The common tail of every delivery: Ctrl+V into the focused window, a short wait that keeps
// the program responsive, the send keys, and the user's clipboard back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/send_rule.h"
#include "delivery/delivery.h"
#include "delivery/offer.h"
#include "runtime/form/form.h"
#include "runtime/form/handles.h"

namespace mv {
namespace {

double MillisecondsPerUnit(int64_t unit) {
  switch (unit) {
    case 0: return 1;
    case 1: return 1000;
    case 2: return 60000;
    case 3: return 3600000;
    default: return static_cast<double>(unit);
  }
}

// A program often opens the clipboard more than once for one paste (the formats, then the
// text); its reads of one paste come within a few milliseconds of each other.
constexpr double kReadSettleMs = 10;
// Programs that read every clipboard change take the clipboard right after the content is
// offered; a target that reads at once and does not try a busy clipboard again would paste
// nothing, so the keys wait for them (until nothing touched the clipboard for the quiet time),
// at most this long.
constexpr double kBeforeKeysMs = 150;
constexpr double kClipboardQuietMs = 20;

INPUT KeyInput(uint8_t key, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = flags;
  return input;
}

// A waitable timer that fires after ms; null when the platform would not give one.
UniqueHandleObj StartTimer(double ms) {
  UniqueHandleObj timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
  if (!timer) return timer;
  constexpr double kMaxTicks = static_cast<double>(std::numeric_limits<int64_t>::max());
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<int64_t>(std::clamp(ms * 10000.0, -kMaxTicks, kMaxTicks));
  if (!SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) timer.reset();
  return timer;
}

}  // namespace

namespace internal {

bool PumpWaitMs(double ms, bool use_timer) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double, std::milli>(std::max(ms, 0.0));
  UniqueHandleObj timer = use_timer ? StartTimer(ms) : UniqueHandleObj();
  for (;;) {
    if (timer) {
      HANDLE h = timer.get();
      DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) break;
      if (r == WAIT_FAILED) timer.reset();  // go on by the clock
    } else {
      // Without a timer the clock decides, so the wait ends on time whatever else fails.
      double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
      if (left <= 0) break;
      DWORD slice = static_cast<DWORD>(std::min(std::ceil(left), 3600000.0));
      DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_ALLINPUT);
      if (r == WAIT_FAILED) Sleep(std::min<DWORD>(slice, 10));
    }
    ProcessPendingEvents();
  }
  return true;
}

}  // namespace internal

bool PumpWait(uint32_t interval, int64_t unit) {
  return internal::PumpWaitMs(static_cast<double>(interval) * MillisecondsPerUnit(unit), true);
}

bool PressKeys(std::initializer_list<uint8_t> virtual_keys) {
  std::vector<INPUT> inputs;
  for (uint8_t key : virtual_keys) {
    if (key != 0) inputs.push_back(KeyInput(key, 0));
  }
  for (uint8_t key : virtual_keys) {
    if (key != 0) inputs.push_back(KeyInput(key, KEYEVENTF_KEYUP));
  }
  if (inputs.empty()) return true;
  // One call, so no other input can land between the presses and the releases.
  UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  return sent == inputs.size();
}

void PasteAndSend(HWND owner, const ClipboardSnapshot& snapshot, int32_t send_rule) {
  internal::ActiveDelivery active(&snapshot);
  // The content is offered with delayed rendering, so the wait below ends when the target
  // has really read it: slow targets (browser-engine chat programs read 100-300 ms after
  // Ctrl+V) neither get the user's old clipboard nor an Enter before the text.
  internal::Offer offer;
  internal::OfferScope offering(&offer);
  if (offering.offered()) internal::WaitBeforeKeys(&offer, kBeforeKeysMs, kClipboardQuietMs);
  offer.keys_sent = true;  // before the keys: the target may read before SendInput returns
  bool pasted = PressKeys({VK_CONTROL, 'V'});
  bool send = pasted;
  if (pasted && offering.offered()) {
    // At least the plain wait, so a fast target is timed as before.
    internal::WaitForRender(&offer, kPasteWaitMs, kRenderTimeoutMs, kReadSettleMs);
    // Another delivery of ours that took over has pasted (or restored) our content itself.
    send = offer.rendered || offer.taken_by_us;
  } else {
    PumpWait(kPasteWaitMs);
  }
  // An Enter without the pasted content would send whatever the user had typed so far.
  if (const SendRuleKeys* row = SendRuleRow(SendRuleOf(send_rule)); send && row) {
    PressKeys({row->keys[0], row->keys[1]});
  }
  // Content another program put on the clipboard meanwhile is newer than the user's old one.
  if (offer.taken_by_other && internal::ClipboardOwnedByAnotherProgram()) return;
  // The program may have been asked to end meanwhile and the clicked window be gone; the
  // clipboard can only be opened with a living window, so ours takes over then.
  if (!IsWindow(owner)) owner = internal::OfferWindow();
  // A reader still holding the clipboard may be waiting for a render: answer it first.
  internal::WaitForClipboard(owner, static_cast<double>(kRenderTimeoutMs));
  // Still held by another program: the user's content goes back once it lets go.
  if (RestoreClipboard(owner, snapshot)) {
    internal::RestoreDone();
  } else {
    internal::RestoreLater(snapshot);
  }
}

}  // namespace mv
