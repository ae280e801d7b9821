#include "store/team_access.h"

#include "platform/file_system.h"
#include "store/record_db.h"
#include "store/team_library.h"

namespace mv {
namespace {

bool OpensForWriting(const std::string& path) {
  FileSystem& fs = CurrentFileSystem();
  FileHandle file = kNoFile;
  if (fs.Open(path, FileMode::kReadWrite, &file) != FileError::kNone) return false;
  // Nothing was written, so a failed close loses nothing.
  fs.Close(file);
  return true;
}

}  // namespace

bool TeamFilesWritable(const std::string& folder) {
  const std::string data = TeamDbPath(folder);
  return OpensForWriting(data) && OpensForWriting(MemoFilePath(data));
}

}  // namespace mv
