// The hover hook on real windows, with the cursor moved by SetCursorPos.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "runtime/form/form.h"
#include "runtime/form/handles.h"
#include "ui/hover_hook.h"

namespace mv {
namespace {

constexpr UINT kWhoAreYou = WM_APP + 11;

LRESULT CALLBACK FirstProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kWhoAreYou) return 1;
  if (m == WM_MOUSEMOVE) return 100;  // must never be reached through the hook
  return DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK SecondProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kWhoAreYou) return 2;
  return DefWindowProcW(h, m, w, l);
}

void PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    ProcessPendingEvents();
    Sleep(5);
  }
}

// The cursor moves, and a mouse movement is reported there as real input would be (the warp
// alone does not always produce one under Wine, depending on what the X pointer did before).
void MoveCursor(int x, int y) {
  SetCursorPos(x, y);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_MOVE;  // by 0 pixels: a movement right where the cursor is
  SendInput(1, &input, sizeof(input));
}

// A test that closed the last form of the run time leaves WM_QUIT behind, and a pending quit
// keeps every later input message in the queue.
void DropLeftoverQuit() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

std::string Describe(HWND h) {
  wchar_t cls[64] = L"";
  GetClassNameW(h, cls, 64);
  std::string out;
  for (wchar_t c : std::wstring(cls)) out.push_back(static_cast<char>(c));
  return out + "/" + std::to_string(reinterpret_cast<uintptr_t>(h));
}

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

// The windows live for the whole suite: destroying a shown window costs Wine seconds.
class HoverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Register(L"MvHoverFirst", &FirstProc);
    Register(L"MvHoverSecond", &SecondProc);
    first_ = MakeWindow(L"MvHoverFirst", 200, 200);
    second_ = MakeWindow(L"MvHoverSecond", 600, 200);
  }
  static void TearDownTestSuite() {
    DestroyWindow(first_);
    DestroyWindow(second_);
  }
  void SetUp() override {
    ASSERT_TRUE(first_ && second_);
    DropLeftoverQuit();
    InitHoverHookTable();
    MoveCursor(100, 800);
    Pump(50);
  }
  void TearDown() override {
    ReleaseCapture();
    ClearHoverHookTable();
  }

  static void Register(const wchar_t* name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    RegisterClassW(&wc);
  }
  static HWND MakeWindow(const wchar_t* cls, int x, int y) {
    return CreateWindowExW(WS_EX_TOPMOST, cls, L"", WS_POPUP | WS_VISIBLE, x, y, 300, 200,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }

  static inline HWND first_ = nullptr;
  static inline HWND second_ = nullptr;
};

TEST_F(HoverTest, EnterAndLeaveAreReportedOnceEach) {
  int enters = 0, leaves = 0;
  std::vector<POINT> moves;
  InstallHoverHook(
      first_, [&] { ++enters; }, [&] { ++leaves; },
      [&](int x, int y) { moves.push_back({x, y}); });

  MoveCursor(250, 260);
  PumpUntil([&] { return enters > 0; }, 3000);
  ASSERT_EQ(enters, 1) << Describe(WindowFromPoint({250, 260})) << " capture "
                       << Describe(GetCapture());
  EXPECT_EQ(GetCapture(), first_);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().x, 50);
  EXPECT_EQ(moves.back().y, 60);

  for (int x : {260, 300, 400, 450}) {  // keeps moving over the window
    MoveCursor(x, 300);
    Pump(50);
  }
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 0);
  EXPECT_EQ(GetCapture(), first_);
  EXPECT_EQ(HoverHooks().inside, 1);

  MoveCursor(100, 800);  // onto the desktop
  PumpUntil([&] { return leaves > 0; }, 3000);
  EXPECT_EQ(leaves, 1);
  EXPECT_NE(GetCapture(), first_);
  EXPECT_EQ(HoverHooks().inside, 0);
  MoveCursor(120, 820);
  Pump(200);
  EXPECT_EQ(leaves, 1) << "without the capture the window hears nothing more";
  EXPECT_EQ(enters, 1);

  MoveCursor(300, 300);  // and back in
  PumpUntil([&] { return enters > 1; }, 3000);
  EXPECT_EQ(enters, 2);
}

TEST_F(HoverTest, MovingStraightOntoAnotherHookedWindowLeavesOneAndEntersTheOther) {
  int first_enters = 0, first_leaves = 0, second_enters = 0;
  InstallHoverHook(first_, [&] { ++first_enters; }, [&] { ++first_leaves; });
  InstallHoverHook(second_, [&] { ++second_enters; }, [] {});
  MoveCursor(300, 300);
  PumpUntil([&] { return first_enters > 0; }, 3000);
  MoveCursor(700, 300);
  PumpUntil([&] { return second_enters > 0; }, 3000);
  EXPECT_EQ(first_enters, 1);
  EXPECT_EQ(first_leaves, 1);
  EXPECT_EQ(second_enters, 1);
  EXPECT_EQ(GetCapture(), second_);
}

TEST_F(HoverTest, EveryOtherMessageReachesTheWindowsOwnProcedure) {
  InstallHoverHook(first_, [] {}, [] {});
  InstallHoverHook(second_, [] {}, [] {});
  ASSERT_EQ(HoverHooks().hooks.size(), 2u);
  // Alternating, so the looked-up record changes every time.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(SendMessageW(first_, kWhoAreYou, 0, 0), 1);
    EXPECT_EQ(SendMessageW(second_, kWhoAreYou, 0, 0), 2);
  }
  // Text passes untouched, also characters outside the ANSI code page.
  const std::wstring title = L"\u4e2d\u6587 caf\u00e9 \ud55c\uae00";
  ASSERT_TRUE(SetWindowTextW(first_, title.c_str()));
  wchar_t back[64] = L"";
  GetWindowTextW(first_, back, 64);
  EXPECT_EQ(std::wstring(back), title);
  // The control never sees mouse movement.
  EXPECT_EQ(SendMessageW(first_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)), 1);
}

TEST_F(HoverTest, ClearingTheTableGivesWindowsTheirProcedureBack) {
  InstallHoverHook(first_, [] {}, [] {});
  EXPECT_NE(GetWindowLongPtrW(first_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&FirstProc));
  EXPECT_EQ(SendMessageW(first_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)), 1);
  ClearHoverHookTable();
  EXPECT_EQ(GetWindowLongPtrW(first_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&FirstProc));
  EXPECT_EQ(SendMessageW(first_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)), 100);
  EXPECT_TRUE(HoverHooks().hooks.empty());
}

TEST_F(HoverTest, ADestroyedWindowsRecordNoLongerAnswersForItsHandle) {
  HWND old_window = MakeWindow(L"MvHoverFirst", 900, 500);
  InstallHoverHook(old_window, [] {}, [] {});
  EXPECT_EQ(SendMessageW(old_window, kWhoAreYou, 0, 0), 1);
  DestroyWindow(old_window);
  ASSERT_EQ(HoverHooks().hooks.size(), 1u);
  EXPECT_EQ(HoverHooks().hooks[0]->window, nullptr) << "the record stays, without its window";
  // A later window that is hooked gets its own record, whatever handle it is given.
  InstallHoverHook(second_, [] {}, [] {});
  EXPECT_EQ(SendMessageW(second_, kWhoAreYou, 0, 0), 2);
}

}  // namespace
}  // namespace mv
