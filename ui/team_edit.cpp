#include "ui/team_edit.h"

#include "platform/file_system.h"
#include "platform/wide.h"
#include "runtime/form/form.h"
#include "store/phrase_db.h"
#include "store/record_db.h"

namespace mv {

std::string TeamCopyFolder() {
  const std::string local = SpecialFolder(28);
  return local.empty() ? std::string() : local + "Morvane\\Team";
}

TeamRead ProbeTeamLibrary(const std::string& folder, TeamLibrary* out) {
  out->folder = folder;
  out->phrases.clear();
  out->from_copy = false;
  out->writable = false;
  out->stamp = TeamStamp{};
  out->failure.clear();
  bool opened = false;
  {
    OpenedPhraseDb db(TeamDbPath(folder), true);
    opened = db.ok();
    if (!opened) {
      out->failure = G("无法打开团队语句库：") + StoreFailureText();
    } else {
      // A phrase that cannot be read shows empty, as one read alone would.
      ReadAllPhrases(&out->phrases);
    }
  }
  if (opened) {
    out->writable = TeamFilesWritable(folder);
    return TeamRead::kRead;
  }
  if (!TeamLibraryMissing(folder)) {
    // The share is away: the copy the list shows, shown read-only here too.
    out->from_copy = ReadTeamCopy(TeamCopyFolder(), folder, &out->phrases);
    return out->from_copy ? TeamRead::kFromCopy : TeamRead::kNothing;
  }
  // A library not made yet: the first 添加 makes it, when this user may write there.
  out->failure.clear();
  out->writable = TeamFolderWritable(folder);
  return TeamRead::kEmpty;
}

std::string TeamReadOnlyReason(TeamRead read, bool writable) {
  switch (read) {
    case TeamRead::kRead:
    case TeamRead::kUnchanged:
      return writable ? std::string() : G("没有写入团队文件夹的权限，或文件正被其他程序占用");
    case TeamRead::kEmpty:
      return writable ? std::string() : G("没有在团队文件夹中写入的权限");
    case TeamRead::kFromCopy: return G("团队文件夹无法连接，显示的是离线副本");
    case TeamRead::kNothing: return G("团队文件夹无法连接");
  }
  return {};
}

std::string TeamRefusalText(const std::string& reason, const std::string& failure) {
  std::string text = G("团队语句只读：") + reason + G("。");
  if (!failure.empty()) text += "\r\n" + failure;
  return text;
}

std::string StoreFailureText() {
  int code = DbLastError();
  std::string text = DbErrorText(code);
  if (text.empty()) text = G("语句文件无法读写");
  return text + G("（错误 ") + std::to_string(code) + G("）");
}

std::string TeamFailureText(const std::string& folder) {
  // A share renamed away or cut off after it was read: the plain reason, not the store's code
  // for a path it could not open.
  if (CurrentFileSystem().Kind(folder, true) != PathKind::kFolder) {
    return G("团队文件夹无法连接（") + folder + G("）");
  }
  return StoreFailureText();
}

bool ConfirmTeamDelete(HWND owner, int n, const std::string& phrase) {
  // The phrase's start on one line, so the user sees which one goes.
  std::wstring start = Wide(phrase).substr(0, 40);
  if (!start.empty() && IS_HIGH_SURROGATE(start.back())) start.pop_back();
  for (wchar_t& c : start) {
    if (c < L' ') c = L' ';
  }
  if (start.size() < Wide(phrase).size()) start += L"\x2026";
  const std::string text = G("删除第 ") + std::to_string(n) + G(" 条团队语句？\r\n\r\n“") +
                           Gbk(start) +
                           G("”\r\n\r\n团队语句由整个团队共用：删除后，团队中每个人的列表里"
                             "都不再有这一条。");
  return ShowMessage(owner, text, G("【删除】"), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) ==
         IDYES;
}

std::string TeamChangeBusyText() {
  return G("上一处团队语句的改动还没有完成，请稍后再试。\r\n\r\n团队语句没有任何改动。");
}

std::string TeamJobRefusedText() {
  return G("现在无法开始修改团队语句（系统资源不足）。\r\n\r\n团队语句没有任何改动。");
}

std::string ChangeTeamPhrase(const std::string& folder, TeamPhraseChange change, int n,
                             const std::string& text, std::vector<std::string>* after) {
  // The first team phrase makes the team library: made on an add only, never by a read.
  if (change == TeamPhraseChange::kAdd && !CreateTeamLibrary(folder)) {
    return TeamFailureText(folder);
  }
  OpenedPhraseDb db(TeamDbPath(folder), false);
  bool done = false;
  if (db.ok()) {
    switch (change) {
      case TeamPhraseChange::kAdd: done = AppendPhrase(text); break;
      case TeamPhraseChange::kReplace: done = ReplacePhrase(n, text); break;
      case TeamPhraseChange::kDelete: done = DeletePhrase(n); break;
    }
  }
  if (!done) return TeamFailureText(folder);
  // Read under the same open: the window shows the library its change made.
  ReadAllPhrases(after);
  return {};
}

std::string ChangeTeamRow(const std::string& folder, const TeamLibrary& shown,
                          TeamRowChange change, int n) {
  // A share gone since the rows were read says so, not that its files are not writable.
  const bool reachable = CurrentFileSystem().Kind(folder, true) == PathKind::kFolder;
  const TeamRead read = shown.from_copy ? TeamRead::kFromCopy
                        : reachable     ? TeamRead::kRead
                                        : TeamRead::kNothing;
  // Probed now, not taken from the read: the share's rights may have changed since.
  const std::string reason = TeamReadOnlyReason(read, !shown.from_copy && TeamFilesWritable(folder));
  if (!reason.empty()) {
    return TeamRefusalText(reason, shown.failure) + G("\r\n\r\n团队语句没有任何改动。");
  }
  bool done = false;
  {
    OpenedPhraseDb db(TeamDbPath(folder), false);
    if (db.ok()) {
      switch (change) {
        case TeamRowChange::kUp: done = SwapPhrases(n, n - 1); break;
        case TeamRowChange::kDown: done = SwapPhrases(n + 1, n); break;
        case TeamRowChange::kDelete: done = DeletePhrase(n); break;
      }
    }
  }
  if (done) return {};
  return TeamFailureText(folder) + G("\r\n\r\n第 ") + std::to_string(n) +
         G(" 条团队语句保持原样。");
}

}  // namespace mv
