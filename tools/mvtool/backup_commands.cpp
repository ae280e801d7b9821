// mvtool backup / restore: the same archive routines as the settings window's buttons, so
// archives can be made and checked without the program.
#include <string>

#include "core/backup.h"
#include "core/text.h"
#include "core/zip.h"
#include "tools/mvtool/commands.h"
#include "tools/mvtool/messages.h"
#include "tools/mvtool/tool_io.h"

namespace mv::tool {
namespace {

// Paths of the archive routines are GBK on every system.
bool GbkPathArg(const std::string& utf8, std::string* gbk) {
  // Utf8ToGbk reports through ok whether every character has a GBK form. On failure the message
  // quotes the original UTF-8 argument, and the caller answers kUsage.
  bool ok = false;
  *gbk = Utf8ToGbk(utf8, &ok);
  if (!ok) Error(Say(Msg::kPathNotGbk, {utf8}));
  return ok;
}

}  // namespace

int CmdBackup(const Args& args) {
  std::string folder;
  std::string archive;
  // The second conversion is skipped when the first fails, so at most one path error is printed.
  // main's argument-count check guarantees that args[0] and args[1] exist.
  if (!GbkPathArg(args[0], &folder) || !GbkPathArg(args[1], &archive)) return kUsage;
  ZipFailure why = ZipFailure::kNone;
  // ZipFolder's 1 means written and -1 means the source is missing. Every other value falls
  // through to the switch on why below.
  switch (ZipFolder(folder, archive, &why)) {
    case 1:
      Out(Say(Msg::kBackupWritten, {args[1]}));
      return kOk;
    case -1:
      Error(Say(Msg::kNoSource, {args[0]}));
      return kFailed;
  }
  // why chooses the message. Any other reason, kNone included, is reported as an archive that
  // could not be written.
  switch (why) {
    case ZipFailure::kTooManyEntries:
      Error(Say(Msg::kTooManyEntries, {args[0], std::to_string(kMaxArchiveEntries)}));
      break;
    case ZipFailure::kUnreadable:
      Error(Say(Msg::kUnreadableFile, {args[0], args[1]}));
      break;
    default:
      Error(Say(Msg::kArchiveNotWritten, {args[1]}));
      break;
  }
  return kFailed;
}

int CmdRestore(const Args& args) {
  std::string archive;
  std::string folder;
  if (!GbkPathArg(args[0], &archive) || !GbkPathArg(args[1], &folder)) return kUsage;
  // The archive argument must pass RegularFileOrNothing before RestoreDataFolder touches the
  // folder.
  if (!RegularFileOrNothing(args[0])) return kFailed;
  std::string old_copy;
  // old_copy is only read in the two cases that name where the old data went. It is converted back
  // to UTF-8 for the terminal.
  switch (RestoreDataFolder(archive, folder, &old_copy)) {
    case RestoreResult::kRestored:
      Out(Say(Msg::kRestored, {args[0], args[1]}));
      return kOk;
    case RestoreResult::kRestoredOldKept:
      // The restore succeeded, so the exit status stays kOk. The leftover old data is reported on
      // stderr as a warning.
      Out(Say(Msg::kRestored, {args[0], args[1]}));
      Error(Say(Msg::kOldLeft, {GbkToUtf8(old_copy)}));
      return kOk;
    // A refused target folder is treated as a bad argument (exit 2) rather than a failed piece of
    // work.
    case RestoreResult::kBadPath:
      Error(Say(Msg::kRefuseRestore, {args[1]}));
      return kUsage;
    case RestoreResult::kNoArchive:
      Error(Say(Msg::kNoArchive, {args[0]}));
      return kFailed;
    case RestoreResult::kNotABackup:
      Error(Say(Msg::kNotABackup, {args[0], args[1]}));
      return kFailed;
    case RestoreResult::kNameWithoutGbk:
      Error(Say(Msg::kNameWithoutGbk, {args[0], args[1]}));
      return kFailed;
    case RestoreResult::kCannotWrite:
      Error(Say(Msg::kCannotExtract, {args[0], args[1]}));
      return kFailed;
    case RestoreResult::kOldSetAside:
      Error(Say(Msg::kOldSetAside, {args[1], GbkToUtf8(old_copy)}));
      return kFailed;
    case RestoreResult::kNotReplaced:
      Error(Say(Msg::kNotReplaced, {args[1]}));
      return kFailed;
  }
  // Reached only for a RestoreResult value that no case above lists.
  return kFailed;
}

}  // namespace mv::tool
