// The list's row commands on team phrases: the same commands as on the user's own, on the
// team's database, refused with the reason where the team library cannot be changed.
#include <string>

#include "platform/wide.h"
#include "ui/list_window.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"

namespace mv {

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
    // The folder the rows came from, which is the library the user acted on.
    const std::string told = ChangeTeamRow(Team().folder, Team(), command.change, n);
    if (!told.empty()) {
      ShowMessage(hwnd(), told, G(command.title), MB_ICONERROR);
      return;
    }
    // The changed files change the stamp: the read this starts brings the new rows.
    RefreshPhraseList();
    LayoutPhraseList();
    return;
  }
}

}  // namespace mv
