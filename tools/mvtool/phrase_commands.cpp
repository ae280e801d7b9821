// mvtool's phrase store commands: each one open, work, close through the phrase routines.
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/text.h"
#include "store/db_check.h"
#include "store/db_repair.h"
#include "store/phrase_db.h"
#include "store/phrase_file.h"
#include "store/record_db.h"
#include "tools/mvtool/commands.h"
#include "tools/mvtool/messages.h"
#include "tools/mvtool/tool_io.h"

namespace mv::tool {
namespace {

// The store's last error and where it happened are read here, so this must run straight after the
// failing store call, before any other store call can overwrite them.
std::string LastErrorText() {
  return StoreReason(ToolLanguage(), DbLastError(), DbLastErrorWhere());
}

// Opens the database named by the argument; false with a message.
bool Open(const std::string& arg, bool read_only, std::string* path,
          std::unique_ptr<OpenedPhraseDb>* access) {
  // Both checks run before anything is opened. The caller's unique_ptr then owns the opened
  // database until the command returns, so every command works within a single open.
  if (!DbPathArg(arg, path) || !RegularFileOrNothing(arg)) return false;
  *access = std::make_unique<OpenedPhraseDb>(*path, read_only);
  if (!(*access)->ok()) {
    Error(Say(Msg::kCannotOpen, {arg, LastErrorText()}));
    return false;
  }
  return true;
}

// Store paths are GBK. They are turned back into UTF-8 and given to FileArg to get a filesystem
// path.
std::filesystem::path NativePath(const std::string& store_path) {
  return FileArg(GbkToUtf8(store_path));
}

// A phrase on one line of the terminal: control characters shown as escapes.
std::string Shown(const std::string& gbk) {
  std::string text = GbkToUtf8(gbk);
  std::string out;
  // Newline, carriage return and tab become visible escapes, so each phrase stays on one line of
  // the list. Any other control byte becomes '?'. Bytes of 0x80 and up (multi-byte UTF-8) pass
  // through unchanged because they are compared as unsigned char.
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

int Failed(const std::string& what) {
  // The store's reason follows the caller's text, after a full-width colon in Chinese and ": " in
  // English. The result is always exit 1.
  Error(what + (ToolLanguage() == Language::kChinese ? "：" : ": ") + LastErrorText());
  return kFailed;
}

// The phrase count now; false with a message when it cannot be read (another program holds
// the counters), so that no number is checked against a count of 0 that is not the file's.
bool Total(int* total) {
  *total = PhraseTotal();
  // Success is taken from DbLastError being 0 after PhraseTotal, not from the count itself. A
  // genuinely empty file therefore still passes with a total of 0.
  if (DbLastError() == 0) return true;
  Failed(Say(Msg::kCannotCount));
  return false;
}

}  // namespace

int CmdCreate(const Args& args) {
  std::string path;
  if (!DbPathArg(args[0], &path)) return kUsage;
  std::error_code ec;
  // A file present under either name is refused, so an existing data or memo file is never
  // overwritten. The error_code overload makes a failed existence check count as absent instead of
  // throwing.
  if (std::filesystem::exists(NativePath(DataFilePath(path)), ec) ||
      std::filesystem::exists(NativePath(MemoFilePath(DataFilePath(path))), ec)) {
    Error(Say(Msg::kAlreadyExists, {args[0]}));
    return kFailed;
  }
  if (!CreatePhraseDb(path)) return Failed(Say(Msg::kCannotCreate, {args[0]}));
  return kOk;
}

int CmdList(const Args& args) {
  std::string path;
  std::unique_ptr<OpenedPhraseDb> access;
  if (!Open(args[0], true, &path, &access)) return kFailed;
  std::vector<std::string> phrases;
  int unread = 0;
  // A positive unread count names the first phrase that could not be read. Otherwise the count
  // itself could not be read.
  if (!ReadAllPhrases(&phrases, &unread)) {
    return Failed(unread > 0 ? Say(Msg::kPhraseUnread, {std::to_string(unread)})
                             : Say(Msg::kCannotCount));
  }
  std::string out;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    // Numbers start at 1, matching what set, delete and swap accept. A tab separates the number
    // from the phrase text.
    out += std::to_string(i + 1) + "\t" + Shown(phrases[i]) + "\n";
  }
  Out(out);
  return kOk;
}

int CmdAdd(const Args& args) {
  std::string text;
  // The text is checked before the database is opened, so text that cannot be stored never touches
  // the files.
  if (!PhraseArg(args[1], &text)) return kUsage;
  std::string path;
  std::unique_ptr<OpenedPhraseDb> access;
  if (!Open(args[0], false, &path, &access)) return kFailed;
  if (!AppendPhrase(text)) return Failed(Say(Msg::kCannotAdd));
  // After the append, the current record is the new phrase, so its number is the one reported.
  Out(Say(Msg::kAdded, {std::to_string(DbCurrentRecord())}));
  return kOk;
}

int CmdSet(const Args& args) {
  std::string text;
  if (!PhraseArg(args[2], &text)) return kUsage;
  std::string path;
  std::unique_ptr<OpenedPhraseDb> access;
  if (!Open(args[0], false, &path, &access)) return kFailed;
  int total = 0;
  // The total is read before the number is checked, so NumberArg can enforce 1..total. With three
  // phrases, "set DB 4 x" is refused with exit 2 and nothing is changed.
  if (!Total(&total)) return kFailed;
  int n = 0;
  if (!NumberArg(args[1], total, &n)) return kUsage;
  if (!ReplacePhrase(n, text)) return Failed(Say(Msg::kCannotReplace, {args[1]}));
  return kOk;
}

int CmdDelete(const Args& args) {
  std::string path;
  std::unique_ptr<OpenedPhraseDb> access;
  if (!Open(args[0], false, &path, &access)) return kFailed;
  int total = 0;
  if (!Total(&total)) return kFailed;
  int n = 0;
  if (!NumberArg(args[1], total, &n)) return kUsage;
  if (!DeletePhrase(n)) return Failed(Say(Msg::kCannotDelete, {args[1]}));
  return kOk;
}

int CmdSwap(const Args& args) {
  std::string path;
  std::unique_ptr<OpenedPhraseDb> access;
  if (!Open(args[0], false, &path, &access)) return kFailed;
  int total = 0;
  if (!Total(&total)) return kFailed;
  int a = 0;
  int b = 0;
  // Both numbers are range-checked before anything changes. An invalid second number stops the
  // swap even when the first is valid.
  if (!NumberArg(args[1], total, &a) || !NumberArg(args[2], total, &b)) return kUsage;
  if (!SwapPhrases(a, b)) return Failed(Say(Msg::kCannotSwap));
  return kOk;
}

int CmdExport(const Args& args) {
  std::string path;
  std::unique_ptr<OpenedPhraseDb> access;
  if (!Open(args[0], true, &path, &access)) return kFailed;
  std::vector<std::string> phrases;
  int unread = 0;
  if (!ReadAllPhrases(&phrases, &unread)) {
    return Failed(unread > 0 ? Say(Msg::kPhraseUnread, {std::to_string(unread)})
                             : Say(Msg::kCannotCount));
  }
  std::string out;
  int bad = 0;
  // The export fails as a whole if any phrase has no GBK-text form; bad names that phrase. Nothing
  // reaches stdout because out is only printed on success.
  if (!PhraseFileText(phrases, &out, &bad)) {
    Error(Say(Msg::kNotGbkPhrase, {std::to_string(bad)}));
    return kFailed;
  }
  Out(out);
  return kOk;
}

int CmdImport(const Args& args) {
  std::string path;
  if (!DbPathArg(args[0], &path)) return kUsage;
  // The whole file is read and parsed before the database is opened. A bad line therefore leaves
  // the database untouched, and the parsed phrases are appended in one call.
  std::ifstream in(FileArg(args[1]), std::ios::binary);
  if (!in) {
    Error(Say(Msg::kCannotRead, {args[1]}));
    return kFailed;
  }
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PhraseFileRead read = ReadPhraseFile(all);
  if (!read.ok()) {
    Error(Say(Msg::kBadLine,
              {args[1], std::to_string(read.bad_line), PhraseLineFaultText(read.fault)}));
    return kFailed;
  }
  std::unique_ptr<OpenedPhraseDb> access;
  if (!Open(args[0], false, &path, &access)) return kFailed;
  if (!AppendPhrases(read.phrases)) return Failed(Say(Msg::kNothingImported));
  Out(Say(Msg::kImported, {std::to_string(read.phrases.size())}));
  return kOk;
}

int CmdCheck(const Args& args) {
  // A second argument is accepted only when it is exactly "--repair".
  bool repair = args.size() == 2;
  if (repair && args[1] != "--repair") {
    Error("usage: mvtool check DB [--repair]");
    return kUsage;
  }
  std::string path;
  if (!DbPathArg(args[0], &path)) return kUsage;
  std::string out;
  DbCheckResult result;
  if (repair) {
    // Each repair action is listed. The exit status then comes from the check made after the
    // repair, not from the damage found before it.
    DbRepairResult repaired = RepairRecordDb(path);
    for (const std::string& action : repaired.actions) out += "repair: " + action + "\n";
    result = repaired.after;
  } else {
    result = CheckRecordDb(path);
  }
  for (const DbFault& fault : result.faults) {
    // Faults that a repair can reclaim are marked "leftover: ", so they can be told apart from
    // real damage.
    out += (IsReclaimable(fault.kind) ? "leftover: " : "") + DbFaultText(fault) + "\n";
  }
  const std::string figures = std::to_string(result.records) + " phrases, " +
                              std::to_string(result.blocks) + " memo blocks, " +
                              std::to_string(result.free_blocks) + " free";
  int status = kOk;
  // clean gives exit 0. sound with only leftovers gives exit 3 (kLeftovers). Anything else counts
  // as damaged and gives exit 1. This report is always in English, whatever ToolLanguage says.
  if (result.clean()) {
    out += "sound: " + figures + "\n";
  } else if (result.sound()) {
    out += "sound: " + figures + "; " + std::to_string(result.faults.size()) +
           " leftover(s) of an interrupted write, nothing lost (check --repair reclaims them)\n";
    status = kLeftovers;
  } else {
    out += std::to_string(result.faults.size()) + " fault(s)\n";
    status = kFailed;
  }
  Out(out);
  return status;
}

}  // namespace mv::tool
