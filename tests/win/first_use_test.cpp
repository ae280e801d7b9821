// What a new user meets in the settings window and 更多选项: the about box's version, the team
// library's texts when its share goes away, its offline copy, the options window's state and
// Escape, the question before a team phrase is deleted, and where the restore dialog opens.
#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/wide.h"
#include "runtime/form/form.h"
#include "store/team_library.h"
#include "tests/win/message_boxes.h"
#include "tests/win/team_fixture.h"
#include "ui/options_window.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"
#include "version.h"

namespace mv {
namespace {

using test::MessageBoxes;
using test::OnActivate;
using test::PhrasesIn;
using test::TeamEditTest;
using test::TextOf;

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST_F(TeamEditTest, AboutShowsTheVersion) {
  ASSERT_TRUE(settings_.Load(nullptr, false));
  MessageBoxes boxes;
  Click(SettingsWindow::kAboutButton);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(StartsWith(boxes.Seen()[0], "关于|Morvane 快捷回复  版本 " MV_VERSION_TEXT "\r\n"))
      << boxes.Seen()[0];
}

// The share renamed away after the window read it: every change is refused with the plain
// reason, not the store's code, and nothing is written anywhere.
TEST_F(TeamEditTest, ChangesAfterTheShareWentAwaySayItCannotBeReached) {
  settings_.OpenOnTeamPhrase(2);
  AwaitTeamJob();
  ASSERT_EQ(Text(settings_.hwnd()), "设置 - 团队语句");
  std::filesystem::rename(dir_ / L"团队", dir_ / "away");
  const std::string reason = "团队文件夹无法连接（" + GbkToUtf8(state_.TeamLibraryPath) + "）";
  struct Case {
    int button;
    const char* start;
  } cases[] = {
      {SettingsWindow::kModifyButton, "【修改】|修改失败："},
      {SettingsWindow::kAddButton, "【添加】|添加失败："},
      {SettingsWindow::kDeleteButton, "【删除】|删除失败："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    MessageBoxes boxes(IDYES);
    SetEditor("not to be kept");
    Click(c.button);
    AwaitTeamJob();
    const std::vector<std::string>& seen = boxes.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(StartsWith(seen.back(), c.start + reason)) << seen.back();
    EXPECT_EQ(Editor(), "not to be kept");
  }
  // The list's row commands on rows read while the share was there.
  TeamLibrary shown;
  shown.phrases = {G("team one"), G("team two"), G("team three")};
  const std::string told =
      GbkToUtf8(ChangeTeamRow(state_.TeamLibraryPath, shown, TeamRowChange::kDown, 1));
  EXPECT_TRUE(StartsWith(told, "团队语句只读：团队文件夹无法连接。")) << told;
  EXPECT_FALSE(std::filesystem::exists(dir_ / L"团队"));
  std::filesystem::rename(dir_ / "away", dir_ / L"团队");
  EXPECT_EQ(PhrasesIn(TeamDb()), (std::vector<std::string>{"team one", "team two", "team three"}));
  EXPECT_EQ(state_.PhrasesChanged, 0);
}

// Opened while the share is away, with no list around: the offline copy's phrases, read-only.
TEST_F(TeamEditTest, ShareAwayShowsTheOfflineCopyReadOnly) {
  TeamLibrary read;
  ASSERT_EQ(ReadTeamLibrary(state_.TeamLibraryPath, TeamCopyFolder(), TeamStamp{}, &read),
            TeamRead::kRead);
  ASSERT_TRUE(KeepTeamCopy(TeamCopyFolder(), read));
  std::filesystem::rename(dir_ / L"团队", dir_ / "away");
  settings_.OpenOnTeamPhrase(2);
  AwaitTeamJob();
  ASSERT_TRUE(settings_.IsCreated());
  EXPECT_EQ(Text(settings_.hwnd()),
            "设置 - 团队语句（只读：团队文件夹无法连接，显示的是离线副本）");
  EXPECT_EQ(Items(), 3);
  EXPECT_EQ(SelectedItem(), 1);
  EXPECT_EQ(Editor(), "team two");
  EXPECT_TRUE(GetWindowLongW(Control(SettingsWindow::kEditor), GWL_STYLE) & ES_READONLY);
  EXPECT_FALSE(IsWindowEnabled(Control(SettingsWindow::kModifyButton)));
  SelectNumber(2);
  EXPECT_EQ(Editor(), "team three");
  EXPECT_FALSE(std::filesystem::exists(dir_ / L"团队"));
}

// Deleting a team phrase deletes it for everyone: asked first, and No keeps it.
TEST_F(TeamEditTest, DeletingATeamPhraseAsksFirst) {
  settings_.OpenOnTeamPhrase(2);
  AwaitTeamJob();
  {
    MessageBoxes boxes(IDNO);
    Click(SettingsWindow::kDeleteButton);
    AwaitTeamJob();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_TRUE(StartsWith(boxes.Seen()[0], "【删除】|删除第 2 条团队语句？\r\n\r\n“team two”"))
        << boxes.Seen()[0];
    EXPECT_NE(boxes.Seen()[0].find("团队中每个人的列表里都不再有这一条"), std::string::npos);
  }
  EXPECT_EQ(PhrasesIn(TeamDb()).size(), 3u);
  {
    MessageBoxes boxes(IDYES);
    Click(SettingsWindow::kDeleteButton);
    AwaitTeamJob();
    EXPECT_EQ(boxes.Seen().size(), 2u);  // the question, then 已删除！
  }
  EXPECT_EQ(PhrasesIn(TeamDb()), (std::vector<std::string>{"team one", "team three"}));
  // The user's own phrases are deleted as before, without a question.
  settings_.Destroy();
  ProcessPendingEvents();
  ASSERT_TRUE(settings_.Load(nullptr, false));
  MessageBoxes boxes(IDNO);
  Click(SettingsWindow::kDeleteButton);
  EXPECT_EQ(boxes.Seen(), (std::vector<std::string>{"【删除】|已删除！"}));
  EXPECT_EQ(PhrasesIn(state_.PhraseDbPath), (std::vector<std::string>{"own two"}));
}

class MoreOptionsTest : public TeamEditTest {
 protected:
  void AwaitCheck(OptionsWindow& options) {
    for (int i = 0; i < 1000 && options.TeamCheckRunning(); ++i) PumpWait(10);
    ASSERT_FALSE(options.TeamCheckRunning());
    ProcessPendingEvents();
  }
  static bool Shown(OptionsWindow& options, int tag) {
    return IsWindowVisible(options.Control(tag)) != FALSE;
  }
};

// A folder applied shows its button to the team's phrases at once; every later opening says
// again what the folder gives; Escape closes the window.
TEST_F(MoreOptionsTest, TeamStateShowsAtOnceAndAtEveryOpening) {
  // A form of the run time stays throughout: closing the last one would leave WM_QUIT behind.
  ASSERT_TRUE(settings_.Load(nullptr, false));
  const std::string folder = state_.TeamLibraryPath;
  state_.TeamLibraryPath.clear();
  const std::string connected = "已连接：3 条团队语句，可以编辑。";
  {
    OptionsWindow options(&ctx_);
    options.OfferLibrarySwitch(false, false);
    ASSERT_TRUE(options.Load(nullptr, false));
    EXPECT_FALSE(Shown(options, OptionsWindow::kLibraryButton));
    EXPECT_EQ(TextOf(options.Control(OptionsWindow::kTeamStatus)), "未使用团队语句库。");
    options.ApplyTeamFolder(folder);
    AwaitCheck(options);
    EXPECT_EQ(TextOf(options.Control(OptionsWindow::kTeamStatus)), connected);
    EXPECT_TRUE(Shown(options, OptionsWindow::kLibraryButton));
    EXPECT_EQ(TextOf(options.Control(OptionsWindow::kLibraryButton)), "编辑团队语句…");
    options.Destroy();
    ProcessPendingEvents();
  }
  ASSERT_EQ(state_.TeamLibraryPath, folder);
  // Opened again, modal as from the settings window: the state shows, and Escape closes it.
  OptionsWindow options(&ctx_);
  options.OfferLibrarySwitch(true, false);
  static std::string status;
  static bool button;
  static bool closed_by_timeout;
  status.clear();
  button = false;
  closed_by_timeout = false;
  OnActivate escape([](HWND window) {
    if (TextOf(window) != "更多选项") return;
    // Looked at from the modal loop, once the check of the folder came back.
    SetTimer(window, 1, 20, [](HWND w, UINT, UINT_PTR, DWORD) {
      const std::string now = TextOf(GetDlgItem(w, OptionsWindow::kTeamStatus));
      if (now == "正在连接…") return;
      KillTimer(w, 1);
      status = now;
      button = IsWindowVisible(GetDlgItem(w, OptionsWindow::kLibraryButton)) != FALSE;
      PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
      // Should Escape not close it, the test ends rather than waits forever.
      SetTimer(w, 2, 5000, [](HWND late, UINT, UINT_PTR, DWORD) {
        KillTimer(late, 2);
        closed_by_timeout = true;
        PostMessageW(late, WM_CLOSE, 0, 0);
      });
    });
  });
  // An earlier test that closed the last form of the run time leaves WM_QUIT behind, which
  // would end the modal loop at once.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  ASSERT_TRUE(options.Load(nullptr, true));
  EXPECT_FALSE(options.IsCreated());
  EXPECT_FALSE(closed_by_timeout) << "Escape did not close 更多选项";
  EXPECT_EQ(status, connected);
  EXPECT_TRUE(button);
}

// Backups are written to the desktop: the restore dialog opens there, wherever the program's
// last dialog was.
TEST_F(TeamEditTest, RestoreDialogStartsOnTheDesktop) {
  ASSERT_TRUE(settings_.Load(nullptr, false));
  const std::string desktop = SpecialFolder(3);
  ASSERT_FALSE(desktop.empty());
  std::string folder;
  OnActivate cancel([&folder](HWND window) {
    if (TextOf(window) == "设置") return;
    std::vector<wchar_t> path(MAX_PATH * 4, L'\0');
    if (SendMessageW(window, CDM_GETFOLDERPATH, static_cast<WPARAM>(path.size()),
                     reinterpret_cast<LPARAM>(path.data())) > 0) {
      folder = GbkToUtf8(Gbk(path.data()));
    }
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  });
  // The process's working folder is where a dialog without a folder of its own would start.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  Click(SettingsWindow::kRestoreButton);
  std::filesystem::current_path(before);
  std::string want = GbkToUtf8(desktop);
  if (!want.empty() && want.back() == '\\') want.pop_back();
  EXPECT_EQ(folder, want);
  EXPECT_EQ(state_.PhrasesChanged, 0);  // cancelled: nothing restored
}

}  // namespace
}  // namespace mv
