// The team's phrases in the phrase list: after the user's own, under a separator row that says
// where they came from, numbered from 1 again. The team library is read off the window thread
// (ui/team_reader.h); the rows always show the phrases last read, so the list opens at once
// however slow or dead the share is, and a click sends the text its row shows.
#include "ui/list_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/wide.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"

namespace mv {

int ListWindow::TeamPhraseOfRow(int row) const {
  const int entry = EntryOfRow(row);
  return entry > OwnCount() ? entry - OwnCount() : -1;
}

bool ListWindow::SeparatorRow(int row) const { return EntryOfRow(row) == 0; }

const std::string* ListWindow::EntryText(int entry) const {
  if (entry < 1) return nullptr;
  const auto own = static_cast<std::size_t>(OwnCount());
  const auto index = static_cast<std::size_t>(entry - 1);
  if (index < own) return &phrases_[index];
  if (index - own < team_.phrases.size()) return &team_.phrases[index - own];
  return nullptr;
}

int ListWindow::TeamRowCount() const {
  return team_view_ == TeamView::kNone ? 0 : 1 + static_cast<int>(team_.phrases.size());
}

std::string ListWindow::SeparatorText() const {
  switch (team_view_) {
    case TeamView::kReading: return G("团队语句（正在读取…）");
    case TeamView::kEmpty: return G("团队语句（空）");
    case TeamView::kCopy: return G("团队语句（离线副本）");
    case TeamView::kUnreachable: return G("团队语句（无法连接）");
    default: return G("团队语句");
  }
}

void ListWindow::EveryEntry() {
  const int own = OwnCount();
  const int team = static_cast<int>(team_.phrases.size());
  shown_.clear();
  shown_.reserve(static_cast<std::size_t>(own + TeamRowCount()));
  for (int n = 1; n <= own; ++n) shown_.push_back(n);
  if (team_view_ == TeamView::kNone) return;
  shown_.push_back(0);
  for (int k = 1; k <= team; ++k) shown_.push_back(own + k);
}

std::vector<int> ListWindow::WithSeparator(std::vector<int> entries) const {
  auto first_team = std::find_if(entries.begin(), entries.end(),
                                 [own = OwnCount()](int entry) { return entry > own; });
  if (first_team != entries.end()) entries.insert(first_team, 0);
  return entries;
}

void ListWindow::RefreshTeamPhrases() {
  const std::string& folder = ctx_->state->TeamLibraryPath;
  if (folder != team_.folder) {
    // Another folder (or none): the old folder's rows and its read are of no use any more.
    team_reader_.Detach();
    team_read_again_ = false;
    team_ = TeamLibrary{};
    team_.folder = folder;
    team_view_ = folder.empty() ? TeamView::kNone : TeamView::kReading;
    ShowTeamChange();
  }
  if (folder.empty() || !IsCreated()) return;
  // A read under way may have looked before the change that asks for this one.
  if (team_reader_.Running()) {
    team_read_again_ = true;
    return;
  }
  // The last read's stamp makes an unchanged library cost a look at its headers only.
  team_reader_.Start(hwnd(), kMsgTeamRead, folder, team_.stamp);
}

void ListWindow::OnTeamRead() {
  std::string folder;
  TeamRead read = TeamRead::kNothing;
  TeamLibrary library;
  if (!team_reader_.Take(&folder, &read, &library)) return;
  if (folder != team_.folder || team_read_again_) {
    // The folder was changed, or its files, while it was read.
    team_read_again_ = false;
    RefreshTeamPhrases();
    if (folder != team_.folder) return;
  }
  // The phrase a 向上/向下 moved, once the read that follows the change shows it.
  const int moved = team_reader_.Running() ? 0 : std::exchange(team_moved_to_, 0);
  ScopeExit select([this, moved, read] {
    if (moved > 0 && read == TeamRead::kRead) SelectEntry(OwnCount() + moved);
  });
  switch (read) {
    case TeamRead::kUnchanged:
      return;
    case TeamRead::kRead:
    case TeamRead::kFromCopy: {
      const TeamView view = read == TeamRead::kRead ? TeamView::kRead : TeamView::kCopy;
      // While the share is away every showing reads the copy again: rows that stay as they
      // were are not put in again, so the row under the mouse keeps its selection.
      const bool same_rows = view == team_view_ && library.phrases == team_.phrases;
      team_ = std::move(library);
      team_.folder = folder;
      team_view_ = view;
      if (same_rows) return;
      break;
    }
    case TeamRead::kEmpty:
    case TeamRead::kNothing:
      team_.phrases.clear();
      team_.stamp = TeamStamp{};
      team_.from_copy = false;
      team_.writable = library.writable;
      team_.failure = library.failure;
      team_view_ = read == TeamRead::kEmpty ? TeamView::kEmpty : TeamView::kUnreachable;
      break;
  }
  ShowTeamChange();
}

void ListWindow::RunTeamRowCommand(UINT item, int n) {
  if (item == kMenuModify) {
    if (ctx_->settings) ctx_->settings->OpenOnTeamPhrase(n);
    SetVisible(false);
    return;
  }
  struct Command {
    UINT item;
    TeamRowChange change;
    const char* title;  // UTF-8
  };
  static constexpr Command kCommands[] = {
      {kMenuUp, TeamRowChange::kUp, "【向上】"},
      {kMenuDown, TeamRowChange::kDown, "【向下】"},
      {kMenuDelete, TeamRowChange::kDelete, "【删除】"},
  };
  for (const Command& command : kCommands) {
    if (command.item != item) continue;
    if (team_change_.Running()) {
      ShowMessage(hwnd(), TeamChangeBusyText(), G(command.title), MB_ICONWARNING);
      return;
    }
    // Asked only when the change may be made: a refusal comes without a question.
    if (command.change == TeamRowChange::kDelete && !team_.from_copy && team_.writable) {
      const std::string* text = EntryText(OwnCount() + n);
      if (!ConfirmTeamDelete(hwnd(), n, text ? *text : std::string())) return;
    }
    // The folder the rows came from, which is the library the user acted on; the share may
    // take long to answer, so the change runs off this thread and OnTeamChanged tells.
    const std::string folder = team_.folder;
    TeamLibrary shown;  // what the change looks at: whether the rows are the copy, and why
    shown.from_copy = team_.from_copy;
    shown.failure = team_.failure;
    const TeamRowChange change = command.change;
    team_change_title_ = command.title;
    const int count = static_cast<int>(team_.phrases.size());
    team_moved_to_ = change == TeamRowChange::kUp     ? (n > 1 ? n - 1 : n)
                     : change == TeamRowChange::kDown ? (n < count ? n + 1 : n)
                                                      : 0;
    if (!team_change_.Start(hwnd(), kMsgTeamChanged, [folder, shown, change, n] {
          return ChangeTeamRow(folder, shown, change, n);
        })) {
      ShowMessage(hwnd(), TeamJobRefusedText(), G(command.title), MB_ICONERROR);
    }
    return;
  }
}

void ListWindow::OnTeamChanged() {
  std::string told;
  if (!team_change_.Take(&told)) return;
  if (!told.empty()) {
    team_moved_to_ = 0;
    ShowMessage(hwnd(), told, G(team_change_title_), MB_ICONERROR);
    return;
  }
  // The changed files change the stamp: the read this starts brings the new rows.
  RefreshTeamPhrases();
}

void ListWindow::ShowTeamChange() {
  if (!list_) return;
  index_current_ = false;
  if (searching_) {
    // The window grows or shrinks with the team's rows first, then the search's rows come.
    LayoutPhraseList();
    query_.clear();
    ApplySearch();
    return;
  }
  // The own rows keep their places (the team's come after them), so the row under the mouse
  // stays; a team row may now show another phrase and loses the selection.
  const int current = CurrentRow();
  EveryEntry();
  FitRowCount();
  if (PhraseOfRow(current) < 1) SetCurrentRow(-1);
  InvalidateRect(list_, nullptr, TRUE);
}

}  // namespace mv
