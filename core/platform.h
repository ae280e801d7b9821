// The platform seam: files with positioned reads and writes, byte-range locks, a clock.
// The portable code (the record database above all) reaches the operating system only
// through here. The POSIX side is core/platform_posix.cpp, the Win32 side
// runtime/platform_win.cpp.
//
// Files are reached through a FileSystem object. Tests replace it (SetFileSystem) with one
// that wraps the native one and fails or cuts chosen writes, the way SQLite's test VFS does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/local_time.h"  // the clock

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
  kRead,       // existing file, reading only; others may read and write it too
  kReadWrite,  // existing file, reading and writing; others may read and write it too
  kCreate,     // new or emptied file, reading and writing, shared with nobody while open
};

// An open file of the native file system (a HANDLE on Windows). kNoFile when none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // path is GBK bytes: converted to UTF-16 on Windows, passed unchanged on POSIX.
  virtual FileError Open(const std::string& path, FileMode mode, FileHandle* file) = 0;
  virtual void Close(FileHandle file) = 0;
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
};

// The operating system's files.
FileSystem& NativeFileSystem();
// The file system the portable code uses: the native one unless a test replaced it.
FileSystem& CurrentFileSystem();
// Replaces the current file system (nullptr: the native one again); returns the one before.
// Files keep the file system they were opened with.
FileSystem* SetFileSystem(FileSystem* fs);

// The absolute form of a GBK path (a relative one taken from the working directory), with "."
// and ".." resolved the way the system resolves them and, on POSIX, the symbolic links of the
// part that exists. When it cannot be formed: the path as given, and *ok (when given) false.
std::string FullPath(const std::string& path, bool* ok = nullptr);
// Whether two paths name the same file: their full paths compared as the platform compares
// names (ignoring letter case on Windows).
bool SamePath(const std::string& a, const std::string& b);

// Milliseconds from an arbitrary start, never going back.
std::int64_t MonotonicMs();
void SleepMs(int ms);
// A random integer in 0 .. below - 1 (below at least 1).
int RandomInt(int below);

}  // namespace mv
