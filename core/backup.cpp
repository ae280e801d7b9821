#include "core/backup.h"

#include "core/file_io.h"
#include "core/fs.h"
#include "core/text.h"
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
std::string FreeNameBeside(const std::string& folder, const char* suffix, bool clear_leftovers) {
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    std::string name = NameBeside(folder, suffix, attempt);
    if (KindOf(name) == PathKind::kNone) return name;
    if (clear_leftovers && RemoveAnything(name) && KindOf(name) == PathKind::kNone) return name;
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

RestoreResult RestoreDataFolder(const std::string& archive, const std::string& data_folder,
                                std::string* old_copy) {
  if (archive.empty() || data_folder.empty()) return RestoreResult::kBadPath;
  std::string folder = WithoutTrailingSeparators(data_folder);
  bool resolved = false;
  if (IsRootPath(folder) || IsRootPath(FullPath(folder, &resolved)) || !resolved) {
    return RestoreResult::kBadPath;
  }
  if (!PathExists(archive) || IsFolder(archive)) return RestoreResult::kNoArchive;

  // Beside the data folder, so that the final renames stay on one volume. A working folder
  // left by an interrupted restore is garbage.
  std::string staging = FreeNameBeside(folder, ".restore", true);
  if (staging.empty() || !CreateFolder(staging)) return RestoreResult::kCannotWrite;
  ZipFailure why = ZipFailure::kNone;
  int extracted = UnzipToFolder(archive, staging, &why);
  if (extracted != 1) {
    RemoveAnything(staging);
    return NotExtracted(extracted, why);
  }

  bool had_data = KindOf(folder) != PathKind::kNone;
  std::string old;
  if (had_data) {
    // An old copy kept by an earlier restore may be all that is left of the user's data
    // before it: a fresh name is used instead.
    old = FreeNameBeside(folder, ".old", false);
    if (old.empty() || !RenameNoReplace(folder, old)) {
      RemoveAnything(staging);
      return RestoreResult::kNotReplaced;
    }
  }
  if (!RenameNoReplace(staging, folder)) {
    RemoveAnything(staging);
    if (had_data && !RenameNoReplace(old, folder)) {
      if (old_copy != nullptr) *old_copy = old;
      return RestoreResult::kOldSetAside;
    }
    return RestoreResult::kNotReplaced;
  }
  if (had_data && !RemoveAnything(old)) {
    if (old_copy != nullptr) *old_copy = old;
    return RestoreResult::kRestoredOldKept;
  }
  return RestoreResult::kRestored;
}

BackupResult BackUpDataFolder(const BackupPlaces& places) {
  const std::string data_zip = JoinPath(places.staging, Utf8ToGbk("Mv数据.zip"));
  const std::string data_mvd = JoinPath(places.staging, Utf8ToGbk("Mv数据.mvd"));
  CreateFolder(places.staging);
  // A leftover of an interrupted backup would block the rename and go out in place of this
  // backup's data.
  RemoveFile(data_zip);
  RemoveFile(data_mvd);

  ZipFailure why = ZipFailure::kNone;
  bool data_ok = ZipFolder(places.data_folder, data_zip, &why) == 1;
  data_ok = data_ok && RenameNoReplace(data_zip, data_mvd);
  bool program_ok = !places.program.empty() &&
                    CopyFileOver(places.program, JoinPath(places.staging, "Morvane.exe"));

  BackupResult result = BackupResult::kDone;
  if (why == ZipFailure::kTooManyEntries) {
    result = BackupResult::kTooManyEntries;
  } else if (!data_ok) {
    result = BackupResult::kDataFolder;
  } else if (!program_ok) {
    result = BackupResult::kProgram;
  }
  if (result == BackupResult::kDone) {
    // Written beside its name and renamed only when whole: a cut archive never passes for a
    // backup, and an earlier one of the same name stays until a whole one replaces it.
    const std::string partial = TempPathBeside(places.archive);
    if (ZipFolder(places.staging, partial) != 1 || !RenameReplacing(partial, places.archive)) {
      result = BackupResult::kArchive;
      RemoveFile(partial);
    }
  }
  DeleteFolderTree(places.staging);
  return result;
}

}  // namespace mv
