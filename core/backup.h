// Putting a backup archive back into the data folder without ever losing the folder: the
// archive is extracted beside the data folder first, and only a whole extraction takes the
// data folder's place.
#pragma once

#include <string>

namespace mv {

enum class RestoreResult {
  kRestored,         // the data folder now holds exactly the archive's contents
  kRestoredOldKept,  // restored, but (part of) the old data folder could not be removed; it
                     // stays beside the new one under the name given back
  kBadPath,          // a path is empty, or the data folder would be a drive root
  kNoArchive,        // the archive file does not exist
  kNotABackup,       // not a readable archive (refused, damaged); the data folder is as it was
  kNameWithoutGbk,   // the archive names a file in UTF-8 that GBK cannot write; the data
                     // folder is as it was
  kCannotWrite,      // the archive could not be extracted beside the data folder (its parent
                     // folder cannot be written, the disk is full); the data folder is as it was
  kNotReplaced,      // extracted whole, but the data folder could not be swapped (a file in it
                     // in use?); the data folder is as it was
};

// The folder operations a restore performs, so that tests can make them fail where the
// system will not (a test running as root can delete anything).
struct RestoreSteps {
  // Removes whatever stands at a path (file, folder tree, link), true when nothing is left.
  bool (*remove)(const std::string& path);
  bool (*rename)(const std::string& from, const std::string& to);  // fails if `to` exists
};
RestoreSteps SystemRestoreSteps();

// Extracts archive into a working folder beside the data folder (data_folder + ".restore", or
// ".restore2" ... when an earlier leftover of that name cannot be removed); when every entry
// came out whole, renames the data folder to a free name data_folder + ".old" (".old2" ...;
// an earlier restore's old copy is never touched), the new one into place, and only then
// deletes the old one. On any failure before the swap the data folder stays as it was and the
// working folder is removed. *old_copy, when given, receives the old copy's path for
// kRestoredOldKept.
RestoreResult RestoreDataFolder(const std::string& archive, const std::string& data_folder,
                                std::string* old_copy = nullptr,
                                const RestoreSteps& steps = SystemRestoreSteps());

}  // namespace mv
