// The table of mvtool's messages, English and Chinese side by side, and the choice between
// them.
#include "tools/mvtool/messages.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/text.h"
#include "store/record_db.h"

namespace mv::tool {
namespace {

// One row per message: its id, and both wordings with the same {1}, {2} placeholders.
struct Text {
  Msg id;
  const char* english;
  const char* chinese;
};

// Say searches this table linearly by id. A Msg with no row here gives Say an empty text, so it
// returns an empty string.
constexpr Text kTexts[] = {
    {Msg::kCannotOpen, "cannot open {1}: {2}", "无法打开 {1}：{2}"},
    {Msg::kAlreadyExists, "{1} already exists; not replaced", "{1} 已存在，没有覆盖"},
    {Msg::kCannotCreate, "cannot create {1}", "无法创建 {1}"},
    {Msg::kPhraseUnread, "phrase {1}", "第 {1} 条语句无法读取"},
    {Msg::kCannotCount, "cannot count the phrases", "无法读取语句的条数"},
    {Msg::kCannotAdd, "cannot add the phrase", "无法添加语句"},
    {Msg::kAdded, "added phrase {1}\n", "已添加第 {1} 条语句\n"},
    {Msg::kCannotReplace, "cannot replace phrase {1}", "无法修改第 {1} 条语句"},
    {Msg::kCannotDelete, "cannot delete phrase {1}", "无法删除第 {1} 条语句"},
    {Msg::kCannotSwap, "cannot swap phrases", "无法交换语句"},
    {Msg::kNotGbkPhrase, "phrase {1} holds bytes that are not GBK text; nothing exported",
     "第 {1} 条语句含有不是 GBK 文字的字节，没有导出任何语句"},
    {Msg::kCannotRead, "cannot read {1}", "无法读取 {1}"},
    {Msg::kBadLine, "{1} line {2}: {3}; nothing imported", "{1} 第 {2} 行：{3}；没有导入任何语句"},
    {Msg::kNothingImported, "nothing imported", "没有导入任何语句"},
    {Msg::kImported, "imported {1} phrases\n", "已导入 {1} 条语句\n"},
    {Msg::kPathNotGbk, "the path {1} cannot be written in GBK", "路径 {1} 无法用 GBK 表示"},
    {Msg::kEmptyPath, "empty database path", "语句文件的路径为空"},
    {Msg::kNotRegular, "{1} is not a regular file", "{1} 不是普通文件"},
    {Msg::kNotRegularFolder, "{1} is not a regular file but a folder",
     "{1} 不是普通文件，而是文件夹"},
    {Msg::kPhraseNotGbk, "the phrase cannot be written in GBK (or is not valid UTF-8)",
     "语句无法用 GBK 表示（或不是有效的 UTF-8）"},
    {Msg::kNumberRange, "phrase number {1} is not in 1..{2}", "语句序号 {1} 不在 1..{2} 之内"},
    {Msg::kBackupWritten, "backup written to {1}\n", "备份已写入 {1}\n"},
    {Msg::kNoSource, "no such folder or file: {1}", "文件夹或文件不存在：{1}"},
    {Msg::kTooManyEntries,
     "backup failed: {1} holds more than {2} files and folders, more than a backup can hold; "
     "nothing was written",
     "备份失败：{1} 中的文件和文件夹超过 {2} 个，备份无法容纳；没有写入任何文件"},
    {Msg::kUnreadableFile, "backup failed: a file in {1} could not be read (left out of {2})",
     "备份失败：{1} 中有文件无法读取（没有放进 {2}）"},
    {Msg::kArchiveNotWritten, "backup failed: the archive {1} could not be written",
     "备份失败：无法写入备份文件 {1}"},
    {Msg::kRestored, "restored {1} into {2}\n", "已将 {1} 还原到 {2}\n"},
    {Msg::kOldLeft,
     "the old data could not be removed completely; what is left of it is in {1}",
     "原有数据未能完全删除，剩余部分在 {1}"},
    {Msg::kRefuseRestore, "refusing to restore into {1}", "不能还原到 {1}"},
    {Msg::kNoArchive, "no such archive: {1}", "备份文件不存在：{1}"},
    {Msg::kNotABackup, "{1} is not a readable backup; {2} was left as it was",
     "{1} 不是可读取的备份文件；{2} 保持原样"},
    {Msg::kNameWithoutGbk, "{1} names a file that GBK cannot write; {2} was left as it was",
     "{1} 中有文件名无法用 GBK 表示；{2} 保持原样"},
    {Msg::kCannotExtract,
     "could not extract {1} beside {2} (folder not writable or disk full?); {2} was left as it "
     "was",
     "无法在 {2} 旁解开 {1}（文件夹只读或磁盘已满？）；{2} 保持原样"},
    {Msg::kOldSetAside, "{1} could not be replaced, nor put back; the old data is whole in {2}",
     "{1} 无法替换，也无法放回原处；原有数据完整保存在 {2}"},
    {Msg::kNotReplaced, "could not replace {1} (in use?); it was left as it was",
     "无法替换 {1}（正被占用？）；保持原样"},
    {Msg::kNoDefaultLog, "no default log here: name the log file",
     "这里没有默认的日志文件：请指定日志文件"},
    {Msg::kNothingLogged, "no diagnostics logged\n", "没有记录任何诊断信息\n"},
    {Msg::kUnknownCommand, "unknown command {1}", "没有这个命令：{1}"},
};

// The plain reasons for the store's codes; a code not here is told by the store's own text.
struct Reason {
  // A store error code paired with a plain reason in each language.
  int code;
  const char* english;
  const char* chinese;
};

// StoreReason looks codes up here. A code missing from this table falls back to the store's own
// text for it.
constexpr Reason kReasons[] = {
    {dberr::kCreateFailed, "the file could not be created", "无法创建文件"},
    {dberr::kFileNotFound, "the file does not exist", "文件不存在"},
    {dberr::kBadPath, "the folder does not exist or the path is not valid",
     "文件夹不存在或路径无效"},
    {dberr::kTooManyOpen, "too many files are open", "打开的文件过多"},
    {dberr::kAccessDenied, "access denied (read-only or no permission)", "没有访问权限（只读或无权限）"},
    {dberr::kSeekFailed, "the file could not be read or written", "文件无法读写"},
    {dberr::kHardware, "the disk or the network failed", "磁盘或网络出错"},
    {dberr::kSharing, "another program is using the file", "文件正被其他程序使用"},
    {dberr::kLockConflict, "another program is changing the phrases; try again",
     "其他程序正在修改语句，请稍后再试"},
    {dberr::kDiskFull, "the disk is full", "磁盘已满"},
    {dberr::kNotDatabase, "the file is not a phrase database", "文件不是语句文件"},
    {dberr::kVersionTooNew, "the phrase database is of a newer version", "语句文件的版本过高"},
    {dberr::kLockFailed, "the file could not be locked", "无法锁定文件"},
    {dberr::kMemoReadFailed, "the memo file (.EDT) could not be read", "无法读取语句内容文件（.EDT）"},
    {dberr::kMemoVersion, "the memo file (.EDT) does not belong to this database",
     "语句内容文件（.EDT）与语句文件不匹配"},
    {dberr::kMemoDamaged, "the memo file (.EDT) is damaged (mvtool check)",
     "语句内容文件（.EDT）已损坏（可用 mvtool check 检查）"},
    {dberr::kDataSize, "the phrase database is damaged (mvtool check)",
     "语句文件已损坏（可用 mvtool check 检查）"},
    {dberr::kMemoCreateFailed, "the memo file (.EDT) could not be created",
     "无法创建语句内容文件（.EDT）"},
    {dberr::kMemoAccess, "the memo file (.EDT) could not be opened", "无法打开语句内容文件（.EDT）"},
    {dberr::kCountFailed, "the phrases could not be counted", "无法读取语句的条数"},
};

}  // namespace

Language LanguageOfLocale(std::string_view locale) {
  // Only the first two characters count, and the comparison is case-sensitive. "zh_CN.UTF-8" and
  // "zh" give Chinese; "C", "en_US", "" and "ZH_CN" give English. substr on a shorter string
  // simply returns what there is.
  return locale.substr(0, 2) == "zh" ? Language::kChinese : Language::kEnglish;
}

Language ToolLanguage() {
  // A function-local static is initialised once, thread-safely, on the first call. A change of
  // locale afterwards does not change the language.
  static const Language language = [] {
#ifdef _WIN32
    // Any sublanguage of Chinese counts, because only the primary language id is compared.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::kChinese
                                                                     : Language::kEnglish;
#else
    // The first variable that is set and non-empty decides; an empty one is skipped. For example,
    // LC_ALL="" with LANG=zh_CN.UTF-8 gives Chinese. If none is set, the language is English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
    }
    return Language::kEnglish;
#endif
  }();
  return language;
}

// The loop over kTexts runs to the end of the table. A missing id leaves text empty, and the
// result is then empty too.
std::string Say(Language language, Msg id, std::initializer_list<std::string> args) {
  std::string text;
  for (const Text& t : kTexts) {
    if (t.id == id) text = language == Language::kChinese ? t.chinese : t.english;
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // n is worked out before the brace test, even when the character is no digit. At the last
    // index text[i + 1] is the string's terminating '\0', and any character below '1' wraps n to a
    // huge size_t, so n < args.size() fails and the character is copied unchanged.
    const size_t n = static_cast<size_t>(text[i + 1] - '1');
    // Only a single digit from 1 to 9 between braces is replaced, and only if that many args were
    // given. "{1}" with no args, "{10}" and a lone "{" stay as written. Example: "cannot open {1}:
    // {2}" with {"a.edb", "busy"} gives "cannot open a.edb: busy".
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && n < args.size()) {
      out += *(args.begin() + n);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Say(Msg id, std::initializer_list<std::string> args) {
  return Say(ToolLanguage(), id, args);
}

// The reason comes from kReasons if the code is there. Otherwise it is the store's own GBK text
// converted to UTF-8, and if that is empty too, a fixed fallback. The code and the optional where
// are then added in brackets. For code c and where W, English gives "reason (c, at W)" and Chinese
// gives "reason（错误 c，位置 W）".
std::string StoreReason(Language language, int code, std::string_view where) {
  const bool chinese = language == Language::kChinese;
  std::string reason;
  for (const Reason& r : kReasons) {
    if (r.code == code) reason = chinese ? r.chinese : r.english;
  }
  if (reason.empty()) {
    reason = GbkToUtf8(DbErrorText(code));
    if (reason.empty()) reason = chinese ? "语句文件无法读写" : "the phrase store refused";
  }
  std::string detail = (chinese ? "错误 " : "") + std::to_string(code);
  if (!where.empty()) detail += (chinese ? "，位置 " : ", at ") + std::string(where);
  return reason + (chinese ? "（" + detail + "）" : " (" + detail + ")");
}

}  // namespace mv::tool
