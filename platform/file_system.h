// The file seam: every file and folder operation of the program goes through one FileSystem
// object, the store's positioned reads and locks as well as the INI writes, whole-file reads,
// the ZIP streams, backups, restores and picture copies. Its POSIX side is
// platform/file_system_posix.cpp, its Win32 side platform/file_system_win.cpp.
//
// Tests replace it (SetFileSystem) with one that wraps the native one and fails or cuts
// chosen calls, the way SQLite's test VFS does.
//
// Paths are GBK bytes on every system: converted to UTF-16 by code page 936 on Windows, to
// UTF-8 on POSIX, where "\" is taken as "/" so that the core can build paths the Windows way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// Operating-system file errors, in the order the record database numbers them.
enum class FileError {
  kNone,
  kNotFound,
  kBadPath,
  kTooManyOpen,
  kAccessDenied,
  kBadHandle,
  kNoRemoveDir,
  kTooManyDirs,
  kSeek,
  kHardware,
  kSharing,
  kLockConflict,  // the range is locked by someone else
  kDiskFull,
  kEndOfFile,
  kOther,
};

enum class FileMode {
  kRead,       // existing file, reading only; others may read, write and delete it meanwhile
  kReadWrite,  // existing file, reading and writing; others may read and write it too
  kCreate,     // new or emptied file (an existing read-only or hidden one is replaced),
               // reading and writing, shared with nobody while open
};

// An open file of the native file system (a HANDLE on Windows). kNoFile when none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

enum class PathKind {
  kNone,  // nothing of that name
  kFile,  // a regular file
  kFolder,
  kLink,   // a symbolic link (also a dangling one) or, on Windows, a junction
  kOther,  // a FIFO, socket or device: never read or written as a file
};

struct FolderEntry {
  std::string name;      // GBK
  bool is_folder = false;  // also a link that leads to a folder
  bool is_link = false;    // symbolic link or junction (reparse point)
  bool name_ok = true;     // false when the name has no GBK form (then name is lossy)
};

// Unix times in seconds. created is the creation time on Windows and the status-change time
// on POSIX (which cannot be set there).
struct FileTimes {
  std::int64_t modified = 0;
  std::int64_t accessed = 0;
  std::int64_t created = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // ---- Open files ----
  // Only regular files open: a FIFO, a device or a console standing at path is refused
  // (kAccessDenied) instead of blocking the program on its first read.
  virtual FileError Open(const std::string& path, FileMode mode, FileHandle* file) = 0;
  // An error here is a write that the system deferred and then could not do.
  virtual FileError Close(FileHandle file) = 0;
  // Reads up to size bytes at offset; *done is what was read, less than size only at the end
  // of the file (reading at or past the end is no error and gives 0).
  virtual FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                           std::size_t* done) = 0;
  // Writes all size bytes at offset, growing the file when needed.
  virtual FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                            std::size_t size) = 0;
  virtual FileError Size(FileHandle file, std::int64_t* size) = 0;
  // Cuts or extends (with zeros) the file to size bytes.
  virtual FileError Resize(FileHandle file, std::int64_t size) = 0;
  // A write barrier: returns once every write and resize before it is on the disk, so that a
  // power loss afterwards keeps them (fsync, FlushFileBuffers). Writes after the last barrier
  // may reach the disk in any order, partly or not at all.
  virtual FileError Sync(FileHandle file) = 0;
  // Locks a byte range without waiting: kLockConflict when another open of the file holds an
  // overlapping lock. Locks belong to the open file, not to the process, so two opens of one
  // file in one process exclude each other as two processes do. A range locked here must be
  // unlocked with the same offset and length, and ranges held at once must not overlap.
  virtual FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) = 0;
  virtual FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) = 0;

  // ---- Names ----
  // What stands at path: with follow_links a link reports what it leads to (kNone when it
  // dangles; on Windows a folder link is a folder), without it the link itself.
  virtual PathKind Kind(const std::string& path, bool follow_links) = 0;
  // One level; kNone also when a folder of that name exists already.
  virtual FileError CreateFolder(const std::string& path) = 0;
  // An empty folder, or a link or junction to a folder (the link, never what it leads to).
  virtual FileError RemoveFolder(const std::string& path) = 0;
  // A file or a link, also a read-only one.
  virtual FileError Remove(const std::string& path) = 0;
  // A file or folder. Without replace it fails when something stands at to; with it an
  // existing file there is replaced in one step (the old or the new, never neither).
  virtual FileError Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Every entry but "." and "..", hidden and system ones too, in the order the system lists
  // them.
  virtual FileError List(const std::string& folder, std::vector<FolderEntry>* entries) = 0;
  virtual FileError GetTimes(const std::string& path, FileTimes* times) = 0;
  virtual FileError SetTimes(const std::string& path, const FileTimes& times) = 0;
  // Clears read-only, hidden, system and archive (on POSIX: readable and writable by the
  // owner).
  virtual FileError SetNormal(const std::string& path) = 0;
  // Bytes the caller may still write on the volume that holds path (which must exist).
  virtual FileError FreeSpace(const std::string& path, std::uint64_t* bytes) = 0;
  // What FullPath below gives. A file system that holds its names elsewhere than the disk
  // resolves them itself: the system would spend calls looking for names it does not have.
  virtual std::string FullPath(const std::string& path, bool* ok) = 0;
};

// The operating system's files.
FileSystem& NativeFileSystem();
// The file system the program uses: the native one unless a test replaced it.
FileSystem& CurrentFileSystem();
// Replaces the current file system (nullptr: the native one again); returns the one before.
// Files keep the file system they were opened with.
FileSystem* SetFileSystem(FileSystem* fs);

// The absolute form of a GBK path (a relative one taken from the working directory), with "."
// and ".." resolved the way the system resolves them and, on POSIX, the symbolic links of the
// part that exists. When it cannot be formed: the path as given, and *ok (when given) false.
// Asked of the current file system.
std::string FullPath(const std::string& path, bool* ok = nullptr);
// Whether two paths name the same file: their full paths compared as the platform compares
// names (ignoring letter case on Windows).
bool SamePath(const std::string& a, const std::string& b);

}  // namespace mv
