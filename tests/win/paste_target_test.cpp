// Giving the keyboard back to the window a search was typed for, and the Run value of
// starting with Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include "delivery/delivery.h"
#include "runtime/form/form.h"
#include "runtime/form/logon_start.h"

namespace mv {
namespace {

// A plain visible top-level STATIC window at x left; pumping lets it be shown before the test uses
// it.
HWND TopWindow(const wchar_t* title, int left) {
  HWND w = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, left, 100,
                           200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ProcessPendingEvents();
  return w;
}

TEST(PasteTarget, TheRememberedWindowComesBackToTheFront) {
  HWND chat = TopWindow(L"chat", 100);
  HWND other = TopWindow(L"other", 400);
  ASSERT_TRUE(chat && other);
  // Waiting 50 ms lets the foreground change settle before it is remembered.
  SetForegroundWindow(chat);
  PumpWait(50);
  PasteTarget target = RememberPasteTarget();
  ASSERT_EQ(target.window, chat);
  // Another window takes the foreground, so bringing the chat back is a real change.
  ASSERT_TRUE(TakeForeground(other, nullptr));
  EXPECT_TRUE(BringBackPasteTarget(target));
  EXPECT_EQ(GetForegroundWindow(), chat);
  DestroyWindow(other);
  DestroyWindow(chat);
}

TEST(PasteTarget, AWindowThatIsGoneIsNotBroughtBack) {
  HWND chat = TopWindow(L"closed chat", 100);
  // A target whose window has been destroyed, and an empty target, are both refused.
  PasteTarget target{chat, nullptr};
  DestroyWindow(chat);
  EXPECT_FALSE(BringBackPasteTarget(target));
  EXPECT_FALSE(BringBackPasteTarget(PasteTarget{}));
}

TEST(LogonStart, TheRunValueIsWrittenReadBackAndRemoved) {
  // Cleared first, so the test starts with no Run value whatever an earlier run left.
  ASSERT_TRUE(ClearLogonStart());
  EXPECT_EQ(LogonStartCommand(), "");
  const std::string program = "C:\\Program Files\\Mv\\Morvane.exe";
  ASSERT_TRUE(SetLogonStart(program));
  // The value read back is the program path wrapped in double quotes; the path holds a space.
  EXPECT_EQ(LogonStartCommand(), "\"" + program + "\"");
  EXPECT_TRUE(ClearLogonStart());
  EXPECT_EQ(LogonStartCommand(), "");
  EXPECT_TRUE(ClearLogonStart());  // gone already: still done
}

}  // namespace
}  // namespace mv
