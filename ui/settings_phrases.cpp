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

std::string SettingsWindow::Title() const {
  if (!team_) return G("设置");
  std::string title = G("设置 - 团队语句");
  if (team_job_.Running()) {
    title += team_task_ == TeamTask::kLook ? G("（正在读取…）") : G("（正在保存…）");
  } else if (!read_only_.empty()) {
    title += G("（只读：") + read_only_ + G("）");
  }
  return title;
}

std::string SettingsWindow::LibraryPath() const { return ctx_->state->PhraseDbPath; }

std::string SettingsWindow::LibraryPhrase(int n) {
  if (team_) {
    const auto index = static_cast<size_t>(n - 1);
    return n >= 1 && index < team_phrases_.size() ? team_phrases_[index] : "";
  }
  OpenedPhraseDb db(LibraryPath(), true);
  return ReadPhrase(n);
}

void SettingsWindow::ShowPhraseState() {
  SetWindowTextGbk(hwnd(), Title());
  // A read-only library keeps the layout: the controls stay, only unable to change anything.
  // While a team job runs the editor keeps the text it was given.
  const bool busy = team_ && team_job_.Running();
  const BOOL editable = read_only_.empty() && !busy ? TRUE : FALSE;
  SendMessageW(Control(kEditor), EM_SETREADONLY, !editable, 0);
  for (int button : {kAddButton, kModifyButton, kDeleteButton}) {
    EnableWindow(Control(button), editable);
  }
  EnableWindow(Control(kNumberBox), busy ? FALSE : TRUE);
}

void SettingsWindow::ShowLibrary(bool team) {
  team_ = team && !ctx_->state->TeamLibraryPath.empty();
  team_phrases_.clear();
  read_only_.clear();
  team_failure_.clear();
  HWND box = Control(kNumberBox);
  if (team_) {
    const std::string& folder = ctx_->state->TeamLibraryPath;
    combo::Clear(box);
    ShowEditorText("");
    // The list's reader found the share away and shows its copy: the same phrases here,
    // without waiting on the share again.
    if (ctx_->list && ctx_->list->IsCreated() && ctx_->list->Team().from_copy &&
        ctx_->list->Team().folder == folder && !team_job_.Running()) {
      ShowTeamLibrary(TeamRead::kFromCopy, ctx_->list->Team());
    } else {
      LookAtTeamLibrary();
    }
    return;
  }
  ShowPhraseState();
  combo::Clear(box);
  ShowEditorText("");
  const std::string path = LibraryPath();
  if (PathExists(path)) {
    {
      OpenedPhraseDb db(path, true);
      FillNumberBox(PhraseTotal());
      ShowEditorText(ReadCurrentPhrase());
    }
    combo::Select(box, 0);
    FocusEditor();
  } else if (PathExists(MemoFilePath(path)) || !CreatePhraseDb(path)) {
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
  OpenedPhraseDb db(ctx_->state->PhraseDbPath, false);
  combo::Select(Control(kNumberBox), phrase - 1);
  ShowEditorText(ReadPhrase(phrase));
}

void SettingsWindow::OpenOnTeamPhrase(int phrase) {
  team_open_on_ = phrase;
  if (IsCreated()) {
    if (!team_) ShowLibrary(true);
  } else {
    open_on_team_ = true;
    const bool loaded = Load(nullptr, false) && IsCreated();
    open_on_team_ = false;
    if (!loaded) return;
  }
  // A look under way shows the phrase when it comes back.
  if (!team_ || TeamLookPending()) return;
  team_open_on_ = 1;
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

bool SettingsWindow::EditorText(const char* action, std::string* text) {
  bool exact = true;
  *text = WindowTextGbk(Control(kEditor), &exact);
  // Every character can be stored; only half of a surrogate pair (pasted from a program that
  // cut one) is no character at all.
  if (exact) return true;
  ShowMessage(hwnd(),
              G(action) + G("失败：编辑框中有一个不完整的字符（半个代理对），无法保存。") +
                  "\r\n\r\n" + G("语句没有保存，编辑框中的内容已保留。"),
              G("【") + G(action) + G("】"), MB_ICONWARNING);
  FocusEditor();
  return false;
}

void SettingsWindow::AddClicked() {
  ProgramState& st = *ctx_->state;
  if (RefusedReadOnly("添加")) return;
  std::string text;
  if (!EditorText("添加", &text)) return;
  if (text.empty()) {
    ShowMessage(hwnd(), G("当前无内容，添加失败！"), G("【添加】"), 0);
    return;
  }
  if (team_) {
    StartTeamChange(TeamTask::kAdd, 0, text);
    return;
  }
  std::string failure;
  {
    OpenedPhraseDb db(LibraryPath(), false);
    if (!db.ok() || !AppendPhrase(text)) {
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
  std::string text;
  if (!EditorText("修改", &text)) return;
  if (team_) {
    StartTeamChange(TeamTask::kModify, n, text);
    return;
  }
  std::string failure;
  {
    OpenedPhraseDb db(LibraryPath(), false);
    if (!db.ok() || !ReplacePhrase(n, text)) {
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
  if (team_) {
    if (!ConfirmTeamDelete(hwnd(), n, LibraryPhrase(n))) {
      FocusEditor();
      return;
    }
    StartTeamChange(TeamTask::kDelete, n, "");
    return;
  }
  std::string failure;
  {
    OpenedPhraseDb db(LibraryPath(), false);
    if (!db.ok() || !mv::DeletePhrase(n)) {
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
