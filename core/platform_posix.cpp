// POSIX side of the platform seam. Byte-range locks are open-file-description locks
// (F_OFD_SETLK): they belong to the open file like Windows' LockFileEx locks, so two opens in
// one process exclude each other and closing one open does not drop the other's locks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include "core/platform.h"
#include "core/posix_open.h"

namespace mv {
namespace {

// What a FileHandle points to: the descriptor, and whether it may take write locks (a file
// opened for reading only takes read locks, which still exclude every writer).
struct PosixFile {
  int fd;
  bool writable;
};

// The handle is the address of the PosixFile that Open allocates and Close deletes; it is not
// valid after Close.
PosixFile* FromHandle(FileHandle file) { return reinterpret_cast<PosixFile*>(file); }

// Anything unlisted becomes kOther. EISDIR and ENXIO are what OpenRegularFile sets for a directory
// or another non-regular file.
FileError FromErrno(int error) {
  switch (error) {
    case 0: return FileError::kNone;
    case ENOENT: return FileError::kNotFound;
    case ENOTDIR: case ENAMETOOLONG: case EINVAL: case ELOOP: return FileError::kBadPath;
    case EMFILE: case ENFILE: return FileError::kTooManyOpen;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ENXIO:
      return FileError::kAccessDenied;
    case EBADF: return FileError::kBadHandle;
    case ESPIPE: case EOVERFLOW: return FileError::kSeek;
    case EIO: return FileError::kHardware;
    case EAGAIN: return FileError::kLockConflict;
    case ENOSPC: case EDQUOT: case EFBIG: return FileError::kDiskFull;
    default: return FileError::kOther;
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  // kCreate truncates an existing file to zero. On failure *file stays kNoFile and the open's
  // errno is mapped.
  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    *file = kNoFile;
    int flags = 0;
    switch (mode) {
      case FileMode::kRead: flags |= O_RDONLY; break;
      case FileMode::kReadWrite: flags |= O_RDWR; break;
      case FileMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd = OpenRegularFile(path, flags);
    if (fd < 0) return FromErrno(errno);
    *file = reinterpret_cast<FileHandle>(new PosixFile{fd, mode != FileMode::kRead});
    return FileError::kNone;
  }

  // Closing the descriptor also drops the open-file-description locks taken through it.
  void Close(FileHandle file) override {
    if (file == kNoFile) return;
    PosixFile* f = FromHandle(file);
    ::close(f->fd);
    delete f;
  }

  // pread may return fewer bytes than asked, so it loops and retries EINTR. A zero return is the
  // end of the file and ends the loop with no error: reading 8 bytes at offset 6 of a 10-byte file
  // gives *done 4.
  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    *done = 0;
    if (offset < 0) return FileError::kSeek;
    auto* out = static_cast<char*>(data);
    while (*done < size) {
      ssize_t n = ::pread(FromHandle(file)->fd, out + *done, size - *done,
                          static_cast<off_t>(offset + static_cast<std::int64_t>(*done)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FromErrno(errno);
      if (n == 0) break;
      *done += static_cast<std::size_t>(n);
    }
    return FileError::kNone;
  }

  // Loops until every byte is written. A zero-byte pwrite is reported as kDiskFull rather than
  // retried forever. Bytes written before an error stay in the file.
  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    if (offset < 0) return FileError::kSeek;
    auto* in = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
      ssize_t n = ::pwrite(FromHandle(file)->fd, in + written, size - written,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FromErrno(errno);
      if (n == 0) return FileError::kDiskFull;
      written += static_cast<std::size_t>(n);
    }
    return FileError::kNone;
  }

  FileError Size(FileHandle file, std::int64_t* size) override {
    struct stat st {};
    if (::fstat(FromHandle(file)->fd, &st) != 0) return FromErrno(errno);
    *size = static_cast<std::int64_t>(st.st_size);
    return FileError::kNone;
  }

  // Negative sizes are refused before ftruncate; growing the file fills it with zeros.
  FileError Resize(FileHandle file, std::int64_t size) override {
    if (size < 0) return FileError::kSeek;
    if (::ftruncate(FromHandle(file)->fd, static_cast<off_t>(size)) != 0) return FromErrno(errno);
    return FileError::kNone;
  }

  FileError Sync(FileHandle file) override {
    if (::fsync(FromHandle(file)->fd) != 0) return FromErrno(errno);
    return FileError::kNone;
  }

  // A read lock excludes other opens' write locks but not their read locks; a write lock excludes
  // both.
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    PosixFile* f = FromHandle(file);
    return SetLock(f->fd, f->writable ? F_WRLCK : F_RDLCK, offset, length);
  }

  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    return SetLock(FromHandle(file)->fd, F_UNLCK, offset, length);
  }

 private:
  // Uses the non-waiting F_OFD_SETLK and retries only on EINTR. With fcntl, a length of 0 locks to
  // the end of the file, however far it grows.
  static FileError SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0;  // required for open-file-description locks
    int rc;
    do {
      rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return FileError::kNone;
    // POSIX lets a refused lock report either EACCES or EAGAIN, so both mean a conflict.
    if (errno == EACCES || errno == EAGAIN) return FileError::kLockConflict;
    return FromErrno(errno);
  }
};

}  // namespace

// Made on first use; a function-local static is initialised only once, even across threads.
FileSystem& NativeFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

// Compares the full paths byte for byte, letter case included. When FullPath cannot form a path it
// returns the one given, so such paths compare as typed.
bool SamePath(const std::string& a, const std::string& b) { return FullPath(a) == FullPath(b); }

std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The engine is seeded once from random_device on the first call. A below of 1 or less gives 0
// without drawing.
int RandomInt(int below) {
  static std::mt19937 engine{std::random_device{}()};
  if (below <= 1) return 0;
  return std::uniform_int_distribution<int>(0, below - 1)(engine);
}

// localtime_r fills the caller's tm rather than shared storage. tm counts years from 1900 and
// months from 0, hence the adjustments; tm_sec may reach 60 on a leap second.
LocalTime LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  LocalTime t;
  if (::localtime_r(&now, &tm) == nullptr) return t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

}  // namespace mv
