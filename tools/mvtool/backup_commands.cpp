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
  switch (ZipFolder(folder, archive)) {
    case 1:
      Out("backup written to " + args[1] + "\n");
      return kOk;
    case -1:
      Error("no such folder or file: " + args[0]);
      return kFailed;
    default:
      Error("backup failed: a file could not be read or the archive could not be written");
      return kFailed;
  }
}

int CmdRestore(const Args& args) {
  std::string archive;
  std::string folder;
  if (!GbkPathArg(args[0], &archive) || !GbkPathArg(args[1], &folder)) return kUsage;
  switch (RestoreDataFolder(archive, folder)) {
    case RestoreResult::kRestored:
      Out("restored " + args[0] + " into " + args[1] + "\n");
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
    case RestoreResult::kNotReplaced:
      Error("could not replace " + args[1] + " (in use?); it was left as it was");
      return kFailed;
  }
  return kFailed;
}

}  // namespace mv::tool
