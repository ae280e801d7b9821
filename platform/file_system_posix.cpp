// POSIX side of the file seam. GBK paths become UTF-8 names, "\" becomes "/". Byte-range
// locks are open-file-description locks (F_OFD_SETLK): they belong to the open file like
// Windows' LockFileEx locks, so two opens in one process exclude each other and closing one
// open does not drop the other's locks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_system.h"
#include "platform/gbk.h"
#include "platform/owners_posix.h"
#include "platform/posix_open.h"

namespace mv {
namespace {

// Conversion runs before the slash swap because in GBK the byte 0x5C can be the second byte of a
// two-byte character. Swapping first would break such characters; after UTF-8 conversion, 0x5C
// only ever means a backslash, so "a\b.ini" becomes "a/b.ini".
std::string Native(const std::string& gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  return utf8;
}

// What a FileHandle points to: the descriptor, and whether it may take write locks (a file
// opened for reading only takes read locks, which still exclude every writer).
struct PosixFile {
  UniqueFd fd;
  // This is true for kReadWrite and kCreate opens. Lock picks F_WRLCK or F_RDLCK from it because
  // fcntl refuses a write lock on a descriptor opened for reading only.
  bool writable;
};

// A handle is the address of a PosixFile that Open allocated and Close frees; kNoFile or any other
// value must not reach these two helpers.
PosixFile* FromHandle(FileHandle file) { return reinterpret_cast<PosixFile*>(file); }
int Fd(FileHandle file) { return FromHandle(file)->fd.get(); }

// Several errno values fold into one FileError, and any value not listed becomes kOther. EEXIST
// and ENOTEMPTY both become kAccessDenied, so a name already taken or a folder that still has
// entries reports as denied.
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
    case EEXIST: case ENOTEMPTY: return FileError::kAccessDenied;
    default: return FileError::kOther;
  }
}

FileError LastError() { return FromErrno(errno); }

FileError SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required for open-file-description locks
  int rc;
  // Only an interrupting signal repeats the call; F_OFD_SETLK never waits for a lock, so a
  // conflict fails at once.
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return FileError::kNone;
  // A conflicting lock may fail with either EACCES or EAGAIN, so both become kLockConflict here
  // instead of going through FromErrno, which would turn EACCES into kAccessDenied.
  if (errno == EACCES || errno == EAGAIN) return FileError::kLockConflict;
  return LastError();
}

// A read-only file of that name is replaced, as CREATE_ALWAYS after clearing the attribute
// does on Windows.
int CreateReplacing(const std::string& native) {
  int flags = O_RDWR | O_CREAT | O_TRUNC;
  int fd = OpenRegularFile(native, flags);
  // Success and every error except EACCES return at once; only a permission refusal tries the
  // replacement below.
  if (fd >= 0 || errno != EACCES) return fd;
  struct stat st {};
  // lstat keeps a link from being followed, so only a regular file is unlinked and created anew.
  // Unlinking needs write permission on the folder, not the file, which is why a read-only file
  // gives way; any failure reports EACCES, as the first open did.
  if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::unlink(native.c_str()) != 0) {
    errno = EACCES;
    return -1;
  }
  return OpenRegularFile(native, flags);
}

class PosixFileSystem final : public FileSystem {
 public:
  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    *file = kNoFile;
    if (path.empty()) return FileError::kBadPath;
    std::string native = Native(path);
    int fd = -1;
    switch (mode) {
      case FileMode::kRead: fd = OpenRegularFile(native, O_RDONLY); break;
      case FileMode::kReadWrite: fd = OpenRegularFile(native, O_RDWR); break;
      case FileMode::kCreate: fd = CreateReplacing(native); break;
    }
    // On any failure *file stays kNoFile. On success it holds a new PosixFile that only Close
    // frees.
    if (fd < 0) return LastError();
    *file = reinterpret_cast<FileHandle>(new PosixFile{UniqueFd(fd), mode != FileMode::kRead});
    return FileError::kNone;
  }

  FileError Close(FileHandle file) override {
    if (file == kNoFile) return FileError::kBadHandle;
    PosixFile* f = FromHandle(file);
    // The PosixFile is freed whether or not the close succeeded, so the handle is dead either way.
    // errno is taken right after the close, before the delete.
    bool closed = f->fd.Close();
    int error = errno;
    delete f;
    return closed ? FileError::kNone : FromErrno(error);
  }

  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    *done = 0;
    if (offset < 0) return FileError::kSeek;
    auto* out = static_cast<char*>(data);
    // pread may return fewer bytes than asked, so the loop continues from where it stopped. A
    // return of 0 is the end of the file and ends the loop without error; asking 100 bytes at
    // offset 90 of a 150-byte file gives *done 60.
    while (*done < size) {
      ssize_t n = ::pread(Fd(file), out + *done, size - *done,
                          static_cast<off_t>(offset + static_cast<std::int64_t>(*done)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError();
      if (n == 0) break;
      *done += static_cast<std::size_t>(n);
    }
    return FileError::kNone;
  }

  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    if (offset < 0) return FileError::kSeek;
    auto* in = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
      ssize_t n = ::pwrite(Fd(file), in + written, size - written,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError();
      // A pwrite that writes nothing makes no progress, so it is reported as a full disk rather
      // than retried forever.
      if (n == 0) return FileError::kDiskFull;
      written += static_cast<std::size_t>(n);
    }
    return FileError::kNone;
  }

  FileError Size(FileHandle file, std::int64_t* size) override {
    struct stat st {};
    if (::fstat(Fd(file), &st) != 0) return LastError();
    *size = static_cast<std::int64_t>(st.st_size);
    return FileError::kNone;
  }

  FileError Resize(FileHandle file, std::int64_t size) override {
    // A negative size is refused before ftruncate, which cuts the file or extends it with zero
    // bytes.
    if (size < 0) return FileError::kSeek;
    if (::ftruncate(Fd(file), static_cast<off_t>(size)) != 0) return LastError();
    return FileError::kNone;
  }

  FileError Sync(FileHandle file) override {
    if (::fsync(Fd(file)) != 0) return LastError();
    return FileError::kNone;
  }

  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    PosixFile* f = FromHandle(file);
    return SetLock(f->fd.get(), f->writable ? F_WRLCK : F_RDLCK, offset, length);
  }

  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    return SetLock(Fd(file), F_UNLCK, offset, length);
  }

  PathKind Kind(const std::string& path, bool follow_links) override {
    struct stat st {};
    if (path.empty()) return PathKind::kNone;
    std::string native = Native(path);
    // stat follows links, so a dangling link fails and reports kNone. lstat reports the link
    // itself, which is why the link test comes first.
    int rc = follow_links ? ::stat(native.c_str(), &st) : ::lstat(native.c_str(), &st);
    if (rc != 0) return PathKind::kNone;
    if (S_ISLNK(st.st_mode)) return PathKind::kLink;
    if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
    return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
  }

  FileError CreateFolder(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    if (::mkdir(Native(path).c_str(), 0755) == 0) return FileError::kNone;
    // EEXIST counts as success only when a folder (or, following links, a link to one) already
    // stands there; a file of that name still fails.
    if (errno == EEXIST && Kind(path, true) == PathKind::kFolder) return FileError::kNone;
    return LastError();
  }

  FileError RemoveFolder(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    std::string native = Native(path);
    struct stat st {};
    // A link is unlinked instead of passed to rmdir, so the link goes and the folder it leads to
    // stays.
    if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return ::unlink(native.c_str()) == 0 ? FileError::kNone : LastError();
    }
    return ::rmdir(native.c_str()) == 0 ? FileError::kNone : LastError();
  }

  FileError Remove(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    return ::unlink(Native(path).c_str()) == 0 ? FileError::kNone : LastError();
  }

  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    if (from.empty() || to.empty()) return FileError::kBadPath;
    std::string src = Native(from);
    std::string dst = Native(to);
    // rename replaces an existing file in one step, so a reader sees either the old file or the
    // new one.
    if (replace) return ::rename(src.c_str(), dst.c_str()) == 0 ? FileError::kNone : LastError();
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
      return FileError::kNone;
    }
    // EINVAL means the file system lacks RENAME_NOREPLACE and ENOSYS means renameat2 itself is
    // missing; any other error, including EEXIST (mapped to kAccessDenied), is final.
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    // A file system without RENAME_NOREPLACE: check first (not atomic, but nothing else
    // writes the data folder meanwhile).
    struct stat st {};
    // An existing destination, even a dangling link, is reported as kAccessDenied, the same result
    // an EEXIST from renameat2 gives.
    if (::lstat(dst.c_str(), &st) == 0) return FileError::kAccessDenied;
    return ::rename(src.c_str(), dst.c_str()) == 0 ? FileError::kNone : LastError();
  }

  FileError List(const std::string& folder, std::vector<FolderEntry>* entries) override {
    // The list is emptied first, so a failure leaves no partial entries from an earlier call.
    entries->clear();
    if (folder.empty()) return FileError::kBadPath;
    std::string native = Native(folder);
    UniqueDir dir(::opendir(native.c_str()));
    if (!dir) return LastError();
    for (;;) {
      // readdir returns nullptr both at the end and on error, and only errno tells them apart, so
      // it is reset before each call and checked after the loop.
      errno = 0;
      dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      FolderEntry out;
      out.name = Utf8ToGbk(name, &out.name_ok);
      struct stat st {};
      std::string child = native + "/" + name;
      if (::lstat(child.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        out.is_link = true;
        // A link's kind comes from what it leads to; a dangling link gets mode 0 and so is not a
        // folder. If lstat fails, the zeroed st also gives is_folder false.
        if (::stat(child.c_str(), &st) != 0) st.st_mode = 0;
      }
      out.is_folder = S_ISDIR(st.st_mode);
      entries->push_back(std::move(out));
    }
    return errno == 0 ? FileError::kNone : LastError();
  }

  FileError GetTimes(const std::string& path, FileTimes* times) override {
    struct stat st {};
    if (path.empty()) return FileError::kBadPath;
    // stat follows links and keeps whole seconds only. The status-change time is reported as
    // created.
    if (::stat(Native(path).c_str(), &st) != 0) return LastError();
    times->modified = st.st_mtim.tv_sec;
    times->accessed = st.st_atim.tv_sec;
    times->created = st.st_ctim.tv_sec;
    return FileError::kNone;
  }

  FileError SetTimes(const std::string& path, const FileTimes& times) override {
    if (path.empty()) return FileError::kBadPath;
    // The zeroed array leaves both nanosecond fields at 0. utimensat takes the access time first
    // and the modification time second, and times.created is not used.
    timespec ts[2] = {};
    ts[0].tv_sec = static_cast<time_t>(times.accessed);
    ts[1].tv_sec = static_cast<time_t>(times.modified);
    if (::utimensat(AT_FDCWD, Native(path).c_str(), ts, 0) != 0) return LastError();
    return FileError::kNone;
  }

  FileError SetNormal(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    struct stat st {};
    std::string native = Native(path);
    if (::stat(native.c_str(), &st) != 0) return LastError();
    // The other permission bits (up to 07777) are kept and owner read and write are added, so mode
    // 0444 becomes 0644.
    if (::chmod(native.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0) return LastError();
    return FileError::kNone;
  }

  FileError FreeSpace(const std::string& path, std::uint64_t* bytes) override {
    struct statvfs vfs {};
    // An empty path asks about the working folder. Free space is the blocks an unprivileged caller
    // may use times the fragment size, so 1000 blocks of 4096 bytes give 4096000.
    std::string native = path.empty() ? "." : Native(path);
    if (::statvfs(native.c_str(), &vfs) != 0) return LastError();
    *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return FileError::kNone;
  }

  std::string FullPath(const std::string& path, bool* ok) override {
    *ok = false;
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(Native(path), ec);
    if (ec) return path;
    std::filesystem::path full = std::filesystem::weakly_canonical(absolute, ec);
    if (ec) return path;
    bool converted = false;
    std::string gbk = Utf8ToGbk(full.string(), &converted);
    if (!converted) return path;
    *ok = true;
    return gbk;
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  // The native file system is built on the first call and shared by every later call.
  static PosixFileSystem fs;
  return fs;
}

// Full paths are compared byte for byte, so letter case counts. If a path cannot be resolved, it
// is compared as given.
bool SamePath(const std::string& a, const std::string& b) { return FullPath(a) == FullPath(b); }

}  // namespace mv
