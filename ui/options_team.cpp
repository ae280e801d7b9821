// The team library's folder in 更多选项: a folder on a file share (a UNC path or a mapped
// drive) that the whole team's Morvane opens. Applying it stores it in Mv.ini, lets the list
// follow at once and checks the folder off the window thread, so a dead share never holds
// the window; the status line then says whether the team's phrases can be read and changed.
#include <string>

#include "core/diag_log.h"
#include "core/settings.h"
#include "platform/wide.h"
#include "ui/list_window.h"
#include "ui/options_window.h"

namespace mv {

void OptionsWindow::BuildTeamControls(int top) {
  const DWORD kSibling = WS_CLIPSIBLINGS;
  AddControl(L"STATIC", G("团队语句库文件夹（共享文件夹或网络驱动器，留空则不使用）："),
             SS_LEFT | kSibling, 16, top, 280, 34, kTeamLabel);
  AddControl(L"EDIT", "", ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kSibling, 16,
             top + 36, 200, 24, kTeamEdit);
  AddControl(L"BUTTON", G("浏览…"), BS_PUSHBUTTON | WS_TABSTOP | kSibling, 222, top + 35, 74,
             26, kTeamBrowse);
  AddControl(L"BUTTON", G("应用"), BS_PUSHBUTTON | WS_TABSTOP | kSibling, 16, top + 70, 74, 26,
             kTeamApply);
  AddControl(L"STATIC", "", SS_LEFT | kSibling, 100, top + 66, 196, 40, kTeamStatus);
}

void OptionsWindow::ShowTeamFolder() {
  const std::string& folder = ctx_->state->TeamLibraryPath;
  SetWindowTextGbk(Control(kTeamEdit), folder);
  // The status line says at every opening what the folder gives now, as after 应用.
  CheckTeamFolder();
}

void OptionsWindow::CheckTeamFolder() {
  const std::string& folder = ctx_->state->TeamLibraryPath;
  ShowWindow(Control(kLibraryButton), folder.empty() ? SW_HIDE : SW_SHOWNA);
  team_check_.Detach();
  if (folder.empty()) {
    SetWindowTextGbk(Control(kTeamStatus), G("未使用团队语句库。"));
    return;
  }
  SetWindowTextGbk(Control(kTeamStatus), G("正在连接…"));
  if (!team_check_.Start(hwnd(), kMsgTeamChecked, folder, TeamStamp{})) {
    SetWindowTextGbk(Control(kTeamStatus), G("现在无法检查该文件夹。"));
  }
}

void OptionsWindow::BrowseTeamFolder() {
  std::string folder;
  bool nameable = true;
  if (!BrowseFolderDialog(hwnd(), G("选择团队语句库所在的文件夹"), &folder, &nameable)) return;
  if (!nameable) {
    Tell(G("所选文件夹的路径中有本程序无法使用的字符，请换一个文件夹。"), "团队语句",
         MB_ICONERROR);
    return;
  }
  SetWindowTextGbk(Control(kTeamEdit), folder);
}

void OptionsWindow::ApplyTeamFolder(const std::string& typed_gbk) {
  ProgramState& st = *ctx_->state;
  const std::string outside = FirstCharacterOutsideGbk(typed_gbk);
  if (!outside.empty()) {
    Tell(G("团队语句库的设置没有保存：文件夹的路径中有字符“") + outside +
             G("”，GBK 写不下它，而 Mv.ini 是 GBK 文件。请换一个文件夹。设置不变。"),
         "团队语句", MB_ICONERROR);
    return;
  }
  if (!StoreTeamLibraryPath(st.SettingsIniPath, typed_gbk, &st)) {
    // The typed folder stays in the box, so the user can try again.
    DiagLog("the team folder could not be written to Mv.ini");
    Tell(G("团队语句库的设置没有保存：Mv.ini 无法写入（文件只读或被占用？）。设置不变。"),
         "团队语句", MB_ICONERROR);
    return;
  }
  SetWindowTextGbk(Control(kTeamEdit), st.TeamLibraryPath);
  if (ctx_->list && ctx_->list->IsCreated()) ctx_->list->RefreshTeamPhrases();
  CheckTeamFolder();
}

void OptionsWindow::OnTeamChecked() {
  std::string folder;
  TeamRead read = TeamRead::kNothing;
  TeamLibrary library;
  if (!team_check_.Take(&folder, &read, &library)) return;
  if (folder != ctx_->state->TeamLibraryPath) return;
  const std::string count = std::to_string(library.phrases.size());
  std::string status;
  switch (read) {
    case TeamRead::kRead:
    case TeamRead::kUnchanged:
      status = library.writable ? G("已连接：") + count + G(" 条团队语句，可以编辑。")
                                : G("已连接（只读）：") + count + G(" 条团队语句。");
      break;
    case TeamRead::kEmpty:
      status = library.writable ? G("已连接：文件夹中还没有团队语句，可以添加第一条。")
                                : G("已连接（只读）：文件夹中还没有团队语句。");
      break;
    case TeamRead::kFromCopy:
      status = G("无法连接，列表显示离线副本（") + count + G(" 条）：") + library.failure;
      break;
    case TeamRead::kNothing:
      status = G("无法连接，也没有离线副本：") + library.failure;
      break;
  }
  SetWindowTextGbk(Control(kTeamStatus), status);
}

bool OptionsWindow::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) {
  if (msg != kMsgTeamChecked) return false;
  OnTeamChecked();
  *result = 0;
  return true;
}

}  // namespace mv
