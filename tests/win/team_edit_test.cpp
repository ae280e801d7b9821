// The settings window on the team library: edits land in the team's database and nowhere
// else; a team library this user cannot write, or one that only its offline copy shows,
// keeps its controls but refuses every change with the reason and changes no byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "delivery/delivery.h"
#include "platform/wide.h"
#include "runtime/form/form.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "tests/store/pass_through_fs.h"
#include "tests/win/message_boxes.h"
#include "tests/win/team_fixture.h"
#include "ui/context.h"
#include "ui/hover_hook.h"
#include "ui/list_window.h"
#include "ui/options_window.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"

namespace mv {
namespace {

using test::MessageBoxes;
using test::OnActivate;
using test::PhrasesIn;
using test::TeamEditTest;
using test::TextOf;

TEST_F(TeamEditTest, EditsLandInTheTeamDatabaseAndNotTheOwn) {
  // Every box is answered Yes, which is what lets the delete confirmation go ahead. Each recorded
  // box reads as its title in 【】, a bar, then its text.
  MessageBoxes boxes(IDYES);
  // Phrase numbers start at 1 and list items at 0, so team phrase 2 is selected as item 1.
  settings_.OpenOnTeamPhrase(2);
  // The team library is read by a job, which is awaited before the window is checked. The same is
  // done after each button below.
  AwaitTeamJob();
  ASSERT_TRUE(settings_.IsCreated());
  EXPECT_TRUE(settings_.ShowsTeam());
  EXPECT_EQ(Text(settings_.hwnd()), "设置 - 团队语句");
  EXPECT_EQ(Items(), 3);
  EXPECT_EQ(SelectedItem(), 1);
  EXPECT_EQ(Editor(), "team two");
  for (int button : {SettingsWindow::kAddButton, SettingsWindow::kModifyButton,
                     SettingsWindow::kDeleteButton}) {
    EXPECT_TRUE(IsWindowEnabled(Control(button)));
  }

  SetEditor("team two, changed");
  Click(SettingsWindow::kModifyButton);
  AwaitTeamJob();
  // 添加 appends "team four" as the fourth item and selects it, which is index 3.
  SetEditor("team four");
  Click(SettingsWindow::kAddButton);
  AwaitTeamJob();
  EXPECT_EQ(Items(), 4);
  EXPECT_EQ(SelectedItem(), 3);
  SelectNumber(0);
  EXPECT_EQ(Editor(), "team one");
  // After item 0 is deleted, the item that follows it takes its place, so the editor shows the
  // changed second phrase.
  Click(SettingsWindow::kDeleteButton);
  AwaitTeamJob();
  EXPECT_EQ(Editor(), "team two, changed");

  // The three edits land in the team database. The user's own database keeps its two phrases, and
  // the change counter is expected to read 1 after these three edits.
  EXPECT_EQ(PhrasesIn(TeamDb()),
            (std::vector<std::string>{"team two, changed", "team three", "team four"}));
  EXPECT_EQ(PhrasesIn(state_.PhraseDbPath), (std::vector<std::string>{"own one", "own two"}));
  EXPECT_EQ(state_.PhrasesChanged, 1);
  EXPECT_EQ(boxes.Seen(),
            (std::vector<std::string>{
                "【修改】|修改成功！", "【添加】|添加成功！",
                "【删除】|删除第 1 条团队语句？\r\n\r\n“team one”\r\n\r\n团队语句由整个团队共用："
                "删除后，团队中每个人的列表里都不再有这一条。",
                "【删除】|已删除！"}));
}

// The window is already open on the user's own phrases; asking for team phrase 3 switches it to
// the team library with item 2 selected.
TEST_F(TeamEditTest, AnOpenOwnWindowSwitchesToTheTeamOnATeamRow) {
  ASSERT_TRUE(settings_.Load(nullptr, false));
  EXPECT_EQ(Text(settings_.hwnd()), "设置");
  EXPECT_EQ(Editor(), "own one");
  settings_.OpenOnTeamPhrase(3);
  AwaitTeamJob();
  EXPECT_TRUE(settings_.ShowsTeam());
  EXPECT_EQ(Items(), 3);
  EXPECT_EQ(SelectedItem(), 2);
  EXPECT_EQ(Editor(), "team three");
}

// 更多选项's button switches the settings window between the two libraries; without a team
// path there is no such button.
TEST_F(TeamEditTest, MoreOptionsSwitchesBetweenOwnAndTeamPhrases) {
  std::vector<std::string> offered;  // the button's text at each opening, "" when absent
  // Runs on each window that is activated. For the 更多选项 window it records the library button's
  // text and clicks it by posting a message. If the button is missing or hidden it records "" and
  // closes the window instead.
  OnActivate press([&offered](HWND window) {
    if (TextOf(window) != "更多选项") return;
    HWND button = GetDlgItem(window, OptionsWindow::kLibraryButton);
    if (button && !IsWindowVisible(button)) button = nullptr;
    offered.push_back(button ? TextOf(button) : "");
    if (button) {
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(OptionsWindow::kLibraryButton, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    } else {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
  });
  ASSERT_TRUE(settings_.Load(nullptr, false));
  Click(SettingsWindow::kMoreButton);
  AwaitTeamJob();
  EXPECT_EQ(Text(settings_.hwnd()), "设置 - 团队语句");
  EXPECT_EQ(Items(), 3);
  EXPECT_EQ(Editor(), "team one");
  Click(SettingsWindow::kMoreButton);
  AwaitTeamJob();
  EXPECT_EQ(Text(settings_.hwnd()), "设置");
  EXPECT_EQ(Items(), 2);
  EXPECT_EQ(Editor(), "own one");
  // With no team path, the third opening shows no library button, so the window is closed and the
  // settings stay on the user's own phrases.
  state_.TeamLibraryPath.clear();
  Click(SettingsWindow::kMoreButton);
  AwaitTeamJob();
  EXPECT_FALSE(settings_.ShowsTeam());
  // The button offers the other library: the team one while the user's own phrases are shown, and
  // the user's own while the team is shown.
  EXPECT_EQ(offered, (std::vector<std::string>{"编辑团队语句…", "编辑自己的语句…", ""}));
}

// Phrase numbers are 1-based. Up on 2 swaps it with 1, giving two, one, three. Down on 2 moves
// "team one" to the end, giving two, three, one. Down on 3, already last, changes nothing but
// still succeeds. Delete on 1 removes "team two".
TEST_F(TeamEditTest, ListRowChangesActOnTheTeamDatabase) {
  TeamLibrary shown;
  ASSERT_EQ(ProbeTeamLibrary(state_.TeamLibraryPath, &shown), TeamRead::kRead);
  struct Step {
    TeamRowChange change;
    int n;
    std::vector<std::string> want;
  } steps[] = {
      {TeamRowChange::kUp, 2, {"team two", "team one", "team three"}},
      {TeamRowChange::kDown, 2, {"team two", "team three", "team one"}},
      {TeamRowChange::kDown, 3, {"team two", "team three", "team one"}},
      {TeamRowChange::kDelete, 1, {"team three", "team one"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("phrase " + std::to_string(s.n));
    // An empty string means the change went through; a refusal returns the text to show.
    EXPECT_EQ(ChangeTeamRow(state_.TeamLibraryPath, shown, s.change, s.n), "");
    EXPECT_EQ(PhrasesIn(TeamDb()), s.want);
  }
  EXPECT_EQ(PhrasesIn(state_.PhraseDbPath), (std::vector<std::string>{"own one", "own two"}));
}

class TeamReadOnlyTest : public TeamEditTest {
 protected:
  // Refuses 添加, 修改 and 删除 and checks that the team's files keep every byte.
  void ExpectEveryChangeRefused(const char* title, const char* reason) {
    EXPECT_EQ(Text(settings_.hwnd()), title);
    // The editor is read-only and the three buttons are disabled, yet each click below is still
    // expected to produce exactly one refusal box.
    EXPECT_TRUE(GetWindowLongW(Control(SettingsWindow::kEditor), GWL_STYLE) & ES_READONLY);
    for (int button : {SettingsWindow::kAddButton, SettingsWindow::kModifyButton,
                       SettingsWindow::kDeleteButton}) {
      EXPECT_FALSE(IsWindowEnabled(Control(button)));
    }
    const std::string kept = "团队语句没有任何改动，编辑框中的内容已保留。";
    MessageBoxes boxes;
    SetEditor("not to be kept");
    Click(SettingsWindow::kAddButton);
    // Selecting a row makes 修改 and 删除 act on a phrase, so both of them are refused instead of only
    // moving the focus.
    SelectNumber(1);
    SetEditor("not to be kept");
    Click(SettingsWindow::kModifyButton);
    Click(SettingsWindow::kDeleteButton);
    const std::vector<std::string>& seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 3u);
    const char* actions[] = {"添加", "修改", "删除"};
    for (size_t i = 0; i < 3; ++i) {
      // Each box must begin with the action's title, its failure and the reason. The sentence
      // about the kept text may appear anywhere after that.
      const std::string start =
          std::string("【") + actions[i] + "】|" + actions[i] + "失败：团队语句只读：" + reason;
      EXPECT_EQ(seen[i].substr(0, start.size()), start) << seen[i];
      EXPECT_NE(seen[i].find(kept), std::string::npos) << seen[i];
    }
    EXPECT_EQ(Editor(), "not to be kept");
    EXPECT_EQ(state_.PhrasesChanged, 0);
  }
};

// A handle opened with FILE_SHARE_READ alone lets others read the data file but makes any open for
// writing fail while it is held. The library stays readable, but every change is refused.
TEST_F(TeamReadOnlyTest, FilesHeldDenyWriteByAnotherProgram) {
  const std::optional<std::string> data_before = ReadWholeFile(TeamDb());
  const std::optional<std::string> memo_before = ReadWholeFile(MemoFilePath(TeamDb()));
  ASSERT_TRUE(data_before && memo_before);
  // Another program reading the data file and letting nobody write it meanwhile.
  HANDLE held = CreateFileW(Wide(TeamDb()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  settings_.OpenOnTeamPhrase(1);
  AwaitTeamJob();
  ASSERT_TRUE(settings_.IsCreated());
  EXPECT_EQ(Items(), 3);  // still listed and readable
  EXPECT_EQ(Editor(), "team one");
  ExpectEveryChangeRefused(
      "设置 - 团队语句（只读：没有写入团队文件夹的权限，或文件正被其他程序占用）",
      "没有写入团队文件夹的权限，或文件正被其他程序占用。");
  // The handle is closed before the bytes are compared, so the comparison reads the files as they
  // are on disk.
  CloseHandle(held);
  EXPECT_EQ(ReadWholeFile(TeamDb()), data_before);
  EXPECT_EQ(ReadWholeFile(MemoFilePath(TeamDb())), memo_before);
}

TEST_F(TeamReadOnlyTest, ShareGoneShowsNothing) {
  // A folder that does not exist stands for a share that cannot be reached. The test expects
  // nothing to be created there.
  state_.TeamLibraryPath = NativePathToGbk(dir_ / "never there");
  settings_.OpenOnTeamPhrase(1);
  AwaitTeamJob();
  ASSERT_TRUE(settings_.IsCreated());
  EXPECT_EQ(Items(), 0);
  EXPECT_EQ(Editor(), "");
  // Nothing is selected: 修改 and 删除 only move the focus, 添加 is refused with the reason.
  MessageBoxes boxes;
  SetEditor("not to be kept");
  Click(SettingsWindow::kAddButton);
  const std::vector<std::string> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  // rfind(x, 0) == 0 checks that the text starts with x.
  EXPECT_EQ(seen[0].rfind("【添加】|添加失败：团队语句只读：团队文件夹无法连接。", 0),
            0u)
      << seen[0];
  EXPECT_EQ(Text(settings_.hwnd()), "设置 - 团队语句（只读：团队文件夹无法连接）");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never there"));
  EXPECT_EQ(state_.PhrasesChanged, 0);
}

// A team folder with no library yet: a user who may write there makes it with the first 添加;
// one who may not is told so, and the folder stays empty.
TEST_F(TeamEditTest, TheFirstTeamPhraseMakesTheLibrary) {
  // Every file made in the team folder refused, as on a share this user may only read.
  class DenyCreate final : public test::PassThroughFileSystem {
   public:
    explicit DenyCreate(std::string folder) : folder_(std::move(folder)) {}
    FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
      if (mode == FileMode::kCreate && path.compare(0, folder_.size(), folder_) == 0) {
        return FileError::kAccessDenied;
      }
      return PassThroughFileSystem::Open(path, mode, file);
    }

   private:
    std::string folder_;
  };
  struct Case {
    bool writable;
    const char* title;
    const char* told;  // the start of the one message box
    std::vector<std::string> phrases;
  } cases[] = {
      {true, "设置 - 团队语句", "【添加】|添加成功！", {"first"}},
      {false, "设置 - 团队语句（只读：没有在团队文件夹中写入的权限）",
       "【添加】|添加失败：团队语句只读：没有在团队文件夹中写入的权限。", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Removing both library files leaves the team folder without a library, and the window is
    // destroyed first so each case reads the folder afresh.
    std::filesystem::remove(dir_ / L"团队" / "Mv.edb");
    std::filesystem::remove(dir_ / L"团队" / "Mv.EDT");
    std::optional<DenyCreate> read_only;
    // The read-only file system lives only until the end of this iteration, so it covers just the
    // second case.
    if (!c.writable) read_only.emplace(state_.TeamLibraryPath);
    if (settings_.IsCreated()) {
      settings_.Destroy();
      ProcessPendingEvents();
    }
    settings_.OpenOnTeamPhrase(1);
    AwaitTeamJob();
    ASSERT_TRUE(settings_.IsCreated());
    EXPECT_EQ(Text(settings_.hwnd()), c.title);
    EXPECT_EQ(Items(), 0);
    // The BOOL result is compared with FALSE to turn it into a bool before it is matched against
    // writable.
    EXPECT_EQ(IsWindowEnabled(Control(SettingsWindow::kAddButton)) != FALSE, c.writable);
    MessageBoxes boxes;
    SetEditor("first");
    Click(SettingsWindow::kAddButton);
    AwaitTeamJob();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].rfind(c.told, 0), 0u) << boxes.Seen()[0];
    EXPECT_EQ(Items(), static_cast<int>(c.phrases.size()));
    EXPECT_EQ(Editor(), "first");
    EXPECT_EQ(PhrasesIn(TeamDb()), c.phrases);
    // The folder is empty exactly when no phrase was written. The allowed 添加 creates the library
    // files; the refused one leaves nothing behind.
    EXPECT_EQ(std::filesystem::is_empty(dir_ / L"团队"), c.phrases.empty());
  }
  EXPECT_EQ(PhrasesIn(state_.PhraseDbPath), (std::vector<std::string>{"own one", "own two"}));
}

TEST_F(TeamReadOnlyTest, ListRowChangesAreRefusedWithTheReason) {
  TeamLibrary shown;
  ASSERT_EQ(ProbeTeamLibrary(state_.TeamLibraryPath, &shown), TeamRead::kRead);
  const std::optional<std::string> data_before = ReadWholeFile(TeamDb());
  const std::optional<std::string> memo_before = ReadWholeFile(MemoFilePath(TeamDb()));
  // A copy of what was read, marked as coming from the offline copy. It is refused even once the
  // files can be written.
  TeamLibrary copy = shown;
  copy.from_copy = true;
  HANDLE held = CreateFileW(Wide(TeamDb()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    const TeamLibrary* shown;
    bool hold;
    const char* reason;
  } cases[] = {
      {&shown, true, "没有写入团队文件夹的权限，或文件正被其他程序占用。"},
      // Shown from the copy: refused although nothing stops a write now.
      {&copy, false, "团队文件夹无法连接，显示的是离线副本。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The handle is closed before the copy case, so the refusal can come from from_copy alone.
    if (!c.hold && held != INVALID_HANDLE_VALUE) {
      CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
    }
    for (TeamRowChange change : {TeamRowChange::kUp, TeamRowChange::kDown, TeamRowChange::kDelete}) {
      // Each change is tried on phrase 2. The message comes back in GBK and is converted to UTF-8
      // so it can be compared with the literals here.
      const std::string told = GbkToUtf8(ChangeTeamRow(state_.TeamLibraryPath, *c.shown, change, 2));
      EXPECT_EQ(told.rfind(std::string("团队语句只读：") + c.reason, 0), 0u) << told;
      EXPECT_NE(told.find("团队语句没有任何改动。"), std::string::npos) << told;
    }
  }
  EXPECT_EQ(ReadWholeFile(TeamDb()), data_before);
  EXPECT_EQ(ReadWholeFile(MemoFilePath(TeamDb())), memo_before);
}

// A hidden tool window that does not take activation; SetUp points the context's bar at it.
class TeamBar : public Form {
 protected:
  Params CreationParams() override {
    Params p;
    p.style = WS_POPUP;
    p.ex_style = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    p.left = 300;
    p.top = 100;
    p.width = 180;
    p.height = 40;
    p.visible = false;
    return p;
  }
};

// The list's 向上/向下/删除/修改 on team rows: the team's database changes and the rows follow;
// once the share is gone and the list shows the copy, every change is refused with the reason,
// and 修改 opens the settings window on the copy, read-only.
class TeamListTest : public TeamEditTest {
 protected:
  static void SetUpTestSuite() {
    TeamEditTest::SetUpTestSuite();
    InitHoverHookTable();
  }
  // The shared context must point at the bar and the list before the test loads either window.
  void SetUp() override {
    TeamEditTest::SetUp();
    ctx_.bar = &bar_;
    ctx_.list = &list_;
  }
  // The list is destroyed before the bar, and both before the base fixture tears down.
  void TearDown() override {
    if (list_.IsCreated()) list_.Destroy();
    if (bar_.IsCreated()) bar_.Destroy();
    TeamEditTest::TearDown();
  }
  // Up to 1000 waits of 10 ms, pumping messages all the while, which is about ten seconds.
  void AwaitTeamRead() {
    for (int i = 0; i < 1000 && list_.TeamReadRunning(); ++i) PumpWait(10);
    ASSERT_FALSE(list_.TeamReadRunning());
  }
  // Until a row command's change of the team library came back (or ten seconds).
  void AwaitTeamChange() {
    for (int i = 0; i < 1000 && list_.TeamChangeRunning(); ++i) PumpWait(10);
    ASSERT_FALSE(list_.TeamChangeRunning());
  }
  std::vector<std::string> TeamRows() {
    std::vector<std::string> rows;
    for (const std::string& p : list_.Team().phrases) rows.push_back(GbkToUtf8(p));
    return rows;
  }
  // The row of team phrase n.
  int TeamRow(int n) {
    for (int row = 0; row < 100; ++row) {
      if (list_.TeamPhraseOfRow(row) == n) return row;
    }
    return -1;
  }

  TeamBar bar_;
  ListWindow list_{&ctx_};
};

TEST_F(TeamListTest, RowCommandsChangeTheTeamThenTheCopyRefusesThem) {
  ASSERT_TRUE(bar_.Load(nullptr, false));
  ASSERT_TRUE(list_.Load(nullptr, false));
  AwaitTeamRead();
  ASSERT_EQ(list_.TeamState(), ListWindow::TeamView::kRead);

  // Up on team phrase 2 gives two, one, three. The moved "team two" is now phrase 1, and the
  // current row is expected to follow it.
  list_.SetCurrentRow(TeamRow(2));
  list_.RunRowCommand(ListWindow::kMenuUp);
  AwaitTeamChange();
  AwaitTeamRead();
  EXPECT_EQ(TeamRows(), (std::vector<std::string>{"team two", "team one", "team three"}));
  EXPECT_EQ(list_.CurrentRow(), TeamRow(1));  // the moved phrase stays selected
  list_.SetCurrentRow(TeamRow(3));
  {
    MessageBoxes yes(IDYES);  // asked first: it goes for the whole team
    list_.RunRowCommand(ListWindow::kMenuDelete);
    AwaitTeamChange();
    EXPECT_EQ(yes.Seen().size(), 1u);
  }
  AwaitTeamRead();
  EXPECT_EQ(TeamRows(), (std::vector<std::string>{"team two", "team one"}));
  EXPECT_EQ(PhrasesIn(TeamDb()), TeamRows());
  EXPECT_EQ(PhrasesIn(state_.PhraseDbPath), (std::vector<std::string>{"own one", "own two"}));

  const std::filesystem::path team = dir_ / L"团队";
  // Renaming the team folder away makes the share unreachable, so the refreshed list falls back to
  // the offline copy.
  std::filesystem::rename(team, dir_ / "away");
  list_.RefreshPhraseList();
  AwaitTeamRead();
  ASSERT_EQ(list_.TeamState(), ListWindow::TeamView::kCopy);
  {
    MessageBoxes boxes;
    list_.SetCurrentRow(TeamRow(1));
    list_.RunRowCommand(ListWindow::kMenuDown);
    AwaitTeamChange();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    const std::string start = "【向下】|团队语句只读：团队文件夹无法连接，显示的是离线副本。";
    EXPECT_EQ(boxes.Seen()[0].substr(0, start.size()), start) << boxes.Seen()[0];
  }
  list_.SetCurrentRow(TeamRow(2));
  // 修改 on team phrase 2 of the copy ("team one") opens the settings window on the copy, read-only,
  // with item 1 selected.
  list_.RunRowCommand(ListWindow::kMenuModify);
  ASSERT_TRUE(settings_.IsCreated());
  EXPECT_EQ(Text(settings_.hwnd()), "设置 - 团队语句（只读：团队文件夹无法连接，显示的是离线副本）");
  EXPECT_EQ(Items(), 2);
  EXPECT_EQ(SelectedItem(), 1);
  EXPECT_EQ(Editor(), "team one");
  {
    MessageBoxes boxes;
    Click(SettingsWindow::kModifyButton);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].rfind("【修改】|修改失败：团队语句只读：团队文件夹无法连接，显示的是离线副本。", 0), 0u)
        << boxes.Seen()[0];
  }
  EXPECT_FALSE(std::filesystem::exists(team));  // nothing made where the share was
  // The folder is put back, and its data still holds the two phrases from before the share went
  // away.
  std::filesystem::rename(dir_ / "away", team);
  EXPECT_EQ(PhrasesIn(TeamDb()), (std::vector<std::string>{"team two", "team one"}));
}

}  // namespace
}  // namespace mv
