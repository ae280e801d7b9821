// 按钮_备份 and 按钮_还原 of the settings window: the data folder packed into a ".mvd"
// archive, that archive and the program packed into a dated archive on the desktop; and a
// ".mvd" put back in the data folder's place.
#include <string>

#include "core/backup.h"
#include "core/fs.h"
#include "core/time_text.h"
#include "core/zip.h"
#include "platform/clock.h"
#include "platform/wide.h"
#include "store/phrase_db.h"
#include "ui/settings_window.h"

namespace mv {

void SettingsWindow::BackUpData() {
  const std::string temp = SpecialFolder(11);
  if (temp.empty()) {
    // Without it the staging folder would be a relative name, made and then deleted wherever
    // the program happens to run.
    ShowMessage(hwnd(), G("【备份失败】\r\n\r\n\r\n找不到临时文件夹，未生成备份文件"),
                G("备份"), 0);
    return;
  }
  BackupPlaces places;
  places.data_folder = DataFolder();
  places.program = OwnProgramPath();
  places.staging = temp + G("备份文件");
  places.archive = SpecialFolder(3) + BackupArchiveName(LocalTimeNow());
  BackupResult result = BackUpDataFolder(places);
  if (result == BackupResult::kDone) {
    ShowMessage(hwnd(), G("【备份成功】\r\n\r\n\r\n备份文件已放置桌面"), G("备份"), 0);
    return;
  }
  std::string text;
  switch (result) {
    case BackupResult::kTooManyEntries:
      text = G("数据文件夹中的文件和文件夹超过 ") + std::to_string(kMaxArchiveEntries) +
             G(" 个，无法备份");
      break;
    case BackupResult::kDataFolder:
      text = G("数据文件夹无法打包到临时文件夹 ") + places.staging;
      break;
    case BackupResult::kProgram:
      text = G("程序文件 Morvane.exe 无法复制到临时文件夹 ") + places.staging;
      break;
    default:
      text = G("桌面无法写入 ") + places.archive;
      break;
  }
  ShowMessage(hwnd(), G("【备份失败】\r\n\r\n\r\n") + text + G("，未生成备份文件"), G("备份"), 0);
}

void SettingsWindow::RestoreData() {
  std::string chosen;
  // Backups are written to the desktop: the dialog starts there, not where it was last.
  if (!OpenFileDialog(hwnd(), G("Morvane 备份文件（*.mvd)|*.mvd"), &chosen, SpecialFolder(3))) {
    return;
  }
  if (chosen.empty() || chosen == "\\") return;

  ProgramState& st = *ctx_->state;
  const std::string temp = SpecialFolder(11);
  if (temp.empty()) {
    ShowMessage(hwnd(), G("找不到临时文件夹，无法还原。\r\n\r\n原有数据未作任何改动。"),
                G("还原"), 0);
    st.PhrasesChanged = 1;
    return;
  }
  const std::string working_copy = temp + G("Mv数据.zip");
  // The chosen file may be that very name; it is the user's file, used as it is and kept.
  const bool copied_here = !SamePath(chosen, working_copy);
  if (copied_here && !CopyFileOver(chosen, working_copy)) {
    ShowMessage(hwnd(),
                G("所选文件无法复制到临时文件夹 ") + working_copy +
                    G("，无法还原。\r\n\r\n原有数据未作任何改动。"),
                G("还原"), 0);
    RemoveFile(working_copy);
    st.PhrasesChanged = 1;
    return;
  }
  std::string old_copy;
  RestoreResult result = RestoreDataFolder(working_copy, DataFolder(), &old_copy);

  if (result == RestoreResult::kRestored || result == RestoreResult::kRestoredOldKept) {
    if (team_) {
      // What was restored is the user's own data: the window shows it.
      ShowLibrary(false);
    } else {
      HWND box = Control(kNumberBox);
      OpenPhraseDb(st.PhraseDbPath, false);
      combo::Clear(box);
      FillNumberBox(PhraseTotal());
      combo::Select(box, 0);
      SetWindowTextGbk(Control(kEditor), ReadPhrase(1));
      ClosePhraseDb();
    }
    ShowMessage(hwnd(), G("备份文件已还原！"), G("还原"), 0);
    if (result == RestoreResult::kRestoredOldKept) {
      ShowMessage(hwnd(),
                  G("原有数据未能完全删除，剩余部分保留在：\r\n\r\n") + old_copy +
                      G("\r\n\r\n确认不再需要后可手动删除。"),
                  G("还原"), 0);
    }
  } else if (result == RestoreResult::kCannotWrite) {
    ShowMessage(hwnd(),
                G("无法在数据文件夹旁写入还原文件（文件夹只读或磁盘已满？），无法还原。\r\n\r\n"
                  "原有数据未作任何改动。"),
                G("还原"), 0);
  } else if (result == RestoreResult::kNameWithoutGbk) {
    ShowMessage(hwnd(),
                G("所选备份文件中有文件名无法在本程序中使用，无法还原。\r\n\r\n"
                  "原有数据未作任何改动。"),
                G("还原"), 0);
  } else if (result == RestoreResult::kOldSetAside) {
    ShowMessage(hwnd(),
                G("数据文件夹无法还原，也无法放回原处。原有数据完整保存在：\r\n\r\n") + old_copy +
                    G("\r\n\r\n可将该文件夹改名为 Morvane 恢复。"),
                G("还原"), 0);
  } else if (result == RestoreResult::kNotReplaced) {
    ShowMessage(hwnd(),
                G("数据文件夹正被占用，无法还原。\r\n\r\n原有数据未作任何改动。"),
                G("还原"), 0);
  } else {
    ShowMessage(hwnd(),
                G("所选文件不是可读取的 Morvane 备份文件，无法还原。\r\n\r\n"
                  "原有数据未作任何改动。"),
                G("还原"), 0);
  }
  if (copied_here) RemoveFile(working_copy);
  st.PhrasesChanged = 1;
}

}  // namespace mv
