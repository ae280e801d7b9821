// The in-process subclassing every window of the program goes through.
#include "runtime/form/subclass.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace mv {
namespace {

// A private message that only these tests send. The window's own procedure answers it with 7,
// which marks that a message reached the bottom of the chain.
constexpr UINT kAsk = WM_APP + 21;

LRESULT CALLBACK OwnProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kAsk) return 7;
  return DefWindowProcW(h, m, w, l);
}

// Someone else's subclass, put on top of ours the plain way.
WNDPROC g_below_other = nullptr;
// Installed directly with SetWindowLongPtrW, above the subclass chain. It answers only wParam 99
// and hands everything else to the procedure it replaced.
LRESULT CALLBACK OtherProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kAsk && w == 99) return 99;
  return CallWindowProcW(g_below_other, h, m, w, l);
}

class SubclassTest : public ::testing::Test {
 protected:
  // The class is registered once per suite. Each test then creates its own window of that class in
  // SetUp and destroys it in TearDown if it still exists.
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MvSubclassProbe";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    window_ = CreateWindowExW(0, L"MvSubclassProbe", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  // The window's current procedure pointer, which tells whether the chain has its own procedure in
  // place or has given the original back.
  LONG_PTR Procedure() const { return GetWindowLongPtrW(window_, GWLP_WNDPROC); }

  HWND window_ = nullptr;
};

// A handler that answers kAsk with its own number when asked for it (wParam) and records
// every kAsk it sees.
SubclassHandler Answering(int number, std::string* seen) {
  // Returning false passes the message to the next older handler. The handler's number is recorded
  // for every kAsk it sees, even one it does not answer, so the seen string traces the path each
  // message took.
  return [number, seen](HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m != kAsk) return false;
    *seen += std::to_string(number);
    if (static_cast<int>(w) != number) return false;
    *result = number * 10;
    return true;
  };
}

// b (2) is newest, so it sees each message first. wParam 2: b answers 20, and seen is "2". wParam
// 1: b passes and a answers 10, so seen becomes "221". wParam 0: both pass and the window's own
// procedure gives 7, so seen becomes "22121".
TEST_F(SubclassTest, NewestFirstThenOlderThenTheWindowsOwn) {
  std::string seen;
  int a = 0, b = 0;
  ASSERT_TRUE(AddSubclass(window_, &a, Answering(1, &seen)));
  ASSERT_TRUE(AddSubclass(window_, &b, Answering(2, &seen)));
  EXPECT_EQ(SendMessageW(window_, kAsk, 2, 0), 20);
  EXPECT_EQ(seen, "2");
  EXPECT_EQ(SendMessageW(window_, kAsk, 1, 0), 10);
  EXPECT_EQ(seen, "221");
  EXPECT_EQ(SendMessageW(window_, kAsk, 0, 0), 7);
  EXPECT_EQ(seen, "22121");
  // The same key again replaces its handler rather than adding one.
  ASSERT_TRUE(AddSubclass(window_, &a, Answering(3, &seen)));
  seen.clear();
  EXPECT_EQ(SendMessageW(window_, kAsk, 3, 0), 30);
  // The seen string "23" shows that the replacement kept a's place below b instead of becoming the
  // newest handler.
  EXPECT_EQ(seen, "23");
}

TEST_F(SubclassTest, TheLastHandlerOutGivesTheWindowItsOwnProcedureBack) {
  const LONG_PTR own = Procedure();
  std::string seen;
  int a = 0, b = 0;
  AddSubclass(window_, &a, Answering(1, &seen));
  AddSubclass(window_, &b, Answering(2, &seen));
  EXPECT_NE(Procedure(), own);
  // Once b is removed, wParam 2 is answered by no handler, so it reaches the window's own 7. The
  // procedure pointer is restored only when a, the last handler, goes too.
  RemoveSubclass(window_, &b);
  EXPECT_TRUE(IsSubclassed(window_, &a));
  EXPECT_FALSE(IsSubclassed(window_, &b));
  EXPECT_EQ(SendMessageW(window_, kAsk, 2, 0), 7);
  RemoveSubclass(window_, &a);
  EXPECT_EQ(Procedure(), own);
  EXPECT_EQ(SendMessageW(window_, kAsk, 1, 0), 7);
}

TEST_F(SubclassTest, AProcedureOfSomeoneElsesOnTopKeepsOursPassingMessagesOn) {
  std::string seen;
  int a = 0;
  AddSubclass(window_, &a, Answering(1, &seen));
  // The procedure this call replaces is the chain's own, so OtherProc forwards to it.
  g_below_other = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherProc)));
  // The chain's procedure is no longer on top, so it cannot be swapped back. It stays below
  // OtherProc, and with no handlers left it only forwards, which is why wParam 1 now gets 7
  // instead of 10.
  RemoveSubclass(window_, &a);
  EXPECT_EQ(Procedure(), reinterpret_cast<LONG_PTR>(&OtherProc));
  EXPECT_EQ(SendMessageW(window_, kAsk, 99, 0), 99);
  EXPECT_EQ(SendMessageW(window_, kAsk, 1, 0), 7) << "through ours to the window's own";
}

TEST_F(SubclassTest, AHandlerTakingItselfOutMidMessageAndTheDestroyedWindowsChainGo) {
  int a = 0, b = 0;
  int destroys_heard = 0;
  AddSubclass(window_, &a, [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_NCDESTROY) ++destroys_heard;
    return false;
  });
  AddSubclass(window_, &b, [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT*) {
    // b removes itself while kAsk is being handled. The same message must still go on to a and
    // then to the window's own procedure.
    if (m == kAsk) RemoveSubclass(w, &b);
    if (m == WM_NCDESTROY) ++destroys_heard;
    return false;
  });
  EXPECT_EQ(SendMessageW(window_, kAsk, 0, 0), 7) << "the older handler and the window's own";
  EXPECT_FALSE(IsSubclassed(window_, &b));
  // The handle is kept so that the chain can be queried for it after the window is gone.
  HWND gone = window_;
  DestroyWindow(window_);
  // WM_NCDESTROY is counted once, by a alone, because b had already removed itself.
  EXPECT_EQ(destroys_heard, 1);
  EXPECT_FALSE(IsSubclassed(gone, &a)) << "a later window given the handle starts clean";
}

}  // namespace
}  // namespace mv
