// The team's phrases in the phrase list: under a separator after the own ones, read off the
// window thread, so a share that does not answer holds neither the list nor the own phrases.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "delivery/delivery.h"
#include "platform/wide.h"
#include "runtime/form/form.h"
#include "runtime/form/handles.h"
#include "store/phrase_db.h"
#include "tests/store/slow_fs.h"
#include "tests/win/team_doubles.h"
#include "tests/win/team_fixture.h"
#include "ui/hover_hook.h"
#include "ui/list_window.h"
#include "ui/team_edit.h"
#include "ui/team_job.h"

namespace mv {
namespace {

using test::Chat;
using test::HeldShare;
using test::MessageBoxes;
using test::PhrasesIn;

class TestBar : public Form {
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

class ListTeamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitFormRuntime());
    InitHoverHookTable();
  }

  void SetUp() override {
    // An earlier test's copy may still be written: none of it reaches this test's file system.
    ASSERT_TRUE(AwaitOffWindowThreads(20000));
    dir_ = std::filesystem::temp_directory_path() /
           ("mv_team_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "team");
    state_.PhraseDbPath = NativePathToGbk(dir_ / "Mv.edb");
    team_ = NativePathToGbk(dir_ / "team");
    state_.FontSize = 12;
    state_.ListWidthStep = 1;
    state_.KeepOpen = 1;
    ctx_.state = &state_;
    ctx_.bar = &bar_;
    ctx_.list = &list_;
  }

  void TearDown() override {
    if (list_.IsCreated()) list_.Destroy();
    if (bar_.IsCreated()) bar_.Destroy();
    ProcessPendingEvents();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static void MakeDb(const std::string& path, const std::vector<std::string>& phrases_utf8) {
    ASSERT_TRUE(CreatePhraseDb(path));
    ASSERT_TRUE(OpenPhraseDb(path, false));
    for (const std::string& p : phrases_utf8) AppendPhrase(G(p));
    ClosePhraseDb();
  }

  void Open() {
    ASSERT_TRUE(bar_.Load(nullptr, false));
    ASSERT_TRUE(list_.Load(nullptr, false));
    ProcessPendingEvents();
  }

  // Until the team read came back (or ten seconds).
  void AwaitTeamRead() {
    for (int i = 0; i < 1000 && list_.TeamReadRunning(); ++i) PumpWait(10);
    ASSERT_FALSE(list_.TeamReadRunning());
  }

  // Until a row command's change of the team library came back (or ten seconds).
  void AwaitTeamChange() {
    for (int i = 0; i < 1000 && list_.TeamChangeRunning(); ++i) PumpWait(10);
    ASSERT_FALSE(list_.TeamChangeRunning());
  }

  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    int n = static_cast<int>(SendMessageW(list_.List(), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t buf[512] = {};
      LVITEMW item{};
      item.pszText = buf;
      item.cchTextMax = 512;
      SendMessageW(list_.List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                   reinterpret_cast<LPARAM>(&item));
      rows.push_back(GbkToUtf8(Gbk(buf)));
    }
    return rows;
  }

  // What a click on the row pastes into the chat.
  std::string Click(int row) {
    Chat chat;
    list_.SetCurrentRow(row);
    list_.SendCurrentPhrase();
    return GbkToUtf8(chat.Pasted());
  }

  std::filesystem::path dir_;
  std::string team_;
  ProgramState state_;
  UiContext ctx_;
  TestBar bar_;
  ListWindow list_{&ctx_};
};

TEST_F(ListTeamTest, NoTeamFolderIsTheListAsItWas) {
  MakeDb(state_.PhraseDbPath, {"你好", "再见"});
  MakeDb(team_ + "\\Mv.edb", {"never shown"});
  Open();
  list_.SetVisible(true);
  ProcessPendingEvents();
  EXPECT_FALSE(list_.TeamReadRunning());
  EXPECT_EQ(list_.TeamState(), ListWindow::TeamView::kNone);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】你好", "【2】再见"}));
  EXPECT_EQ(list_.TeamPhraseOfRow(1), -1);
}

TEST_F(ListTeamTest, AHeldShareHoldsNeitherTheListNorTheOwnPhrases) {
  MakeDb(state_.PhraseDbPath, {"own one", "own two"});
  MakeDb(team_ + "\\Mv.edb", {"team one", "team two"});
  state_.TeamLibraryPath = team_;
  {
    HeldShare share(team_);
    Open();
    for (int i = 0; i < 500 && !share.Reached(); ++i) Sleep(10);
    ASSERT_TRUE(share.Reached());
    ASSERT_TRUE(list_.TeamReadRunning());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own one", "【2】own two",
                                                "团队语句（正在读取…）"}));
    EXPECT_EQ(Click(1), "own two");
    share.Release();
    AwaitTeamRead();
    // The copy, written after the rows came, uses the share too: the share waits for it.
  }
  EXPECT_EQ(list_.TeamState(), ListWindow::TeamView::kRead);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own one", "【2】own two", "团队语句",
                                              "【1】team one", "【2】team two"}));
  // The window grew for them: every row shows without a scroll bar.
  EXPECT_EQ(GetWindowLongW(list_.List(), GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
  EXPECT_EQ(list_.PhraseOfRow(4), -1);
  EXPECT_EQ(list_.TeamPhraseOfRow(4), 2);
  EXPECT_EQ(Click(4), "team two");

  // The separator is never the current row, so it sends nothing.
  list_.SetCurrentRow(2);
  EXPECT_EQ(list_.CurrentRow(), -1);

  // A search finds team phrases too, under the separator.
  list_.StartSearch(L't', PasteTarget{});
  SetWindowTextW(list_.SearchBox(), L"two");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【2】own two", "团队语句", "【2】team two"}));
  SetWindowTextW(list_.SearchBox(), L"team o");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"团队语句", "【1】team one"}));
  list_.EndSearch(false);
}

TEST_F(ListTeamTest, AFolderThatCannotBeReadIsSaidSoAndTheOwnRowsStay) {
  MakeDb(state_.PhraseDbPath, {"own"});
  state_.TeamLibraryPath = NativePathToGbk(dir_ / "no such share");
  Open();
  AwaitTeamRead();
  EXPECT_EQ(list_.TeamState(), ListWindow::TeamView::kUnreachable);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own", "团队语句（无法连接）"}));

  // Cleared: the list is as without a team folder at once.
  state_.TeamLibraryPath.clear();
  list_.RefreshPhraseList();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own"}));
  EXPECT_FALSE(list_.TeamReadRunning());
}

// A folder that holds no team library yet (a lead setting one up) says so, not 无法连接, and
// reading it makes nothing there.
TEST_F(ListTeamTest, AFolderWithoutALibraryIsShownEmpty) {
  MakeDb(state_.PhraseDbPath, {"own"});
  state_.TeamLibraryPath = team_;
  Open();
  AwaitTeamRead();
  EXPECT_EQ(list_.TeamState(), ListWindow::TeamView::kEmpty);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own", "团队语句（空）"}));
  EXPECT_TRUE(list_.Team().failure.empty());
  EXPECT_TRUE(list_.Team().writable);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "team"));

  // The lead's first phrase arrives at the next showing.
  MakeDb(team_ + "\\Mv.edb", {"team one"});
  list_.RefreshTeamPhrases();
  AwaitTeamRead();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own", "团队语句", "【1】team one"}));
}

// The team rows are shown while the local copy is still being written: the copy's barriers
// wait for the local disk, seconds when it is busy.
TEST_F(ListTeamTest, TheRowsComeBeforeTheCopyIsWritten) {
  MakeDb(state_.PhraseDbPath, {"own"});
  MakeDb(team_ + "\\Mv.edb", {"team one"});
  state_.TeamLibraryPath = team_;
  const std::string copy_folder = TeamCopyFolder();
  ASSERT_FALSE(copy_folder.empty());
  {
    HeldShare held_copy(copy_folder);
    Open();
    // Not AwaitTeamRead: a second read the opening asked for waits its turn behind the copy.
    const std::vector<std::string> shown = {"【1】own", "团队语句", "【1】team one"};
    for (int i = 0; i < 1000 && Rows() != shown; ++i) PumpWait(10);
    EXPECT_EQ(Rows(), shown);
    for (int i = 0; i < 500 && !held_copy.Reached(); ++i) Sleep(10);
    EXPECT_TRUE(held_copy.Reached());
    held_copy.Release();
    AwaitTeamRead();
  }
  // The next read finds the copy whole.
  std::filesystem::rename(dir_ / "team", dir_ / "gone");
  list_.RefreshTeamPhrases();
  AwaitTeamRead();
  EXPECT_EQ(list_.TeamState(), ListWindow::TeamView::kCopy);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own", "团队语句（离线副本）", "【1】team one"}));
  std::filesystem::rename(dir_ / "gone", dir_ / "team");
}

// The share gone after a good read: the copy's rows, marked as such, and they still send.
TEST_F(ListTeamTest, AVanishedShareShowsTheCopyMarkedAndTheRowCommandsReachTheTeam) {
  MakeDb(state_.PhraseDbPath, {"own"});
  MakeDb(team_ + "\\Mv.edb", {"first", "second", "third"});
  state_.TeamLibraryPath = team_;
  Open();
  AwaitTeamRead();
  ASSERT_EQ(list_.TeamState(), ListWindow::TeamView::kRead);

  // 删除 on a team row changes the team's files, and the rows follow them.
  list_.SetCurrentRow(3);  // team phrase 2
  {
    MessageBoxes yes(IDYES);  // asked first: it goes for the whole team
    list_.RunRowCommand(ListWindow::kMenuDelete);
    AwaitTeamChange();
  }
  AwaitTeamRead();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】own", "团队语句", "【1】first", "【2】third"}));
  // The window shrank with them: a list view told its smaller count only after it shrank
  // keeps both scroll bars, the last row hidden under one of them.
  EXPECT_EQ(GetWindowLongW(list_.List(), GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);

  std::filesystem::rename(dir_ / "team", dir_ / "gone");
  list_.RefreshTeamPhrases();
  AwaitTeamRead();
  EXPECT_EQ(list_.TeamState(), ListWindow::TeamView::kCopy);
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"【1】own", "团队语句（离线副本）", "【1】first", "【2】third"}));
  EXPECT_EQ(Click(3), "third");
  std::filesystem::rename(dir_ / "gone", dir_ / "team");
}

// The list's 向上/向下/删除 on team rows while the share does not answer: the list and the own
// phrases go on, a second change is refused, and the rows follow (or the refusal is told with
// its reason) when the share answers.
TEST_F(ListTeamTest, RowChangesOnAHeldShareLeaveTheListFree) {
  MakeDb(state_.PhraseDbPath, {"own one", "own two"});
  MakeDb(team_ + "\\Mv.edb", {"first", "second", "third"});
  state_.TeamLibraryPath = team_;
  Open();
  AwaitTeamRead();
  const std::string team_db = team_ + "\\Mv.edb";
  struct Case {
    UINT item;
    int n;           // the team phrase acted on (its row: after two own rows and the separator)
    bool deny_write;  // another program holds the team's data file against writing
    std::vector<std::string> team;
    const char* told;  // the start of the message, or "" for none
  } cases[] = {
      {ListWindow::kMenuUp, 2, false, {"second", "first", "third"}, ""},
      {ListWindow::kMenuDown, 2, false, {"second", "third", "first"}, ""},
      {ListWindow::kMenuDelete, 1, false, {"third", "first"}, ""},
      {ListWindow::kMenuDown, 1, true, {"third", "first"},
       "【向下】|团队语句只读：没有写入团队文件夹的权限，或文件正被其他程序占用。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + " on " + std::to_string(c.n));
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.deny_write) {
      held = CreateFileW(Wide(team_db).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    MessageBoxes boxes(IDYES);
    // A delete is asked first: it goes for the whole team.
    const size_t asked = c.item == ListWindow::kMenuDelete ? 1 : 0;
    {
      HeldShare share(team_);
      list_.SetCurrentRow(2 + c.n);
      list_.RunRowCommand(c.item);
      ASSERT_TRUE(share.AwaitHolding());
      EXPECT_TRUE(list_.TeamChangeRunning());
      EXPECT_EQ(Click(0), "own one");  // an own phrase is delivered meanwhile
      EXPECT_GT(share.Holding(), 0);
      list_.SetCurrentRow(2 + c.n);
      list_.RunRowCommand(c.item);
      ASSERT_EQ(boxes.Seen().size(), 1u + asked);
      EXPECT_NE(boxes.Seen()[asked].find("上一处团队语句的改动还没有完成"), std::string::npos)
          << boxes.Seen()[asked];
      share.Release();
      AwaitTeamChange();
      AwaitTeamRead();
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(PhrasesIn(team_db), c.team);
    std::vector<std::string> rows;
    for (const std::string& p : list_.Team().phrases) rows.push_back(GbkToUtf8(p));
    EXPECT_EQ(rows, c.team);
    if (*c.told) {
      ASSERT_EQ(boxes.Seen().size(), 2u + asked);
      EXPECT_EQ(boxes.Seen()[1 + asked].rfind(c.told, 0), 0u) << boxes.Seen()[1 + asked];
    } else {
      EXPECT_EQ(boxes.Seen().size(), 1u + asked);
    }
  }
}

// F4 with a 10,000-phrase team library on a share that answers each file call in 5 ms (a LAN
// share): the milliseconds until the list shows (its own rows and the team rows last read)
// and until the team rows are current, unchanged since the last read, with one phrase
// changed, and with the share gone (the copy). Run by benchmarks/run.sh.
TEST_F(ListTeamTest, DISABLED_BenchmarkF4WithATenThousandPhraseTeamLibrary) {
  MakeDb(state_.PhraseDbPath, {"own"});
  std::vector<std::string> texts;
  for (int i = 1; i <= 10000; ++i) texts.push_back(G("团队常用语 ") + std::to_string(i));
  ASSERT_TRUE(CreatePhraseDb(team_ + "\\Mv.edb"));
  ASSERT_TRUE(OpenPhraseDb(team_ + "\\Mv.edb", false));
  ASSERT_TRUE(AppendPhrases(texts));
  ClosePhraseDb();
  state_.TeamLibraryPath = team_;
  test::SlowFileSystem share(5, team_);
  Open();
  for (int i = 0; i < 6000 && list_.TeamReadRunning(); ++i) PumpWait(10);
  ASSERT_TRUE(AwaitOffWindowThreads(20000));
  ASSERT_EQ(SendMessageW(list_.List(), LVM_GETITEMCOUNT, 0, 0), 10002);

  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  auto now_ms = [&] {
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
  };
  struct Case {
    const char* name;
    std::function<void()> before;
  };
  int serial = 0;
  const Case cases[] = {
      {"unchanged", [] {}},
      {"one phrase changed",
       [&] {
         share.SetDelay(0);
         ASSERT_TRUE(OpenPhraseDb(team_ + "\\Mv.edb", false));
         ASSERT_TRUE(ReplacePhrase(5000, G("改过的 ") + std::to_string(++serial)));
         ClosePhraseDb();
         share.SetDelay(5);
       }},
      {"share gone (the copy)",
       [&] { std::filesystem::rename(dir_ / "team", dir_ / "gone"); }},
  };
  for (const Case& c : cases) {
    for (int run = 0; run < 3; ++run) {
      list_.SetVisible(false);
      ProcessPendingEvents();
      if (run == 0 || std::string(c.name) != "share gone (the copy)") c.before();
      share.Reset();
      const double start = now_ms();
      list_.SetVisible(true);
      UpdateWindow(list_.List());
      const double shown = now_ms() - start;
      for (int i = 0; i < 6000 && list_.TeamReadRunning(); ++i) PumpWait(1);
      UpdateWindow(list_.List());
      const double current = now_ms() - start;
      // The copy is written after the rows came; the next F4's read waits for it.
      ASSERT_TRUE(AwaitOffWindowThreads(20000));
      const double copied = now_ms() - start;
      std::printf("F4, 10000 team phrases at 5 ms a call, %s: shown %.1f ms, team rows current "
                  "%.1f ms, copy kept %.1f ms, %d share calls\n",
                  c.name, shown, current, copied, share.calls());
    }
  }
  std::filesystem::rename(dir_ / "gone", dir_ / "team");

  // A slower share, 50 and 500 ms a call, with one phrase changed: the list shows at once and an
  // own phrase is sent while the team read is still on the share.
  for (int delay : {50, 500}) {
    list_.SetVisible(false);
    ProcessPendingEvents();
    share.SetDelay(0);
    ASSERT_TRUE(OpenPhraseDb(team_ + "\\Mv.edb", false));
    ASSERT_TRUE(ReplacePhrase(5000, G("改过的 ") + std::to_string(++serial)));
    ClosePhraseDb();
    share.SetDelay(delay);
    share.Reset();
    const double start = now_ms();
    list_.SetVisible(true);
    UpdateWindow(list_.List());
    const double shown = now_ms() - start;
    const bool reading = list_.TeamReadRunning();
    const double click = now_ms();
    const std::string pasted = Click(0);
    const double sent = now_ms() - click;
    EXPECT_EQ(pasted, "own");
    for (int i = 0; i < 60000 && list_.TeamReadRunning(); ++i) PumpWait(1);
    UpdateWindow(list_.List());
    const double current = now_ms() - start;
    ASSERT_TRUE(AwaitOffWindowThreads(20000));
    std::printf("F4, 10000 team phrases at %d ms a call, one phrase changed: shown %.1f ms, an "
                "own phrase sent %.1f ms after its click (team read %s), team rows current "
                "%.1f ms, %d share calls\n",
                delay, shown, sent, reading ? "still on the share" : "already back", current,
                share.calls());
  }
}

}  // namespace
}  // namespace mv
