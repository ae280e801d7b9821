// Backing the data folder up, and putting a backup archive back into its place without ever
// losing the folder: the archive is extracted beside the data folder first, and only a whole
// extraction takes the data folder's place. Every file operation goes through the file seam,
// so tests fail them at every step.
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
  kOldSetAside,      // extracted whole, the data folder moved aside, and then neither the new
                     // one nor the old one could be put in its place: the old data is whole
                     // under the name given back
  kNotReplaced,      // extracted whole, but the data folder could not be swapped (a file in it
                     // in use?); the data folder is as it was
};

// Extracts archive into a working folder beside the data folder (data_folder + ".restore", or
// ".restore2" ... when an earlier leftover of that name cannot be removed); when every entry
// came out whole, renames the data folder to a free name data_folder + ".old" (".old2" ...;
// an earlier restore's old copy is never touched), the new one into place, and only then
// deletes the old one. On any failure before the swap the data folder stays as it was and the
// working folder is removed. *old_copy, when given, receives the old copy's path for
// kRestoredOldKept and kOldSetAside.
RestoreResult RestoreDataFolder(const std::string& archive, const std::string& data_folder,
                                std::string* old_copy = nullptr);

// Where a backup reads and writes.
struct BackupPlaces {
  std::string data_folder;  // what is backed up
  std::string program;      // the program file that goes beside the data
  std::string staging;      // a working folder (Temp + "备份文件"), removed afterwards
  std::string archive;      // the archive on the desktop
};

// The first step that failed, in the order of the backup.
enum class BackupResult {
  kDone,            // the archive holds the data archive and the program
  kTooManyEntries,  // the data folder holds more entries than an archive may
  kDataFolder,      // the data folder could not be packed whole into the staging folder
  kProgram,         // the program could not be copied into the staging folder
  kArchive,         // the archive could not be written
};

// BackUpData's work: the data folder packed into staging\Mv数据.zip, renamed to Mv数据.mvd,
// the program copied beside it as Morvane.exe, the staging folder packed into the archive.
// Anything short of every step leaves no archive of ours at places.archive (one that stood
// there before is kept when the new one was never begun), since an archive without the data
// would pass for a backup. The staging folder is removed in any case.
BackupResult BackUpDataFolder(const BackupPlaces& places);

}  // namespace mv
