// The program's one button class, driven by the messages a mouse would send.
#include "runtime/form/button.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/form/form.h"
#include "platform/wide.h"

namespace mv {
namespace {

// Holds two buttons of kButtonClass on one popup form and records the id of every BN_CLICKED
// notification in clicks, so each test can tell how many clicks a message sequence produced and
// from which button.
class ButtonForm : public Form {
 public:
  static constexpr int kPush = 11;
  static constexpr int kMoving = 12;
  std::vector<int> clicks;
  HWND push = nullptr;
  HWND moving = nullptr;

 protected:
  // The form sits at a fixed 300,300 with a size of 200 by 60, so the drag test can measure how
  // far it moved from a known rectangle; WS_EX_NOACTIVATE keeps clicks from activating it.
  Params CreationParams() override {
    Params p;
    p.style = WS_POPUP;
    p.ex_style = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
    p.left = 300;
    p.top = 300;
    p.width = 200;
    p.height = 60;
    return p;
  }
  void Build() override {
    push = AddControl(kButtonClass, G("删除"), 0, 0, 0, 60, 30, kPush);
    // The moving button starts at x=100 and carries kButtonMovesWindow, so a press followed by a
    // drag moves the whole form instead of reporting a click.
    moving = AddControl(kButtonClass, G("图"), kButtonMovesWindow, 100, 0, 60, 30, kMoving);
    SetFlatButtonLook(moving, ButtonLook{});
  }
  void OnCommand(int id, int code, HWND) override {
    if (code == BN_CLICKED) clicks.push_back(id);
  }
};

// Callback for EnumPropsExW: the last argument carries a pointer to the counter, and returning
// TRUE keeps the enumeration going until every property has been seen.
BOOL CALLBACK CountProperty(HWND, LPWSTR, HANDLE, ULONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int PropertyCount(HWND window) {
  int count = 0;
  EnumPropsExW(window, CountProperty, reinterpret_cast<LPARAM>(&count));
  return count;
}

// One form serves the whole suite: it is loaded once in SetUpTestSuite and destroyed in
// TearDownTestSuite, where queued events are processed before the form object is deleted.
class ButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitFormRuntime());
    form_ = new ButtonForm;
    ASSERT_TRUE(form_->Load(nullptr, false));
  }
  static void TearDownTestSuite() {
    form_->Destroy();
    ProcessPendingEvents();
    delete form_;
  }
  void SetUp() override { form_->clicks.clear(); }

  static void Send(HWND button, UINT msg, int x, int y) {
    // MK_LBUTTON is set only on the press, because the button is no longer down at the release;
    // MAKELPARAM packs client coordinates, which may be negative to mean outside.
    SendMessageW(button, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y));
  }

  static inline ButtonForm* form_ = nullptr;
};

TEST_F(ButtonTest, APressAndAReleaseInsideClickOnce) {
  struct Case {
    const char* name;
    bool press;
    int release_x;
    size_t clicks;
  } cases[] = {
      {"press and release inside", true, 5, 1},
      {"released outside", true, -5, 0},
      {"a release without a press", false, 5, 0},
  };
  // A release at x=-5 falls left of the button, so it ends the press without clicking; a release
  // with no press before it clicks nothing; capture is taken on the press and gone after every
  // release.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->clicks.clear();
    if (c.press) {
      Send(form_->push, WM_LBUTTONDOWN, 5, 5);
      EXPECT_EQ(GetCapture(), form_->push);
    }
    Send(form_->push, WM_LBUTTONUP, c.release_x, 5);
    EXPECT_EQ(form_->clicks.size(), c.clicks);
    EXPECT_NE(GetCapture(), form_->push);
  }
  EXPECT_EQ(SendMessageW(form_->push, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
}

// Equal property counts before and after a font change, a press and a release show that the button
// keeps its font and pressed state without window properties.
TEST_F(ButtonTest, ItsStateLivesInItsOwnDataNotInWindowProperties) {
  const int before = PropertyCount(form_->push);
  HFONT font = UiFont(9, 96);
  SendMessageW(form_->push, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(form_->push, WM_GETFONT, 0, 0)), font);
  Send(form_->push, WM_LBUTTONDOWN, 5, 5);
  EXPECT_EQ(PropertyCount(form_->push), before);
  Send(form_->push, WM_LBUTTONUP, 5, 5);
  EXPECT_EQ(PropertyCount(form_->push), before);
  UpdateWindow(form_->push);  // paints with what it holds
}

TEST_F(ButtonTest, PressedAndDraggedMovesTheWindowInsteadOfClicking) {
  RECT start{};
  GetWindowRect(form_->hwnd(), &start);
  // The cursor starts 110,10 into the form, which is 10,10 inside the moving button at x=100;
  // moving it to 140,25 is a shift of 30 and 15, the offset the form must show afterwards.
  SetCursorPos(start.left + 110, start.top + 10);
  Send(form_->moving, WM_LBUTTONDOWN, 10, 10);
  SetCursorPos(start.left + 140, start.top + 25);
  Send(form_->moving, WM_MOUSEMOVE, 40, 25);
  Send(form_->moving, WM_LBUTTONUP, 40, 25);
  RECT now{};
  GetWindowRect(form_->hwnd(), &now);
  EXPECT_EQ(now.left - start.left, 30);
  EXPECT_EQ(now.top - start.top, 15);
  EXPECT_TRUE(form_->clicks.empty());
  // Not dragged: a click like any other.
  Send(form_->moving, WM_LBUTTONDOWN, 10, 10);
  Send(form_->moving, WM_LBUTTONUP, 10, 10);
  EXPECT_EQ(form_->clicks, std::vector<int>{ButtonForm::kMoving});
}

}  // namespace
}  // namespace mv
