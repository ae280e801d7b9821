#include "core/backup.h"

#include "core/fs.h"
#include "core/zip.h"

namespace mv {
namespace {

// The path without trailing separators.
std::string WithoutTrailingSeparators(const std::string& path) {
  std::string out = path;
  while (EndsWithSeparator(out) && !IsRootPath(out)) out.pop_back();
  return out;
}

bool RemoveAnything(const std::string& path) {
  if (!PathExists(path)) return true;
  return IsFolder(path) ? DeleteFolderTree(path) : RemoveFile(path);
}

}  // namespace

RestoreResult RestoreDataFolder(const std::string& archive, const std::string& data_folder) {
  if (archive.empty() || data_folder.empty()) return RestoreResult::kBadPath;
  std::string folder = WithoutTrailingSeparators(data_folder);
  if (IsRootPath(folder) || IsRootPath(ResolvedFullPath(folder))) return RestoreResult::kBadPath;
  if (!PathExists(archive) || IsFolder(archive)) return RestoreResult::kNoArchive;

  // Beside the data folder, so that the final renames stay on one volume.
  std::string staging = folder + ".restore";
  std::string old = folder + ".old";
  if (!RemoveAnything(staging)) return RestoreResult::kNotReplaced;
  int extracted = UnzipToFolder(archive, staging);
  if (extracted != 1) {
    RemoveAnything(staging);
    return extracted == -1 ? RestoreResult::kNoArchive : RestoreResult::kNotABackup;
  }

  bool had_data = PathExists(folder);
  if (had_data) {
    // A leftover ".old" beside a present data folder is an earlier restore's garbage. (When
    // the data folder is missing, ".old" may be the only copy of the data: it is left be.)
    if (!RemoveAnything(old) || !RenameNoReplace(folder, old)) {
      RemoveAnything(staging);
      return RestoreResult::kNotReplaced;
    }
  }
  if (!RenameNoReplace(staging, folder)) {
    if (had_data) RenameNoReplace(old, folder);
    RemoveAnything(staging);
    return RestoreResult::kNotReplaced;
  }
  if (had_data) RemoveAnything(old);
  return RestoreResult::kRestored;
}

}  // namespace mv
