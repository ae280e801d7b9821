// The phrase list popup on a real list view: rows from the store, layout against a bar, rows
// drawn at the table's heights on the striped tile, and the row commands.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/file_io.h"
#include "core/geometry.h"
#include "core/list_tile.h"
#include "platform/wide.h"
#include "runtime/form/form.h"
#include "store/phrase_db.h"
#include "tests/win/message_boxes.h"
#include "ui/hover_hook.h"
#include "ui/list_paint.h"
#include "ui/list_window.h"

namespace mv {
namespace {

class TestBar : public Form {
 public:
  int top = 100;

 protected:
  Params CreationParams() override {
    Params p;
    p.style = WS_POPUP;
    p.ex_style = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    p.left = 300;
    p.top = top;
    p.width = 180;
    p.height = 40;
    p.visible = false;
    return p;
  }
};

class ListWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitFormRuntime());
    InitHoverHookTable();
  }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mv_list_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    state_.PhraseDbPath = NativePathToGbk(dir_ / "Mv.edb");
    state_.FontSize = 12;
    state_.ListWidthStep = 1;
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

  void MakeDb(const std::vector<std::string>& phrases_utf8) {
    ASSERT_TRUE(CreatePhraseDb(state_.PhraseDbPath));
    ASSERT_TRUE(OpenPhraseDb(state_.PhraseDbPath, false));
    for (const std::string& p : phrases_utf8) AppendPhrase(G(p));
    ClosePhraseDb();
  }

  void Open(int bar_top = 100) {
    bar_.top = bar_top;
    ASSERT_TRUE(bar_.Load(nullptr, false));
    ASSERT_TRUE(list_.Load(nullptr, false));
    ProcessPendingEvents();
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

  RECT RowRect(int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(list_.List(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&r));
    return r;
  }

  RECT ListRect() {
    RECT r{};
    GetWindowRect(list_.List(), &r);
    return r;
  }

  std::filesystem::path dir_;
  ProgramState state_;
  UiContext ctx_;
  TestBar bar_;
  ListWindow list_{&ctx_};
};

// An empty phrase still gets its own numbered row, and right after loading no row is current.
TEST_F(ListWindowTest, RowsAreNumberedPhrasesFromTheStore) {
  MakeDb({"你好", "second line", ""});
  Open();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】你好", "【2】second line", "【3】"}));
  EXPECT_EQ(state_.PhraseCount, 3);
  EXPECT_EQ(list_.CurrentRow(), -1);
}

// A search narrows the rows to the phrases that hold the typed text, each keeping its own
// number, in a window one row taller for the search box; leaving it shows every row again.
TEST_F(ListWindowTest, SearchShowsOnlyMatchingPhrasesUnderTheirOwnNumbers) {
  MakeDb({"您好", "second line", "Zebra 斑马", "谢谢 zz"});
  Open();
  const int height = list_.Height();
  list_.StartSearch(L'z', PasteTarget{});
  ProcessPendingEvents();
  EXPECT_TRUE(list_.Searching());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【3】Zebra 斑马", "【4】谢谢 zz"}));
  EXPECT_EQ(list_.Height(), height + list_.RowHeight());
  // "nh" and "xx" match phrases 1 and 4 though neither phrase holds those letters, so matching
  // goes beyond a plain text search; empty text shows every phrase and "none" shows nothing.
  const struct {
    const char* typed;
    std::vector<int> phrases;
  } cases[] = {{"ZEB", {3}}, {"nh", {1}}, {"斑马", {3}}, {"xx", {4}}, {"", {1, 2, 3, 4}},
               {"none", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Setting the box's text updates the rows at once: no messages are pumped before they are
    // read.
    SetWindowTextW(list_.SearchBox(), Wide(G(c.typed)).c_str());
    std::vector<int> shown;
    // PhraseOfRow gives 0 or less past the last shown row, which ends the loop.
    for (int row = 0; list_.PhraseOfRow(row) > 0; ++row) shown.push_back(list_.PhraseOfRow(row));
    EXPECT_EQ(shown, c.phrases);
  }
  // Leaving hides the box and brings back all four rows and the height measured before the search.
  list_.EndSearch(false);
  EXPECT_FALSE(list_.Searching());
  EXPECT_FALSE(IsWindowVisible(list_.SearchBox()));
  EXPECT_EQ(Rows().size(), 4u);
  EXPECT_EQ(list_.Height(), height);
}

// The row commands act on the phrase a row shows, not on the phrase of that position.
TEST_F(ListWindowTest, RowCommandsDuringASearchActOnTheShownPhrase) {
  MakeDb({"one", "two", "three"});
  Open();
  list_.StartSearch(L't', PasteTarget{});
  SetWindowTextW(list_.SearchBox(), L"three");
  ASSERT_EQ(list_.PhraseOfRow(0), 3);
  // Row 0 shows phrase 3 here, so deleting it must remove "three" and not "one".
  list_.SetCurrentRow(0);
  list_.RunRowCommand(ListWindow::kMenuDelete);
  // The search stays open and, with "three" gone, matches nothing.
  EXPECT_TRUE(list_.Searching());
  EXPECT_TRUE(Rows().empty());
  ASSERT_TRUE(OpenPhraseDb(state_.PhraseDbPath, true));
  std::vector<std::string> left;
  ReadAllPhrases(&left);
  ClosePhraseDb();
  EXPECT_EQ(left, (std::vector<std::string>{"one", "two"}));
}

// Without MakeDb there is no store file: no rows load and PhraseCount keeps the value it had.
TEST_F(ListWindowTest, MissingDatabaseLeavesTheListEmptyAndTheCountAsItWas) {
  state_.PhraseCount = 7;
  Open();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(state_.PhraseCount, 7);
}

TEST_F(ListWindowTest, EmptyDatabaseGivesABareFrame) {
  MakeDb({});
  Open();
  EXPECT_EQ(state_.PhraseCount, 0);
  // 4 is the frame with no rows; every other height in these tests is rows times row height plus
  // 4.
  EXPECT_EQ(list_.Height(), 4);
  EXPECT_EQ(list_.Width(), 400);
}

TEST_F(ListWindowTest, RowsAreDrawnExactlyTheTableHeight) {
  MakeDb({"a", "b", "c"});
  Open();
  // Each of these sizes has an entry in ListRowHeight's table; the window stays open and is laid
  // out again for each size.
  for (int font : {6, 8, 10, 12, 14, 16, 18, 20}) {
    SCOPED_TRACE("FontSize " + std::to_string(font));
    state_.FontSize = font;
    list_.LayoutPhraseList();
    // Dereferenced without a check, since every size in the loop has a table entry.
    int h = *ListRowHeight(font);
    EXPECT_EQ(list_.RowHeight(), h);
    RECT r0 = RowRect(0);
    RECT r2 = RowRect(2);
    EXPECT_EQ(r0.top, 0);
    EXPECT_EQ(r0.bottom - r0.top, h);
    EXPECT_EQ(r2.top, 2 * h);
    // The window is 3h + 4 tall, while the list view inside it is exactly 3h, as the next check
    // reads.
    EXPECT_EQ(list_.Height(), 3 * h + 4);
    RECT lr = ListRect();
    EXPECT_EQ(lr.bottom - lr.top, 3 * h);
  }
}

// 9 has no table entry, so layout and background keep the row height from font 12: 2 rows of 20
// plus 4 gives 44.
TEST_F(ListWindowTest, FontSizeOutsideTheTableKeepsHeightAndTile) {
  MakeDb({"a", "b"});
  Open();
  state_.FontSize = 9;
  list_.LayoutPhraseList();
  list_.ApplyListBackground();
  EXPECT_EQ(list_.RowHeight(), 20);
  EXPECT_EQ(list_.Height(), 44);
}

// Ten rows at font 12 make a window 10 × 20 + 4 = 204 high. Under a bar at 100 it starts at 100 +
// 40 = 140; with the bar at 900 it goes above, its bottom at the bar's top, so its top is 900 −
// 204 = 696.
TEST_F(ListWindowTest, PlacedAgainstTheBar) {
  std::vector<std::string> ten(10, "x");
  MakeDb(ten);
  struct Case {
    int bar_top;
    int want_top;
  } cases[] = {{100, 140}, {900, 900 - 204}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE("bar top " + std::to_string(c.bar_top));
    // The windows are loaded once; the later case moves the bar and lays the list out again.
    if (first) {
      Open(c.bar_top);
      first = false;
    } else {
      bar_.Move(300, c.bar_top);
      list_.LayoutPhraseList();
    }
    EXPECT_EQ(list_.Left(), 300);
    EXPECT_EQ(list_.Top(), c.want_top);
    EXPECT_EQ(list_.Height(), 204);
  }
}

// Sixty rows at font 14 do not fit, so the window starts below the bar at 300 + 40 = 340 and takes
// the height given, with the list view 4 less (710 − 4 = 706).
TEST_F(ListWindowTest, TooManyRowsScrollBelowTheBar) {
  std::vector<std::string> sixty(60, "row");
  MakeDb(sixty);
  state_.FontSize = 14;
  Open(300);
  EXPECT_EQ(list_.Top(), 340);
  EXPECT_EQ(list_.Height(), 1080 - 300 - 40 - 30);
  RECT lr = ListRect();
  EXPECT_EQ(lr.bottom - lr.top, 706);
  EXPECT_EQ(SendMessageW(list_.List(), LVM_GETCOLUMNWIDTH, 0, 0), 396 - 17);
}

// The colour of each pixel line of the list's client area at column x, as painted.
std::vector<COLORREF> ClientColumn(HWND list, int x, int lines) {
  std::vector<COLORREF> colours;
  // The DC is the list view's own, so y counts from the top of its client area.
  HDC dc = GetDC(list);
  for (int y = 0; y < lines; ++y) colours.push_back(GetPixel(dc, x, y));
  ReleaseDC(list, dc);
  return colours;
}

TEST_F(ListWindowTest, StripesLineUpWithTheRows) {
  MakeDb({"a", "b", "c", "d"});
  for (int font : {8, 12, 20}) {
    SCOPED_TRACE("FontSize " + std::to_string(font));
    state_.FontSize = font;
    // The first font opens the windows; later fonts lay out and apply the background again on the
    // same windows.
    if (!list_.IsCreated()) {
      Open();
    } else {
      list_.LayoutPhraseList();
      list_.ApplyListBackground();
    }
    // Invalidating with erase and updating at once makes the background painted before any pixel
    // is read.
    RedrawWindow(list_.List(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    int h = *ListRowHeight(font);
    std::vector<Rgb> want = ListTileLineColours(h);
    // Far right, past the text, over all four rows.
    RECT lr = ListRect();
    // Three pixels in from the list's right edge, where no row text reaches.
    std::vector<COLORREF> got = ClientColumn(list_.List(), lr.right - lr.left - 3, 4 * h);
    for (int y = 0; y < 4 * h; ++y) {
      const Rgb& c = want[static_cast<size_t>(y % (2 * h))];
      ASSERT_EQ(got[static_cast<size_t>(y)], RGB(c.r, c.g, c.b)) << "line " << y;
    }
    // The tile file the list view is pointed at holds the same tile.
    std::string temp = EnvironmentVariable("temp");
    // The list view's background is loaded from this file under %temp%, so its bytes must be the
    // PNG the tile code makes for that font.
    EXPECT_EQ(ReadWholeFile(temp + "\\tarnel.tn"), ListTilePng(font));
  }
}

TEST_F(ListWindowTest, StripesScrollWithTheRows) {
  std::vector<std::string> sixty(60, "row");
  MakeDb(sixty);
  state_.FontSize = 14;
  Open(300);
  const int h = *ListRowHeight(14);
  std::vector<Rgb> want = ListTileLineColours(h);
  for (int top : {1, 2, 5}) {
    SCOPED_TRACE("first row shown " + std::to_string(top));
    int now = static_cast<int>(SendMessageW(list_.List(), LVM_GETTOPINDEX, 0, 0));
    // LVM_SCROLL takes its vertical amount in pixels here, so the row count is multiplied by h;
    // the top index check confirms where it landed.
    SendMessageW(list_.List(), LVM_SCROLL, 0, (top - now) * h);
    ASSERT_EQ(SendMessageW(list_.List(), LVM_GETTOPINDEX, 0, 0), top);
    RedrawWindow(list_.List(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    std::vector<COLORREF> got = ClientColumn(list_.List(), 300, 4 * h);
    for (int y = 0; y < 4 * h; ++y) {
      const Rgb& c = want[static_cast<size_t>((y + top * h) % (2 * h))];
      ASSERT_EQ(got[static_cast<size_t>(y)], RGB(c.r, c.g, c.b)) << "line " << y;
    }
  }
}

// Steps run in order on the same list, each starting from the state the one before left. Up on the
// first row and down on the last change nothing and keep the selection, a move carries the
// selection with the phrase, and delete with no row does nothing.
TEST_F(ListWindowTest, RowCommandsChangeStoreAndRows) {
  MakeDb({"one", "two", "three", "four", "five"});
  Open();
  struct Step {
    int row;
    UINT command;
    std::vector<std::string> want;
    int selected;  // the moved phrase's row; none after a delete
  } steps[] = {
      {0, ListWindow::kMenuUp, {"【1】one", "【2】two", "【3】three", "【4】four", "【5】five"}, 0},
      {0, ListWindow::kMenuDown, {"【1】two", "【2】one", "【3】three", "【4】four", "【5】five"}, 1},
      {4, ListWindow::kMenuDown, {"【1】two", "【2】one", "【3】three", "【4】four", "【5】five"}, 4},
      {2, ListWindow::kMenuUp, {"【1】two", "【2】three", "【3】one", "【4】four", "【5】five"}, 1},
      {-1, ListWindow::kMenuDelete, {"【1】two", "【2】three", "【3】one", "【4】four", "【5】five"},
       -1},
      {2, ListWindow::kMenuDelete, {"【1】two", "【2】three", "【3】four", "【4】five"}, -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("row " + std::to_string(s.row) + " command " + std::to_string(s.command));
    list_.SetCurrentRow(s.row);
    list_.RunRowCommand(s.command);
    EXPECT_EQ(Rows(), s.want);
    EXPECT_EQ(list_.CurrentRow(), s.selected);
    ASSERT_TRUE(OpenPhraseDb(state_.PhraseDbPath, true));
    EXPECT_EQ(PhraseTotal(), static_cast<int>(s.want.size()));
    // The text after "】" in the first row must be the store's phrase 1; 】 takes 3 bytes in UTF-8,
    // hence the + 3.
    EXPECT_EQ(GbkToUtf8(ReadPhrase(1)), s.want[0].substr(s.want[0].find("】") + 3));
    ClosePhraseDb();
  }
  // Five phrases less the one deleted.
  EXPECT_EQ(state_.PhraseCount, 4);
  EXPECT_EQ(list_.Height(), 4 * 20 + 4);  // the window shrank by one row
  // Four rows fit, so neither scroll bar style is set.
  EXPECT_EQ(GetWindowLongW(list_.List(), GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);

  // Phrases added in the settings window: the list grows for them, still without scroll bars.
  ASSERT_TRUE(OpenPhraseDb(state_.PhraseDbPath, false));
  AppendPhrase(G("six"));
  AppendPhrase(G("seven"));
  ClosePhraseDb();
  // Refresh reloads the rows from the store and layout sizes the window to them: 6 × 20 + 4 = 124.
  list_.RefreshPhraseList();
  list_.LayoutPhraseList();
  EXPECT_EQ(list_.Height(), 6 * 20 + 4);
  EXPECT_EQ(GetWindowLongW(list_.List(), GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
}

// A phrase of several lines shows in its row as one line, each break as a visible mark.
TEST(ListRowText, LineBreaksAndTabsBecomeMarksOnOneLine) {
  const struct {
    const wchar_t* text;
    const wchar_t* shown;
  } cases[] = {
      {L"plain", L"plain"},
      {L"one\r\ntwo", L"one\u21B5two"},
      {L"one\ntwo\rthree", L"one\u21B5two\u21B5three"},
      {L"a\r\n\r\nb", L"a\u21B5\u21B5b"},
      {L"name:\tvalue", L"name: value"},
      {L"bell\x07" L"end\r\n", L"bell end\u21B5"},
      {L"\x4F60\x597D\n", L"\x4F60\x597D\u21B5"},
  };
  for (const auto& c : cases) {
    // Each CR, LF or CRLF pair becomes one ↵, and a tab or a control character such as the bell
    // becomes a space; a failure prints the input as UTF-8.
    EXPECT_EQ(list_paint::OneLine(c.text), c.shown) << GbkToUtf8(Gbk(c.text));
  }
}

// A phrase moved far down a list that scrolls stays selected and in view, not back at row 1.
TEST_F(ListWindowTest, AMovedPhraseStaysSelectedAndInView) {
  // At first row i shows "row i+1". Up on row 55 moves "row 56" into row 54, and down on row 50
  // moves "row 51" into row 51, which the last two checks read.
  std::vector<std::string> sixty;
  for (int i = 1; i <= 60; ++i) sixty.push_back("row " + std::to_string(i));
  MakeDb(sixty);
  state_.FontSize = 14;
  Open(300);
  for (const auto& [command, row, moved_to] :
       {std::tuple{ListWindow::kMenuUp, 55, 54}, std::tuple{ListWindow::kMenuDown, 50, 51}}) {
    SCOPED_TRACE(row);
    // The row is scrolled into view first, as it would be when a user picks it.
    SendMessageW(list_.List(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    list_.SetCurrentRow(row);
    list_.RunRowCommand(command);
    EXPECT_EQ(list_.CurrentRow(), moved_to);
    const auto top = static_cast<int>(SendMessageW(list_.List(), LVM_GETTOPINDEX, 0, 0));
    const auto rows = static_cast<int>(SendMessageW(list_.List(), LVM_GETCOUNTPERPAGE, 0, 0));
    // A top index above 0 shows that the list did not jump back to its first row.
    EXPECT_GT(top, 0);
    EXPECT_GE(moved_to, top);
    EXPECT_LT(moved_to, top + rows);
  }
  EXPECT_EQ(Rows()[54], "【55】row 56");
  EXPECT_EQ(Rows()[51], "【52】row 51");
}

// Another program holds the database so that it cannot be written: 向下 and 删除 are told
// as refused, and neither the files nor the rows change.
TEST_F(ListWindowTest, RowCommandsTheStoreRefusesAreToldAndChangeNothing) {
  MakeDb({"one", "two"});
  Open();
  const std::optional<std::string> before = ReadWholeFile(state_.PhraseDbPath);
  // Opened for reading with only read sharing, so the store can still be read while any open for
  // writing fails.
  HANDLE held = CreateFileW(Wide(state_.PhraseDbPath).c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<std::string> seen;
  {
    // Boxes are answered and recorded only inside this scope, so the hook is gone before the
    // checks.
    test::MessageBoxes boxes;
    for (UINT command : {ListWindow::kMenuDown, ListWindow::kMenuDelete}) {
      list_.SetCurrentRow(0);
      list_.RunRowCommand(command);
    }
    seen = boxes.Seen();
  }
  CloseHandle(held);
  ASSERT_EQ(seen.size(), 2u);
  // rfind at position 0 is a starts-with test: the caption names the command, and "|" parts it
  // from the box text.
  EXPECT_EQ(seen[0].rfind("【向下】|", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1].rfind("【删除】|", 0), 0u) << seen[1];
  for (const std::string& told : seen) {
    EXPECT_NE(told.find("第 1 条语句保持原样。"), std::string::npos) << told;
  }
  EXPECT_EQ(Rows(), (std::vector<std::string>{"【1】one", "【2】two"}));
  // The file's bytes equal those read before the handle was taken.
  EXPECT_EQ(ReadWholeFile(state_.PhraseDbPath), before);
}

TEST_F(ListWindowTest, CurrentRowBelowMinusOneCountsAsNone) {
  MakeDb({"a", "b"});
  Open();
  list_.SetCurrentRow(1);
  EXPECT_EQ(list_.CurrentRow(), 1);
  // Any row below -1 reads back as -1, no row.
  list_.SetCurrentRow(-5);
  EXPECT_EQ(list_.CurrentRow(), -1);
}

TEST_F(ListWindowTest, HoverSelectsTheRowUnderTheMouseAndLeavingClearsIt) {
  MakeDb({"a", "b", "c"});
  Open();
  // Topmost, so the real cursor placed next is over the list and not over another window.
  SetWindowPos(list_.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RECT r1 = RowRect(1);
  POINT at{20, (r1.top + r1.bottom) / 2};
  POINT screen = at;
  ClientToScreen(list_.List(), &screen);
  SetCursorPos(screen.x, screen.y);
  // The real cursor is moved as well as the message sent, so both agree on where the mouse is.
  SendMessageW(list_.List(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
  EXPECT_EQ(list_.CurrentRow(), 1);
  // Off the list: the leave callback clears the current row.
  SetCursorPos(screen.x, screen.y + 400);
  SendMessageW(list_.List(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y + 400));
  EXPECT_EQ(list_.CurrentRow(), -1);
  // After leaving, the list view does not keep the mouse captured.
  EXPECT_NE(GetCapture(), list_.List());
}

std::wstring ClipboardText() {
  std::wstring text;
  // A clipboard that cannot be opened gives a text no test expects, so the check fails instead of
  // passing on old text.
  if (!OpenClipboard(nullptr)) return L"<locked>";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(::GlobalLock(h))) {
      text = p;
      ::GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

TEST_F(ListWindowTest, AClickWhoseClipboardCannotBeSavedLeavesItAlone) {
  MakeDb({"phrase"});
  Open();
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // The user's own text goes on the clipboard first, so the test can see that it survives.
  const wchar_t mine[] = L"the user's own copy";
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof mine);
  memcpy(::GlobalLock(block), mine, sizeof mine);
  ::GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);  // the clipboard owns the block now
  CloseClipboard();

  // Another program holds the clipboard open for the whole click.
  std::atomic<bool> held{false}, release{false};
  // The thread opens the clipboard and keeps it until release; held is set on both paths, so the
  // wait below ends even when the clipboard could not be opened.
  std::thread holder([&] {
    if (OpenClipboard(nullptr)) {
      held = true;
      while (!release) Sleep(5);
      CloseClipboard();
    }
    held = true;
  });
  while (!held) Sleep(1);
  // Sending needs the clipboard, which is held, so the phrase cannot be sent and the user's text
  // must stay.
  list_.SetCurrentRow(0);
  list_.SendCurrentPhrase();
  // Released and joined before reading, so ClipboardText can open the clipboard.
  release = true;
  holder.join();
  EXPECT_EQ(ClipboardText(), mine);
  EXPECT_TRUE(list_.Visible());  // nothing was sent, so KeepOpen 0 did not hide it
}

// A figure, not a test: run with --gtest_also_run_disabled_tests.
TEST_F(ListWindowTest, DISABLED_BenchmarkRefreshOfTenThousandPhrases) {
  // The store is filled directly with ten thousand phrases.
  ASSERT_TRUE(CreatePhraseDb(state_.PhraseDbPath));
  ASSERT_TRUE(OpenPhraseDb(state_.PhraseDbPath, false));
  for (int i = 1; i <= 10000; ++i) AppendPhrase(G("常用语 ") + std::to_string(i));
  ClosePhraseDb();
  Open();
  ASSERT_EQ(state_.PhraseCount, 10000);
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  constexpr int kRuns = 3;
  auto ms = [&] {
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
  };
  // Raw reads of every phrase, timed on their own so the refresh time can be set against the
  // store's share of it.
  QueryPerformanceCounter(&start);
  ASSERT_TRUE(OpenPhraseDb(state_.PhraseDbPath, false));
  for (int i = 1; i <= 10000; ++i) ReadPhrase(i);
  ClosePhraseDb();
  QueryPerformanceCounter(&end);
  std::printf("ReadPhrase 1..10000 alone: %.1f ms\n", ms());
  // Three runs, so a first, colder run stands apart from the later ones.
  for (int run = 0; run < kRuns; ++run) {
    QueryPerformanceCounter(&start);
    list_.RefreshPhraseList();
    QueryPerformanceCounter(&end);
    std::printf("RefreshPhraseList, 10000 phrases: %.1f ms\n", ms());
  }
}

}  // namespace
}  // namespace mv
