// 窗口_设置's phrase side: the number box, the editor and 添加/修改/删除, acting on one phrase
// library at a time, the user's own or the team's.
#include <string>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "platform/wide.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "ui/list_window.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"

namespace mv {
namespace {

// The database of one event: closed on every path out of the handler.
class PhraseDbAccess {
 public:
  PhraseDbAccess(const std::string& path, bool read_only)
      : opened_(OpenPhraseDb(path, read_only)) {}
  ~PhraseDbAccess() { ClosePhraseDb(); }
  PhraseDbAccess(const PhraseDbAccess&) = delete;
  PhraseDbAccess& operator=(const PhraseDbAccess&) = delete;
  bool opened() const { return opened_; }

 private:
  bool opened_;
};

}  // namespace

std::string SettingsWindow::Title() const {
  if (!team_) return G("设置");
  std::string title = G("设置 - 团队语句");
  if (!read_only_.empty()) title += G("（只读：") + read_only_ + G("）");
  return title;
}

std::string SettingsWindow::LibraryPath() const {
  return team_ ? TeamDbPath(ctx_->state->TeamLibraryPath) : ctx_->state->PhraseDbPath;
}

std::string SettingsWindow::LibraryPhrase(int n) {
  if (team_offline_) {
    const auto index = static_cast<size_t>(n - 1);
    return n >= 1 && index < team_copy_.size() ? team_copy_[index] : "";
  }
  PhraseDbAccess db(LibraryPath(), true);
  return ReadPhrase(n);
}

void SettingsWindow::ShowLibrary(bool team) {
  team_ = team && !ctx_->state->TeamLibraryPath.empty();
  team_offline_ = false;
  team_copy_.clear();
  read_only_.clear();
  team_failure_.clear();
  if (team_) {
    const std::string& folder = ctx_->state->TeamLibraryPath;
    TeamLibrary library;
    TeamRead read = TeamRead::kFromCopy;
    const bool list_has_copy = ctx_->list && ctx_->list->IsCreated() &&
                               ctx_->list->Team().from_copy && ctx_->list->Team().folder == folder;
    // The list's reader found the share away and shows its copy: the same phrases here,
    // without waiting on the share again.
    if (list_has_copy) {
      library = ctx_->list->Team();
    } else {
      read = ProbeTeamLibrary(folder, &library);
    }
    read_only_ = TeamReadOnlyReason(read, library.writable);
    team_failure_ = library.failure;
    // A copy is shown from memory: the share it came from is not touched again.
    team_offline_ = read == TeamRead::kFromCopy || read == TeamRead::kNothing;
    if (team_offline_) team_copy_ = std::move(library.phrases);
  }
  SetWindowTextGbk(hwnd(), Title());
  // A read-only library keeps the layout: the controls stay, only unable to change anything.
  const BOOL editable = read_only_.empty() ? TRUE : FALSE;
  SendMessageW(Control(kEditor), EM_SETREADONLY, !editable, 0);
  for (int button : {kAddButton, kModifyButton, kDeleteButton}) {
    EnableWindow(Control(button), editable);
  }
  HWND box = Control(kNumberBox);
  combo::Clear(box);
  ShowEditorText("");
  const std::string path = LibraryPath();
  if (team_offline_) {
    FillNumberBox(static_cast<int>(team_copy_.size()));
    ShowEditorText(LibraryPhrase(1));
    combo::Select(box, 0);
    FocusEditor();
  } else if (PathExists(path)) {
    {
      PhraseDbAccess db(path, true);
      FillNumberBox(PhraseTotal());
      ShowEditorText(ReadCurrentPhrase());
    }
    combo::Select(box, 0);
    FocusEditor();
  } else if (!team_ && (PathExists(MemoFilePath(path)) || !CreatePhraseDb(path))) {
    // A memo file left without its data file still holds the phrases' texts, and a new
    // database would replace it: 添加 stays off then, as when the database cannot be made.
    EnableWindow(Control(kAddButton), FALSE);
  }
}

void SettingsWindow::FillNumberBox(int total) {
  HWND box = Control(kNumberBox);
  // Ten thousand items would otherwise each repaint the closed box.
  SendMessageW(box, WM_SETREDRAW, FALSE, 0);
  for (int i = 1; i <= total; ++i) combo::Add(box, std::to_string(i), i);
  SendMessageW(box, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(box, nullptr, TRUE);
}

void SettingsWindow::FocusEditor() {
  focus_ = Control(kEditor);
  SetFocus(focus_);
}

void SettingsWindow::ShowEditorText(const std::string& text) {
  SetWindowTextGbk(Control(kEditor), text);
}

void SettingsWindow::OpenOnPhrase(int phrase) {
  if (!Load(nullptr, false) || !IsCreated()) return;
  PhraseDbAccess db(ctx_->state->PhraseDbPath, false);
  combo::Select(Control(kNumberBox), phrase - 1);
  ShowEditorText(ReadPhrase(phrase));
}

void SettingsWindow::OpenOnTeamPhrase(int phrase) {
  if (IsCreated()) {
    if (!team_) ShowLibrary(true);
  } else {
    open_on_team_ = true;
    const bool loaded = Load(nullptr, false) && IsCreated();
    open_on_team_ = false;
    if (!loaded) return;
  }
  combo::Select(Control(kNumberBox), phrase - 1);
  ShowEditorText(LibraryPhrase(phrase));
}

void SettingsWindow::ShowStoreFailure(const char* action, const std::string& failure,
                                      const std::string& kept) {
  ShowMessage(hwnd(), G(action) + G("失败：") + failure + "\r\n\r\n" + kept,
              G("【") + G(action) + G("】"), MB_ICONERROR);
  FocusEditor();
}

bool SettingsWindow::RefusedReadOnly(const char* action) {
  if (read_only_.empty()) return false;
  ShowStoreFailure(action, TeamRefusalText(read_only_, team_failure_),
                   G("团队语句没有任何改动，编辑框中的内容已保留。"));
  return true;
}

void SettingsWindow::AddClicked() {
  ProgramState& st = *ctx_->state;
  if (RefusedReadOnly("添加")) return;
  std::string text = WindowTextGbk(Control(kEditor));
  if (text.empty()) {
    ShowMessage(hwnd(), G("当前无内容，添加失败！"), G("【添加】"), 0);
    return;
  }
  std::string failure;
  // The first team phrase makes the team library: made on this add only, never by a read.
  if (team_ && !CreateTeamLibrary(st.TeamLibraryPath)) failure = StoreFailureText();
  if (failure.empty()) {
    PhraseDbAccess db(LibraryPath(), false);
    if (!db.opened() || !AppendPhrase(text)) {
      failure = StoreFailureText();
    } else {
      combo::Clear(Control(kNumberBox));
      int total = PhraseTotal();
      FillNumberBox(total);
      combo::Select(Control(kNumberBox), total - 1);
      ShowEditorText(ReadPhrase(total));
    }
  }
  if (!failure.empty()) {
    ShowStoreFailure("添加", failure, G("语句没有保存，编辑框中的内容已保留。"));
    return;
  }
  ShowMessage(hwnd(), G("添加成功！"), G("【添加】"), 0);
  FocusEditor();
  st.PhrasesChanged = 1;
}

void SettingsWindow::ModifyClicked() {
  ProgramState& st = *ctx_->state;
  HWND box = Control(kNumberBox);
  int n = combo::Value(box, combo::Selected(box));
  if (n == -1) {
    FocusEditor();
    return;
  }
  if (RefusedReadOnly("修改")) return;
  std::string failure;
  {
    PhraseDbAccess db(LibraryPath(), false);
    if (!db.opened() || !ReplacePhrase(n, WindowTextGbk(Control(kEditor)))) {
      failure = StoreFailureText();
    }
  }
  if (!failure.empty()) {
    ShowStoreFailure("修改", failure,
                     G("第 ") + std::to_string(n) + G(" 条语句保持原样，编辑框中的内容已保留。"));
    return;
  }
  FocusEditor();
  ShowMessage(hwnd(), G("修改成功！"), G("【修改】"), MB_ICONINFORMATION);
  st.PhrasesChanged = 1;
}

void SettingsWindow::DeleteClicked() {
  ProgramState& st = *ctx_->state;
  HWND box = Control(kNumberBox);
  int n = combo::Value(box, combo::Selected(box));
  if (n == -1) {
    FocusEditor();
    return;
  }
  if (RefusedReadOnly("删除")) return;
  std::string failure;
  {
    PhraseDbAccess db(LibraryPath(), false);
    if (!db.opened() || !mv::DeletePhrase(n)) {
      failure = StoreFailureText();
    } else {
      combo::Clear(box);
      int left = PhraseTotal();
      FillNumberBox(left);
      // The phrase that took the deleted one's place, or the new last one.
      int shown = n > left ? n - 1 : n;
      combo::Select(box, shown - 1);
      ShowEditorText(ReadPhrase(shown));  // the empty text when none is left
    }
  }
  if (!failure.empty()) {
    ShowStoreFailure("删除", failure, G("第 ") + std::to_string(n) + G(" 条语句仍在。"));
    return;
  }
  FocusEditor();
  ShowMessage(hwnd(), G("已删除！"), G("【删除】"), 0);
  st.PhrasesChanged = 1;
}

void SettingsWindow::NumberSelected() {
  int index = combo::Selected(Control(kNumberBox));
  if (index < 0) return;
  ShowEditorText(LibraryPhrase(index + 1));
}

}  // namespace mv
