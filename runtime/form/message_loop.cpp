// The program's message loops and its ending.
#include "runtime/form/form.h"

#include <vector>

#include "runtime/form/gdiplus_api.h"
#include "runtime/form/ole_api.h"

namespace mv {
namespace {

// Set as soon as EndProgram begins, so code running during the teardown can ask ProgramEnding and
// skip its work.
bool g_ending = false;
// Kept in the order of registration; EndProgram calls them newest first.
std::vector<void (*)()> g_exit_routines;

}  // namespace

int RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // When the loop ends on WM_QUIT, wParam holds the code given to PostQuitMessage.
  return static_cast<int>(msg.wParam);
}

void ProcessPendingEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // A quit taken out of the queue here is posted again, so the outer RunMessageLoop still sees
      // it and ends.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void RegisterExitRoutine(void (*routine)()) { g_exit_routines.push_back(routine); }

bool ProgramEnding() { return g_ending; }

void EndProgram(int exit_code) {
  g_ending = true;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM) -> BOOL {
        DestroyWindow(w);
        return TRUE;
      },
      0);
  // The routines run after every window of this thread is destroyed and before GDI+ and OLE stop.
  for (auto it = g_exit_routines.rbegin(); it != g_exit_routines.rend(); ++it) (*it)();
  // The windows are gone, and with them every picture GDI+ held.
  StopGdiplus();
  StopOle();
  ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace mv
