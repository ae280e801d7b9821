// The form run time on a real Win32 implementation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wide.h"
#include "platform/clock.h"
#include "runtime/form/form.h"
#include "runtime/form/handles.h"

namespace mv {
namespace {

// Every test here needs the form runtime, so it is started once for the whole suite, and a failure
// there aborts the suite before any test runs.
class RuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitFormRuntime()); }
};

// Records its events; optionally destroys itself in the created event.
class ProbeForm : public Form {
 public:
  // Each event handler appends its name here, so a test can compare the whole order of events with
  // one expected vector.
  std::vector<std::string> events;
  bool destroy_on_created = false;
  // A negative value means no move. Otherwise the value is used for both left and top, so 77 moves
  // the form to (77, 77).
  int move_in_created = -1;

 protected:
  // A hidden popup at (10, 20), 100 by 50. Build then moves it to (30, 40) before it is created,
  // so the position it ends up with differs from these parameters.
  Params CreationParams() override {
    Params p;
    p.style = WS_POPUP;
    p.left = 10;
    p.top = 20;
    p.width = 100;
    p.height = 50;
    p.visible = false;
    return p;
  }
  void Build() override {
    // Moving while building raises nothing.
    Move(30, 40);
    events.push_back("built");
  }
  void OnCreated() override {
    events.push_back("created");
    if (destroy_on_created) Destroy();
    if (move_in_created >= 0) Move(move_in_created, move_in_created);
  }
  void OnPositionChanged() override { events.push_back("position"); }
  void OnSizeChanged() override { events.push_back("size"); }
  void OnWillBeDestroyed() override { events.push_back("destroyed"); }
};

// After Load, the expected order is built, then created, then position, then size. A later move
// raises its event before Move returns, and a move to the same place raises nothing.
TEST_F(RuntimeTest, LoadRaisesCreatedThenPositionThenSize) {
  ProbeForm form;
  ASSERT_TRUE(form.Load(nullptr, false));
  EXPECT_EQ(form.events, (std::vector<std::string>{"built", "created", "position", "size"}));
  EXPECT_TRUE(form.IsCreated());
  form.events.clear();
  form.Move(200, 300);  // raised before the move returns
  EXPECT_EQ(form.events, std::vector<std::string>{"position"});
  form.Move(200, 300);  // no change, no event
  EXPECT_EQ(form.events, std::vector<std::string>{"position"});
  EXPECT_EQ(form.Left(), 200);
  EXPECT_EQ(form.Top(), 300);
  // Destroy clears IsCreated at once, but the handle only reads as null after the pending events
  // have been processed.
  form.Destroy();
  EXPECT_FALSE(form.IsCreated());
  ProcessPendingEvents();
  EXPECT_EQ(form.hwnd(), nullptr);
}

// Once the form destroys itself inside OnCreated, the position and size events that Load would
// raise next are expected not to come at all.
TEST_F(RuntimeTest, AFormDestroyedInItsCreatedEventGetsNoFurtherEvents) {
  ProbeForm form;
  form.destroy_on_created = true;
  ASSERT_TRUE(form.Load(nullptr, false));
  EXPECT_EQ(form.events, (std::vector<std::string>{"built", "created"}));
  EXPECT_FALSE(form.IsCreated());
  ProcessPendingEvents();
  EXPECT_EQ(form.hwnd(), nullptr);
}

// The move inside OnCreated raises the first "position" at once, before Load's own position and
// size events, which gives the sequence built, created, position, position, size.
TEST_F(RuntimeTest, AMoveInTheCreatedEventIsRaisedAtOnce) {
  ProbeForm form;
  form.move_in_created = 77;
  ASSERT_TRUE(form.Load(nullptr, false));
  EXPECT_EQ(form.events,
            (std::vector<std::string>{"built", "created", "position", "position", "size"}));
  form.Destroy();
  ProcessPendingEvents();
}

class ComboForm : public Form {
 public:
  HWND box = nullptr;

 protected:
  Params CreationParams() override {
    Params p;
    p.style = WS_POPUP;
    p.visible = false;
    return p;
  }
  void Build() override {
    // Control id 5 is the id that form.Control(5) is later expected to return this box for.
    box = AddControl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, 0, 100, 200, 5);
  }
};

// The rule as traced with three items, starting from index 1. Select(7) gives 2, the last item.
// Select(-1) leaves it at 2. Select(0) gives 0. Select(-5) leaves it at 0. Select(3) gives 2. An
// index above the range clamps to the last item, a negative one keeps the current selection, and
// an empty box stays at -1.
TEST_F(RuntimeTest, ComboBoxSelectionClampsAsDocumented) {
  ComboForm form;
  ASSERT_TRUE(form.Load(nullptr, false));
  combo::Select(form.box, 0);  // empty box: nothing
  EXPECT_EQ(combo::Selected(form.box), -1);
  // Each item carries a number (10, 20, 30), which Value returns by index.
  combo::Add(form.box, G("第一"), 10);
  combo::Add(form.box, "2", 20);
  combo::Add(form.box, "3", 30);
  EXPECT_EQ(combo::Count(form.box), 3);
  struct Case {
    int select;
    int expected;
  } cases[] = {{1, 1}, {7, 2}, {-1, 2}, {0, 0}, {-5, 0}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    combo::Select(form.box, c.select);
    EXPECT_EQ(combo::Selected(form.box), c.expected);
  }
  EXPECT_EQ(combo::Value(form.box, 0), 10);
  EXPECT_EQ(combo::Value(form.box, 2), 30);
  // Indexes outside 0..Count()-1 give -1 rather than an item's number.
  EXPECT_EQ(combo::Value(form.box, 3), -1);
  EXPECT_EQ(combo::Value(form.box, -1), -1);
  EXPECT_EQ(form.Control(5), form.box);
  combo::Clear(form.box);
  EXPECT_EQ(combo::Count(form.box), 0);
  form.Destroy();
  ProcessPendingEvents();
}

// The title goes in through the GBK helpers and is also read straight from the wide API. So the
// window really holds those characters, not text that only matches after it is converted both
// ways.
TEST_F(RuntimeTest, ChineseTextSurvivesTheWideApiOnAnyCodePage) {
  ComboForm form;
  ASSERT_TRUE(form.Load(nullptr, false));
  std::string title = G("设置界面【软件启动界面】");
  SetWindowTextGbk(form.hwnd(), title);
  EXPECT_EQ(WindowTextGbk(form.hwnd()), title);
  // 64 wide characters leave room for the 12 characters of the title and the terminator.
  wchar_t wide[64] = {};
  GetWindowTextW(form.hwnd(), wide, 64);
  EXPECT_EQ(std::wstring(wide), L"\u8BBE\u7F6E\u754C\u9762\u3010\u8F6F\u4EF6\u542F\u52A8\u754C\u9762\u3011");
  form.Destroy();
  ProcessPendingEvents();
}

// For each of these folders the path must end in exactly one backslash: the last character is one
// and the character before it is not. Folder 5 must give an empty string.
TEST_F(RuntimeTest, SpecialFoldersEndWithABackslash) {
  for (int which : {3, 8, 11}) {
    SCOPED_TRACE(which);
    std::string path = SpecialFolder(which);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '\\');
    EXPECT_NE(path.substr(0, path.size() - 1).back(), '\\');
  }
  EXPECT_EQ(SpecialFolder(5), "");
}

// RandomInt(n) is expected in 0..n-1. Over 2000 draws of four values, both ends are required to
// show up at least once, and with n = 1 the only result is 0.
TEST_F(RuntimeTest, RandomStaysWithinBothBoundsAndReachesThem) {
  bool low = false, high = false;
  for (int i = 0; i < 2000; ++i) {
    int v = RandomInt(4);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 3);
    low |= v == 0;
    high |= v == 3;
  }
  EXPECT_TRUE(low && high);
  EXPECT_EQ(RandomInt(1), 0);
}

TEST_F(RuntimeTest, EnvironmentVariablesRoundTripChinese) {
  // The value is set through the wide API so that reading it back tests the conversion to GBK, not
  // a narrow round trip.
  SetEnvironmentVariableW(L"MV_TEST_VAR", L"\u4E2D\u6587");
  EXPECT_EQ(EnvironmentVariable("MV_TEST_VAR"), G("中文"));
  // A variable that does not exist reads as an empty string.
  EXPECT_EQ(EnvironmentVariable("MV_TEST_NO_SUCH_VAR"), "");
}

// One combination is registered at a time. A second owner of the same keys fails and reports id 0,
// and a move transfers the registration and leaves the source unregistered. The key is free again
// once both owners leave the scope, after reset, and again when the last temporary is destroyed at
// the end of its statement.
TEST_F(RuntimeTest, AHotkeyOwnerHoldsItsKeyUntilItGoes) {
  UniqueHwnd window(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr));
  ASSERT_TRUE(window);
  // A combination no desktop takes.
  constexpr UINT kModifiers = MOD_CONTROL | MOD_ALT | MOD_SHIFT;
  constexpr UINT kKey = VK_F9;
  {
    HotkeyOwner first(window.get(), 1, kModifiers, kKey);
    ASSERT_TRUE(first.registered());
    HotkeyOwner second(window.get(), 2, kModifiers, kKey);
    EXPECT_FALSE(second.registered()) << "the key is taken";
    EXPECT_EQ(second.id(), 0);
    HotkeyOwner moved(std::move(first));
    EXPECT_FALSE(first.registered());
    EXPECT_EQ(moved.id(), 1);
  }
  HotkeyOwner again(window.get(), 3, kModifiers, kKey);
  EXPECT_TRUE(again.registered()) << "the owners' going freed the key";
  again.reset();
  EXPECT_TRUE(HotkeyOwner(window.get(), 4, kModifiers, kKey).registered());
}

}  // namespace
}  // namespace mv
