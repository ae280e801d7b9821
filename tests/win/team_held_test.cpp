// A team share that does not answer holds neither the settings window nor the user's own
// phrases: the window's look at the team library and its 添加/修改/删除 there run off the window
// thread, a second change meanwhile is refused, and the result is told when the share answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "delivery/delivery.h"
#include "runtime/form/form.h"
#include "tests/win/team_doubles.h"
#include "tests/win/team_fixture.h"
#include "ui/settings_window.h"

namespace mv {
namespace {

using test::HeldShare;
using test::MessageBoxes;
using test::PhrasesIn;
using test::TeamEditTest;

class TeamHeldTest : public TeamEditTest {
 protected:
  bool Enabled(int tag) { return IsWindowEnabled(Control(tag)) != FALSE; }
  bool EditorReadOnly() {
    return (GetWindowLongW(Control(SettingsWindow::kEditor), GWL_STYLE) & ES_READONLY) != 0;
  }
  // While a team job is held: nothing of the phrase controls can start another change, and
  // the own phrases are read on this thread as ever.
  void ExpectHeldAndOwnPhrasesFree(const HeldShare& share, const char* title) {
    EXPECT_GT(share.Holding(), 0);  // the window thread came back while the share holds
    EXPECT_TRUE(settings_.TeamJobRunning());
    EXPECT_EQ(Text(settings_.hwnd()), title);
    for (int tag : {SettingsWindow::kAddButton, SettingsWindow::kModifyButton,
                    SettingsWindow::kDeleteButton, SettingsWindow::kNumberBox}) {
      EXPECT_FALSE(Enabled(tag)) << tag;
    }
    EXPECT_TRUE(EditorReadOnly());
    EXPECT_EQ(PhrasesIn(state_.PhraseDbPath), (std::vector<std::string>{"own one", "own two"}));
  }
};

TEST_F(TeamHeldTest, TheLookAtAHeldShareLeavesTheWindowFree) {
  HeldShare share(state_.TeamLibraryPath);
  settings_.OpenOnTeamPhrase(2);
  ASSERT_TRUE(settings_.IsCreated());
  ASSERT_TRUE(share.AwaitHolding());
  ExpectHeldAndOwnPhrasesFree(share, "设置 - 团队语句（正在读取…）");
  EXPECT_EQ(Items(), 0);
  share.Release();
  AwaitTeamJob();
  EXPECT_EQ(Text(settings_.hwnd()), "设置 - 团队语句");
  EXPECT_EQ(Items(), 3);
  EXPECT_EQ(SelectedItem(), 1);
  EXPECT_EQ(Editor(), "team two");
  EXPECT_TRUE(Enabled(SettingsWindow::kModifyButton));
  EXPECT_FALSE(EditorReadOnly());
}

TEST_F(TeamHeldTest, ChangesOnAHeldShareLeaveTheWindowFreeAndAreToldWhenTheyLand) {
  settings_.OpenOnTeamPhrase(2);
  AwaitTeamJob();
  struct Case {
    int button;
    const char* typed;  // nullptr: the editor as it is
    const char* told;
    std::vector<std::string> team;
    int selected;
    const char* shown;
  } cases[] = {
      {SettingsWindow::kModifyButton, "team two, changed", "【修改】|修改成功！",
       {"team one", "team two, changed", "team three"}, 1, "team two, changed"},
      {SettingsWindow::kAddButton, "team four", "【添加】|添加成功！",
       {"team one", "team two, changed", "team three", "team four"}, 3, "team four"},
      // The new last phrase was selected: it goes, and the one before is shown.
      {SettingsWindow::kDeleteButton, nullptr, "【删除】|已删除！",
       {"team one", "team two, changed", "team three"}, 2, "team three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    MessageBoxes boxes(IDYES);
    // A delete is asked first: it goes for the whole team.
    const size_t asked = c.button == SettingsWindow::kDeleteButton ? 1 : 0;
    if (c.typed) SetEditor(c.typed);
    const std::string typed = Editor();
    {
      HeldShare share(state_.TeamLibraryPath);
      Click(c.button);
      ASSERT_TRUE(share.AwaitHolding());
      ExpectHeldAndOwnPhrasesFree(share, "设置 - 团队语句（正在保存…）");
      EXPECT_EQ(Editor(), typed);
      // A second change is refused with the reason, not queued behind the first.
      Click(SettingsWindow::kModifyButton);
      ASSERT_EQ(boxes.Seen().size(), 1u + asked);
      EXPECT_EQ(boxes.Seen()[asked].rfind("【修改】|上一处团队语句的改动还没有完成", 0), 0u)
          << boxes.Seen()[asked];
      share.Release();
      AwaitTeamJob();
    }
    ASSERT_EQ(boxes.Seen().size(), 2u + asked);
    EXPECT_EQ(boxes.Seen()[1 + asked], c.told);
    EXPECT_EQ(PhrasesIn(TeamDb()), c.team);
    EXPECT_EQ(Items(), static_cast<int>(c.team.size()));
    EXPECT_EQ(SelectedItem(), c.selected);
    EXPECT_EQ(Editor(), c.shown);
    EXPECT_EQ(Text(settings_.hwnd()), "设置 - 团队语句");
    EXPECT_TRUE(Enabled(SettingsWindow::kAddButton));
  }
  EXPECT_EQ(PhrasesIn(state_.PhraseDbPath), (std::vector<std::string>{"own one", "own two"}));
  EXPECT_EQ(state_.PhrasesChanged, 1);
}

// A failure that comes back from the share is told with the store's reason, and the typed
// text stays for another try.
TEST_F(TeamHeldTest, AFailedChangeIsToldAndKeepsTheTypedText) {
  settings_.OpenOnTeamPhrase(1);
  AwaitTeamJob();
  MessageBoxes boxes;
  SetEditor("not saved yet");
  // The share went away after the look.
  std::filesystem::rename(dir_ / L"团队", dir_ / "away");
  Click(SettingsWindow::kModifyButton);
  AwaitTeamJob();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].rfind("【修改】|修改失败：", 0), 0u) << boxes.Seen()[0];
  EXPECT_NE(boxes.Seen()[0].find("第 1 条语句保持原样，编辑框中的内容已保留。"), std::string::npos)
      << boxes.Seen()[0];
  EXPECT_EQ(Editor(), "not saved yet");
  EXPECT_FALSE(EditorReadOnly());
  EXPECT_EQ(state_.PhrasesChanged, 0);
  std::filesystem::rename(dir_ / "away", dir_ / L"团队");
}

TEST_F(TeamHeldTest, ClosingTheWindowWhileAChangeIsHeldWaitsForNothing) {
  settings_.OpenOnTeamPhrase(1);
  AwaitTeamJob();
  MessageBoxes boxes;
  SetEditor("team four");
  const std::filesystem::path data_file = dir_ / L"团队" / "Mv.edb";
  const std::uintmax_t size_before = std::filesystem::file_size(data_file);
  HeldShare share(state_.TeamLibraryPath);
  Click(SettingsWindow::kAddButton);
  ASSERT_TRUE(share.AwaitHolding());
  settings_.Destroy();
  ProcessPendingEvents();
  EXPECT_FALSE(settings_.IsCreated());
  EXPECT_GT(share.Holding(), 0);  // closed while the change was still held
  share.Release();
  // The change lands by itself; the window opened again is told nothing of it. Watched by
  // the file's size: reading the phrases meanwhile would contend for the writer's locks.
  for (int i = 0; i < 1000 && std::filesystem::file_size(data_file) == size_before; ++i) {
    PumpWait(10);
  }
  const std::vector<std::string> want = {"team one", "team two", "team three", "team four"};
  for (int i = 0; i < 50 && PhrasesIn(TeamDb()) != want; ++i) PumpWait(100);
  EXPECT_EQ(PhrasesIn(TeamDb()), want);
  ASSERT_TRUE(settings_.Load(nullptr, false));
  PumpWait(200);
  EXPECT_EQ(Text(settings_.hwnd()), "设置");
  EXPECT_TRUE(boxes.Seen().empty());
}

}  // namespace
}  // namespace mv
