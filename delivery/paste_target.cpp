// Giving the keyboard back to the window the user was typing in before Morvane took it.
#include <chrono>

#include "delivery/delivery.h"

namespace mv {
namespace {

// Runs `step` with this thread's input joined to the thread of `window`: SetForegroundWindow
// and SetFocus then act as if the call came from the foreground's own thread.
template <typename F>
void WithInputOf(HWND window, F step) {
  const DWORD theirs = GetWindowThreadProcessId(window, nullptr);
  const DWORD ours = GetCurrentThreadId();
  const bool joined = theirs != 0 && theirs != ours && AttachThreadInput(ours, theirs, TRUE);
  step();
  if (joined) AttachThreadInput(ours, theirs, FALSE);
}

HWND FocusOfThreadOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

}  // namespace

PasteTarget RememberPasteTarget() {
  PasteTarget target;
  target.window = GetForegroundWindow();
  if (target.window) target.focus = FocusOfThreadOf(target.window);
  return target;
}

bool TakeForeground(HWND window, HWND focus) {
  HWND front = GetForegroundWindow();
  // Where the system lets any program bring its window forward (Wine), the plain call does;
  // elsewhere only with the input of the window in front.
  if (!SetForegroundWindow(window) || GetForegroundWindow() != window) {
    WithInputOf(front ? front : window, [&] { SetForegroundWindow(window); });
  }
  if (focus && GetForegroundWindow() == window) SetFocus(focus);
  return GetForegroundWindow() == window;
}

bool BringBackPasteTarget(const PasteTarget& target, uint32_t timeout_ms) {
  if (!target.window || !IsWindow(target.window)) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  HWND front = GetForegroundWindow();
  if (front != target.window) {
    WithInputOf(front ? front : target.window, [&] { SetForegroundWindow(target.window); });
  }
  // Another program's window comes to the front when that program has handled it.
  while (GetForegroundWindow() != target.window) {
    if (!IsWindow(target.window) || Clock::now() >= deadline) return false;
    PumpWait(10);
  }
  // The control that had the keyboard gets it back, where the window does not do so itself.
  if (target.focus && IsWindow(target.focus) && IsChild(target.window, target.focus) &&
      FocusOfThreadOf(target.window) != target.focus) {
    WithInputOf(target.window, [&] { SetFocus(target.focus); });
  }
  return IsWindow(target.window) && GetForegroundWindow() == target.window;
}

}  // namespace mv
