// The settings window on the team library, as the team tests set it up: an own and a team
// phrase database, and message boxes answered as they open.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "delivery/delivery.h"
#include "platform/wide.h"
#include "runtime/form/form.h"
#include "store/phrase_db.h"
#include "store/team_library.h"
#include "tests/win/message_boxes.h"
#include "ui/context.h"
#include "ui/settings_window.h"

namespace mv::test {

// Opens the database read-only for the length of this call only. If the open fails, the result is
// an empty list. Each phrase is converted from GBK to UTF-8, so tests can compare the result
// against plain UTF-8 literals.
inline std::vector<std::string> PhrasesIn(const std::string& db_path) {
  std::vector<std::string> phrases;
  OpenedPhraseDb db(db_path, true);
  if (db.ok()) ReadAllPhrases(&phrases);
  for (std::string& p : phrases) p = GbkToUtf8(p);
  return phrases;
}

class TeamEditTest : public ::testing::Test {
 protected:
  // The form runtime is set up once for the whole suite, before any SettingsWindow is created. A
  // failed assert here fails every test in the suite.
  static void SetUpTestSuite() { ASSERT_TRUE(InitFormRuntime()); }

  void SetUp() override {
    // The folder name holds the process id and the test name, so concurrent runs and different
    // tests never share files. The remove_all below clears what an earlier aborted run left
    // behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("mv_teamedit_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "own");
    // The team folder has a non-ASCII name, so every path handed to the program goes through
    // NativePathToGbk and is held as GBK.
    std::filesystem::create_directories(dir_ / L"团队");
    state_.PhraseDbPath = NativePathToGbk(dir_ / "own" / "Mv.edb");
    state_.SettingsIniPath = NativePathToGbk(dir_ / "own" / "Mv.ini");
    state_.TeamLibraryPath = NativePathToGbk(dir_ / L"团队");
    state_.FontSize = 12;
    state_.ListWidthStep = 1;
    ctx_.state = &state_;
    ctx_.settings = &settings_;
    // The own database gets two phrases and the team database three. The tests rely on exactly
    // these contents and this order.
    MakeDb(state_.PhraseDbPath, {"own one", "own two"});
    MakeDb(TeamDb(), {"team one", "team two", "team three"});
  }

  void TearDown() override {
    // The window is destroyed first, and pending events are processed before the folder goes. The
    // error_code overload keeps a file that is still in use from throwing out of TearDown.
    if (settings_.IsCreated()) settings_.Destroy();
    ProcessPendingEvents();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The team database path is derived from TeamLibraryPath, so it moves whenever the library
  // folder changes.
  std::string TeamDb() const { return TeamDbPath(state_.TeamLibraryPath); }

  // An ASSERT inside this helper returns only from the helper, not from SetUp. A failure is still
  // recorded, and the test is marked failed.
  static void MakeDb(const std::string& path, const std::vector<std::string>& phrases_utf8) {
    ASSERT_TRUE(CreatePhraseDb(path));
    OpenedPhraseDb db(path, false);
    ASSERT_TRUE(db.ok());
    for (const std::string& p : phrases_utf8) ASSERT_TRUE(AppendPhrase(G(p)));
  }

  HWND Control(int tag) { return settings_.Control(tag); }

  // Until the settings window's team job came back (or ten seconds).
  void AwaitTeamJob() {
    // 1000 rounds of PumpWait(10) give the ten-second limit. If the job is still running after
    // that, the assert fails.
    for (int i = 0; i < 1000 && settings_.TeamJobRunning(); ++i) PumpWait(10);
    ASSERT_FALSE(settings_.TeamJobRunning());
  }

  // Builds the WM_COMMAND/BN_CLICKED message a real button sends. SendMessageW is synchronous, so
  // the window's handler has run by the time Click returns, although any job it started may still
  // be running.
  void Click(int tag) {
    SendMessageW(settings_.hwnd(), WM_COMMAND, MAKEWPARAM(tag, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(tag)));
  }

  void SelectNumber(int index) {
    // Setting the selection programmatically does not notify the parent window. The CBN_SELCHANGE
    // message is therefore sent by hand, so the window reacts as it would to a user's choice.
    combo::Select(Control(SettingsWindow::kNumberBox), index);
    SendMessageW(settings_.hwnd(), WM_COMMAND,
                 MAKEWPARAM(SettingsWindow::kNumberBox, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Control(SettingsWindow::kNumberBox)));
  }

  std::string Text(HWND window) { return TextOf(window); }
  std::string Editor() { return Text(Control(SettingsWindow::kEditor)); }
  // The text is given in UTF-8 and passed through G before SetWindowTextGbk sets it.
  void SetEditor(const std::string& utf8) {
    SetWindowTextGbk(Control(SettingsWindow::kEditor), G(utf8));
  }
  int Items() { return combo::Count(Control(SettingsWindow::kNumberBox)); }
  int SelectedItem() { return combo::Selected(Control(SettingsWindow::kNumberBox)); }

  std::filesystem::path dir_;
  ProgramState state_;
  UiContext ctx_;
  // settings_ is declared after ctx_, so ctx_ already exists when its address reaches the
  // constructor. Reordering these members would hand the window an unconstructed context.
  SettingsWindow settings_{&ctx_};
};

}  // namespace mv::test
