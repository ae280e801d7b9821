// Putting a backup archive back into the data folder without ever losing the folder: the
// archive is extracted beside the data folder first, and only a whole extraction takes the
// data folder's place.
#pragma once

#include <string>

namespace mv {

enum class RestoreResult {
  kRestored,     // the data folder now holds exactly the archive's contents
  kBadPath,      // a path is empty, or the data folder would be a drive root
  kNoArchive,    // the archive file does not exist
  kNotABackup,   // not a readable archive (refused, damaged, too big for the disk);
                 // the data folder is as it was
  kNotReplaced,  // extracted whole, but the data folder could not be swapped (a file in it
                 // in use?); the data folder is as it was
};

// Extracts archive into data_folder + ".restore" (any leftover of that name is removed
// first); when every entry came out whole, renames the data folder to data_folder + ".old",
// the new one into place, and only then deletes the old one. On any failure the data folder
// stays as it was and the staging folder is removed.
RestoreResult RestoreDataFolder(const std::string& archive, const std::string& data_folder);

}  // namespace mv
