#include "core/backup.h"

#include "core/fs.h"
#include "core/platform.h"
#include "core/zip.h"

namespace mv {
namespace {

// Names tried beside the data folder before a restore gives up: leftovers that cannot be
// removed are stepped around, never allowed to block every later restore.
constexpr int kNameAttempts = 20;

// The path without trailing separators.
std::string WithoutTrailingSeparators(const std::string& path) {
  std::string out = path;
  while (EndsWithSeparator(out) && !IsRootPath(out)) out.pop_back();
  return out;
}

bool RemoveAnything(const std::string& path) {
  switch (KindOf(path)) {
    case PathKind::kNone:
      return true;
    case PathKind::kFolder:
      return DeleteFolderTree(path);
    case PathKind::kLink:
      // The link itself, also a dangling one; a link to a folder is a folder on Windows.
      return RemoveFile(path) || DeleteFolderTree(path);
    default:
      return RemoveFile(path);
  }
}

std::string NameBeside(const std::string& folder, const char* suffix, int attempt) {
  return folder + suffix + (attempt == 1 ? std::string() : std::to_string(attempt));
}

// The first of folder + suffix, + suffix + "2", ... at which nothing stands, after removing
// what stands there when clear_leftovers is set; "" when there is none.
std::string FreeNameBeside(const std::string& folder, const char* suffix, bool clear_leftovers,
                           const RestoreSteps& steps) {
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    std::string name = NameBeside(folder, suffix, attempt);
    if (KindOf(name) == PathKind::kNone) return name;
    if (clear_leftovers && steps.remove(name) && KindOf(name) == PathKind::kNone) return name;
  }
  return {};
}

RestoreResult NotExtracted(int extracted, ZipFailure why) {
  if (extracted == -1) return RestoreResult::kNoArchive;
  switch (why) {
    case ZipFailure::kNameWithoutGbk:
      return RestoreResult::kNameWithoutGbk;
    case ZipFailure::kCannotWrite:
    case ZipFailure::kDiskFull:
      return RestoreResult::kCannotWrite;
    default:
      return RestoreResult::kNotABackup;
  }
}

}  // namespace

RestoreSteps SystemRestoreSteps() { return {RemoveAnything, RenameNoReplace}; }

RestoreResult RestoreDataFolder(const std::string& archive, const std::string& data_folder,
                                std::string* old_copy, const RestoreSteps& steps) {
  if (archive.empty() || data_folder.empty()) return RestoreResult::kBadPath;
  std::string folder = WithoutTrailingSeparators(data_folder);
  bool resolved = false;
  if (IsRootPath(folder) || IsRootPath(FullPath(folder, &resolved)) || !resolved) {
    return RestoreResult::kBadPath;
  }
  if (!PathExists(archive) || IsFolder(archive)) return RestoreResult::kNoArchive;

  // Beside the data folder, so that the final renames stay on one volume. A working folder
  // left by an interrupted restore is garbage.
  std::string staging = FreeNameBeside(folder, ".restore", true, steps);
  if (staging.empty() || !CreateFolder(staging)) return RestoreResult::kCannotWrite;
  ZipFailure why = ZipFailure::kNone;
  int extracted = UnzipToFolder(archive, staging, &why);
  if (extracted != 1) {
    steps.remove(staging);
    return NotExtracted(extracted, why);
  }

  bool had_data = KindOf(folder) != PathKind::kNone;
  std::string old;
  if (had_data) {
    // An old copy kept by an earlier restore may be all that is left of the user's data
    // before it: a fresh name is used instead.
    old = FreeNameBeside(folder, ".old", false, steps);
    if (old.empty() || !steps.rename(folder, old)) {
      steps.remove(staging);
      return RestoreResult::kNotReplaced;
    }
  }
  if (!steps.rename(staging, folder)) {
    if (had_data) steps.rename(old, folder);
    steps.remove(staging);
    return RestoreResult::kNotReplaced;
  }
  if (had_data && !steps.remove(old)) {
    if (old_copy != nullptr) *old_copy = old;
    return RestoreResult::kRestoredOldKept;
  }
  return RestoreResult::kRestored;
}

}  // namespace mv
