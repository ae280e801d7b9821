// mvtool backup / restore: the same archive routines as the settings window's buttons, so
// archives can be made and checked without the program.
#include <string>

#include "core/backup.h"
#include "core/text.h"
#include "core/zip.h"
#include "tools/mvtool/commands.h"
#include "tools/mvtool/tool_io.h"

namespace mv::tool {
namespace {

// Paths of the archive routines are GBK on every system.
bool GbkPathArg(const std::string& utf8, std::string* gbk) {
  bool ok = false;
  *gbk = Utf8ToGbk(utf8, &ok);
  if (!ok) Error("GBK cannot name the path " + utf8);
  return ok;
}

}  // namespace

int CmdBackup(const Args& args) {
  std::string folder;
  std::string archive;
  if (!GbkPathArg(args[0], &folder) || !GbkPathArg(args[1], &archive)) return kUsage;
  ZipFailure why = ZipFailure::kNone;
  switch (ZipFolder(folder, archive, &why)) {
    case 1:
      Out("backup written to " + args[1] + "\n");
      return kOk;
    case -1:
      Error("no such folder or file: " + args[0]);
      return kFailed;
  }
  switch (why) {
    case ZipFailure::kTooManyEntries:
      Error("backup failed: " + args[0] + " holds more than " + std::to_string(kMaxArchiveEntries) +
            " files and folders, more than a backup can hold; nothing was written");
      break;
    case ZipFailure::kUnreadable:
      Error("backup failed: a file in " + args[0] + " could not be read (left out of " + args[1] +
            ")");
      break;
    default:
      Error("backup failed: the archive " + args[1] + " could not be written");
      break;
  }
  return kFailed;
}

int CmdRestore(const Args& args) {
  std::string archive;
  std::string folder;
  if (!GbkPathArg(args[0], &archive) || !GbkPathArg(args[1], &folder)) return kUsage;
  if (!RegularFileOrNothing(args[0])) return kFailed;
  std::string old_copy;
  switch (RestoreDataFolder(archive, folder, &old_copy)) {
    case RestoreResult::kRestored:
      Out("restored " + args[0] + " into " + args[1] + "\n");
      return kOk;
    case RestoreResult::kRestoredOldKept:
      Out("restored " + args[0] + " into " + args[1] + "\n");
      Error("the old data could not be removed completely; what is left of it is in " +
            GbkToUtf8(old_copy));
      return kOk;
    case RestoreResult::kBadPath:
      Error("refusing to restore into " + args[1]);
      return kUsage;
    case RestoreResult::kNoArchive:
      Error("no such archive: " + args[0]);
      return kFailed;
    case RestoreResult::kNotABackup:
      Error(args[0] + " is not a readable backup; " + args[1] + " was left as it was");
      return kFailed;
    case RestoreResult::kNameWithoutGbk:
      Error(args[0] + " names a file that GBK cannot write; " + args[1] + " was left as it was");
      return kFailed;
    case RestoreResult::kCannotWrite:
      Error("could not extract " + args[0] + " beside " + args[1] +
            " (folder not writable or disk full?); " + args[1] + " was left as it was");
      return kFailed;
    case RestoreResult::kOldSetAside:
      Error(args[1] + " could not be replaced, nor put back; the old data is whole in " +
            GbkToUtf8(old_copy));
      return kFailed;
    case RestoreResult::kNotReplaced:
      Error("could not replace " + args[1] + " (in use?); it was left as it was");
      return kFailed;
  }
  return kFailed;
}

}  // namespace mv::tool
