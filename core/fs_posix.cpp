// POSIX side of the file layer. Paths arrive as GBK; the file system here holds UTF-8
// names, and "\" is taken as "/" so that the core can build paths the Windows way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/fs.h"
#include "core/local_time.h"
#include "core/platform.h"
#include "core/posix_open.h"
#include "core/text.h"

namespace mv {
namespace {

// GBK becomes UTF-8 first; multi-byte UTF-8 sequences hold no byte below 0x80, so each backslash
// left is a real separator and becomes '/'.
std::string Native(const std::string& gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  return utf8;
}

// The handle holds the descriptor number.
int Fd(intptr_t handle) { return static_cast<int>(handle); }

// lstat reports a link itself, not its target.
bool LstatNative(const std::string& native, struct stat* st) {
  return ::lstat(native.c_str(), st) == 0;
}

// Removes everything below and including a folder; symbolic links are unlinked, not
// followed.
bool DeleteNativeTree(const std::string& native) {
  bool ok = true;
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = native + "/" + name;
    struct stat st {};
    // An entry that vanished or cannot be examined counts as a failure, but the remaining entries
    // are still removed.
    if (!LstatNative(child, &st)) {
      ok = false;
      continue;
    }
    // On lstat data a link to a folder is not a folder, so it is unlinked and never descended
    // into.
    if (S_ISDIR(st.st_mode)) {
      ok = DeleteNativeTree(child) && ok;
    } else if (::unlink(child.c_str()) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  // rmdir fails while anything remains, so a folder that kept entries reports false.
  return ::rmdir(native.c_str()) == 0 && ok;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as absent.
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PathKind KindOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || !LstatNative(Native(path), &st)) return PathKind::kNone;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  if (::mkdir(Native(path).c_str(), 0755) == 0) return true;
  // EEXIST counts as success only when a folder stands there, not a file of that name.
  return errno == EEXIST && IsFolder(path);
}

bool DeleteFolderTree(const std::string& path) {
  bool resolved = false;
  // The same refusals as the portable version: neither the path as written nor its resolved form
  // may be a root.
  if (IsRootPath(path) || IsRootPath(FullPath(path, &resolved)) || !resolved) return false;
  std::string native = Native(path);
  struct stat st {};
  if (!LstatNative(native, &st)) return false;
  // A link passed as the folder is unlinked, and its target is left alone.
  if (S_ISLNK(st.st_mode)) return ::unlink(native.c_str()) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  return DeleteNativeTree(native);
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  File in;
  File out;
  if (!in.OpenForRead(from) || !out.CreateForWrite(to)) return false;
  char buffer[64 * 1024];
  for (;;) {
    size_t got = 0;
    if (!in.Read(buffer, sizeof buffer, &got)) return false;
    if (got == 0) break;
    if (!out.Write(buffer, got)) return false;
  }
  if (!out.Close()) return false;
  // Like CopyFileW, the copy keeps the source's modification time.
  FileTimes times;
  // Only access and modification times can be set back here; failing to copy them does not fail
  // the copy.
  if (GetFileTimes(from, &times)) SetFileTimes(to, times);
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  std::string src = Native(from);
  std::string dst = Native(to);
  // RENAME_NOREPLACE makes the existence check and the rename one step; it fails when the target
  // exists.
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // EINVAL or ENOSYS mean the flag or the call is not supported; any other error is a real
  // failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check first (not atomic, but nothing else
  // writes the data folder meanwhile).
  struct stat st {};
  if (::lstat(dst.c_str(), &st) == 0) return false;
  return ::rename(src.c_str(), dst.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
  return !path.empty() && ::unlink(Native(path).c_str()) == 0;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::string native = Native(folder);
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry out;
    // A name with no GBK form is still listed, with name_ok false, so callers can tell it apart.
    out.name = Utf8ToGbk(name, &out.name_ok);
    struct stat st {};
    std::string child = native + "/" + name;
    if (LstatNative(child, &st) && S_ISLNK(st.st_mode)) {
      out.is_link = true;
      // For a link, is_folder reflects the target; a dangling link gets mode 0 and so is not a
      // folder.
      if (::stat(child.c_str(), &st) != 0) st.st_mode = 0;
    }
    out.is_folder = S_ISDIR(st.st_mode);
    entries->push_back(std::move(out));
  }
  ::closedir(dir);
  return true;
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  struct stat st {};
  if (path.empty() || ::stat(Native(path).c_str(), &st) != 0) return false;
  times->modified = st.st_mtim.tv_sec;
  times->accessed = st.st_atim.tv_sec;
  // st_ctim is the inode change time, stored as the creation time.
  times->created = st.st_ctim.tv_sec;
  return true;
}

bool SetFileTimes(const std::string& path, const FileTimes& times) {
  // Nanoseconds stay zero, so whole seconds are set; ts[0] is access, ts[1] modification, and
  // created is not applied.
  timespec ts[2] = {};
  ts[0].tv_sec = static_cast<time_t>(times.accessed);
  ts[1].tv_sec = static_cast<time_t>(times.modified);
  return !path.empty() && ::utimensat(AT_FDCWD, Native(path).c_str(), ts, 0) == 0;
}

bool SetAttributesNormal(const std::string& path) {
  struct stat st {};
  std::string native = Native(path);
  if (path.empty() || ::stat(native.c_str(), &st) != 0) return false;
  // The POSIX counterpart of "normal": readable and writable by the owner.
  return ::chmod(native.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

bool FreeDiskBytes(const std::string& path, uint64_t* bytes) {
  struct statvfs vfs {};
  // An empty path asks about the current folder.
  std::string native = path.empty() ? "." : Native(path);
  if (::statvfs(native.c_str(), &vfs) != 0) return false;
  *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

std::string FullPath(const std::string& path, bool* ok) {
  if (ok != nullptr) *ok = false;
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(Native(path), ec);
  // On any failure the input comes back unchanged and *ok stays false.
  if (ec) return path;
  // weakly_canonical resolves the part that exists and keeps the rest as text, so a path not yet
  // created still resolves.
  std::filesystem::path full = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return path;
  bool converted = false;
  std::string gbk = Utf8ToGbk(full.string(), &converted);
  // A result with no GBK form falls back to the input, with *ok false.
  if (!converted) return path;
  if (ok != nullptr) *ok = true;
  return gbk;
}

LocalTime UnixToLocal(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  tm local {};
  LocalTime out;
  // When the conversion fails the default LocalTime is returned.
  if (::localtime_r(&t, &local) == nullptr) return out;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return out;
}

int64_t LocalToUnix(const LocalTime& local) {
  tm t {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  // -1 lets mktime decide whether daylight saving applies to that date.
  t.tm_isdst = -1;
  return static_cast<int64_t>(::mktime(&t));
}

File::~File() { Close(); }

// The moved-from object gets kInvalid, so its destructor closes nothing.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

bool File::OpenForRead(const std::string& path) {
  Close();
  if (path.empty()) return false;
  int fd = OpenRegularFile(Native(path), O_RDONLY);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool File::CreateForWrite(const std::string& path) {
  Close();
  if (path.empty()) return false;
  std::string native = Native(path);
  int fd = OpenRegularFile(native, O_RDWR | O_CREAT | O_TRUNC);
  // A read-only file refuses the open; unlinking it needs write permission on the folder only,
  // after which the name is created anew.
  if (fd < 0 && errno == EACCES) {
    // A read-only file of that name is replaced, as on Windows.
    struct stat st {};
    // Only a regular file is unlinked; a link or folder of that name leaves the open failed.
    if (::lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(native.c_str()) == 0) {
      fd = OpenRegularFile(native, O_RDWR | O_CREAT | O_TRUNC);
    }
  }
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool File::Read(void* buffer, size_t n, size_t* got) {
  *got = 0;
  if (!IsOpen()) return false;
  for (;;) {
    // Retried only on EINTR; a short read is returned as is, and 0 means end of file.
    ssize_t r = ::read(Fd(handle_), buffer, n);
    if (r >= 0) {
      *got = static_cast<size_t>(r);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool File::Write(const void* buffer, size_t n) {
  if (!IsOpen()) return false;
  auto p = static_cast<const char*>(buffer);
  while (n > 0) {
    ssize_t w = ::write(Fd(handle_), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int64_t File::Seek(int64_t offset, SeekFrom from) {
  if (!IsOpen()) return -1;
  int whence = from == SeekFrom::kBegin ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  // lseek returns -1 on failure, which matches the -1 that Seek promises.
  return static_cast<int64_t>(::lseek(Fd(handle_), static_cast<off_t>(offset), whence));
}

// A zero seek from the current position reports the position without moving it.
int64_t File::Tell() { return Seek(0, SeekFrom::kCurrent); }

int64_t File::Size() {
  struct stat st {};
  if (!IsOpen() || ::fstat(Fd(handle_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Close() {
  if (!IsOpen()) return true;
  int fd = Fd(handle_);
  // Cleared before closing, so a failed close is not tried again by the destructor.
  handle_ = kInvalid;
  return ::close(fd) == 0;
}

}  // namespace mv
