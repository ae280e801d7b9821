// 窗口_设置 on the team library: its look at the share and its 添加/修改/删除 there run off the
// window thread (ui/team_job.h), since a share may take half a minute to answer or never
// answer. Meanwhile the bar, the list and the user's own phrases go on, the title says the
// team's phrases are being read or saved, and the phrase controls are off; the editor keeps
// what the user typed. The result, when it comes, is told as a change on the user's own
// phrases is.
#include <string>
#include <utility>
#include <vector>

#include "platform/wide.h"
#include "ui/list_window.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"

namespace mv {
// UTF-8: the action's name as its button and message boxes say it, and what is told when it
// is done.
struct SettingsWindow::TeamAction {
  TeamTask task;
  TeamPhraseChange change;
  const char* name;
  const char* done;
  UINT icon;
};

const SettingsWindow::TeamAction& SettingsWindow::ActionOf(TeamTask task) {
  static constexpr TeamAction kActions[] = {
      {TeamTask::kAdd, TeamPhraseChange::kAdd, "添加", "添加成功！", 0},
      {TeamTask::kModify, TeamPhraseChange::kReplace, "修改", "修改成功！", MB_ICONINFORMATION},
      {TeamTask::kDelete, TeamPhraseChange::kDelete, "删除", "已删除！", 0},
  };
  for (const TeamAction& action : kActions) {
    if (action.task == task) return action;
  }
  return kActions[0];  // a look is no change; never asked for
}

bool SettingsWindow::TeamLookPending() const {
  return team_job_.Running() && (team_task_ == TeamTask::kLook || team_look_again_);
}

void SettingsWindow::LookAtTeamLibrary() {
  if (team_job_.Running()) {
    // The job under way may be of another folder, or change what the look would find.
    team_look_again_ = true;
    ShowPhraseState();
    return;
  }
  const std::string folder = ctx_->state->TeamLibraryPath;
  team_task_ = TeamTask::kLook;
  const bool started = team_job_.Start(hwnd(), kMsgTeamJob, [folder] {
    TeamWork work;
    work.folder = folder;
    work.read = ProbeTeamLibrary(folder, &work.library);
    return work;
  });
  if (!started) {
    TeamLibrary none;
    none.failure = G("现在无法读取团队语句库（系统资源不足）");
    ShowTeamLibrary(TeamRead::kNothing, std::move(none));
    return;
  }
  ShowPhraseState();
}

void SettingsWindow::ShowTeamLibrary(TeamRead read, TeamLibrary library) {
  read_only_ = TeamReadOnlyReason(read, library.writable);
  team_failure_ = std::move(library.failure);
  team_phrases_ = std::move(library.phrases);
  ShowPhraseState();
  HWND box = Control(kNumberBox);
  combo::Clear(box);
  const int total = static_cast<int>(team_phrases_.size());
  FillNumberBox(total);
  const int n = team_open_on_ >= 1 && team_open_on_ <= total ? team_open_on_ : 1;
  team_open_on_ = 1;
  combo::Select(box, n - 1);
  ShowEditorText(LibraryPhrase(n));
  FocusEditor();
}

void SettingsWindow::StartTeamChange(TeamTask task, int n, const std::string& text) {
  const TeamAction& action = ActionOf(task);
  const std::string title = G("【") + G(action.name) + G("】");
  if (team_job_.Running()) {
    ShowMessage(hwnd(), TeamChangeBusyText(), title, MB_ICONWARNING);
    FocusEditor();
    return;
  }
  const TeamPhraseChange change = action.change;
  const std::string folder = ctx_->state->TeamLibraryPath;
  team_task_ = task;
  team_task_n_ = n;
  const bool started = team_job_.Start(hwnd(), kMsgTeamJob, [folder, change, n, text] {
    TeamWork work;
    work.folder = folder;
    work.failure = ChangeTeamPhrase(folder, change, n, text, &work.library.phrases);
    return work;
  });
  if (!started) {
    ShowMessage(hwnd(), TeamJobRefusedText(), title, MB_ICONERROR);
    FocusEditor();
    return;
  }
  ShowPhraseState();
}

void SettingsWindow::OnTeamJobDone() {
  TeamWork work;
  if (!team_job_.Take(&work)) return;
  // Still the library the job was for, and no newer look asked for.
  const bool shown = team_ && work.folder == ctx_->state->TeamLibraryPath && !team_look_again_;
  if (team_task_ == TeamTask::kLook) {
    if (shown) ShowTeamLibrary(work.read, std::move(work.library));
  } else {
    FinishTeamChange(team_task_, work, shown);
  }
  if (team_look_again_) {
    team_look_again_ = false;
    if (team_) LookAtTeamLibrary();
  }
}

void SettingsWindow::FinishTeamChange(TeamTask task, const TeamWork& work, bool shown) {
  const TeamAction& action = ActionOf(task);
  const int n = team_task_n_;
  if (shown) ShowPhraseState();
  if (!work.failure.empty()) {
    std::string kept;
    switch (task) {
      case TeamTask::kAdd: kept = G("语句没有保存，编辑框中的内容已保留。"); break;
      case TeamTask::kModify:
        kept = G("第 ") + std::to_string(n) + G(" 条语句保持原样，编辑框中的内容已保留。");
        break;
      default: kept = G("第 ") + std::to_string(n) + G(" 条语句仍在。"); break;
    }
    ShowStoreFailure(action.name, work.failure, kept);
    return;
  }
  ctx_->state->PhrasesChanged = 1;
  // The rows follow the team's files now, not only when this window closes.
  if (ctx_->list && ctx_->list->IsCreated()) ctx_->list->RefreshTeamPhrases();
  if (shown) {
    team_phrases_ = work.library.phrases;
    const int total = static_cast<int>(team_phrases_.size());
    HWND box = Control(kNumberBox);
    // 添加 shows the new last phrase; 删除 the one that took the deleted one's place, or the
    // new last one; 修改 leaves the phrase shown.
    int select = 0;
    if (task == TeamTask::kAdd) select = total;
    if (task == TeamTask::kDelete) select = n > total ? n - 1 : n;
    if (select != 0 || task == TeamTask::kDelete) {
      combo::Clear(box);
      FillNumberBox(total);
      combo::Select(box, select - 1);
      ShowEditorText(LibraryPhrase(select));  // the empty text when none is left
    }
  }
  ShowMessage(hwnd(), G(action.done), G("【") + G(action.name) + G("】"), action.icon);
  FocusEditor();
}

}  // namespace mv
