// Win32 side of the file seam: GBK paths become UTF-16 for the wide API, so Chinese names work
// whatever the system's ANSI code page is. Files are shared for reading and writing,
// positioned reads and writes go through OVERLAPPED offsets (the file pointer is never moved),
// LockFileEx locks fail at once instead of waiting.
#include <windows.h>

#include "platform/file_system.h"
#include "platform/owners_win.h"
#include "platform/wide.h"

namespace mv {
namespace {

// Turns a FileHandle back into the HANDLE bits it carries; this is the reverse of the cast Open
// uses when it hands a handle out.
HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Maps a Win32 error code to the portable FileError. Several codes fold into one value: an
// existing target or a non-empty folder reads as kAccessDenied. Any code not listed becomes
// kOther.
FileError FromLastError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return FileError::kNone;
    case ERROR_FILE_NOT_FOUND: return FileError::kNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE: case ERROR_DIRECTORY: case ERROR_FILENAME_EXCED_RANGE:
      return FileError::kBadPath;
    case ERROR_TOO_MANY_OPEN_FILES: return FileError::kTooManyOpen;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: case ERROR_DIR_NOT_EMPTY:
      return FileError::kAccessDenied;
    case ERROR_INVALID_HANDLE: return FileError::kBadHandle;
    case ERROR_CURRENT_DIRECTORY: return FileError::kNoRemoveDir;
    case ERROR_SEEK: case ERROR_NEGATIVE_SEEK: return FileError::kSeek;
    case ERROR_CRC: case ERROR_GEN_FAILURE: case ERROR_NOT_READY: case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return FileError::kHardware;
    case ERROR_SHARING_VIOLATION: return FileError::kSharing;
    case ERROR_LOCK_VIOLATION: case ERROR_IO_PENDING: return FileError::kLockConflict;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return FileError::kDiskFull;
    case ERROR_HANDLE_EOF: return FileError::kEndOfFile;
    default: return FileError::kOther;
  }
}

FileError LastError() { return FromLastError(GetLastError()); }
// Reads the thread's last error only when ok is FALSE, so it must follow the failing call with no
// other API call in between.
FileError Result(BOOL ok) { return ok ? FileError::kNone : LastError(); }

// Positioned I/O carries its 64-bit offset in the two OVERLAPPED halves; offset 0x100000005 gives
// Offset 5 and OffsetHigh 1. A negative offset would become a huge unsigned one, so ReadAt and
// WriteAt reject it before calling here.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED ov{};
  auto u = static_cast<std::uint64_t>(offset);
  ov.Offset = static_cast<DWORD>(u & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(u >> 32);
  return ov;
}

// ReadFile and WriteFile take a DWORD byte count, so larger transfers are cut into pieces of 1
// GiB, each of which fits.
constexpr std::size_t kMaxChunk = 1u << 30;

// The number of 100-ns ticks from the FILETIME epoch to the Unix epoch.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;
constexpr std::int64_t k100nsPerSecond = 10000000LL;

// Joins the two halves into ticks, subtracts the epoch gap and divides by ticks per second,
// flooring rather than truncating. One tick before the Unix epoch gives d = -1, s = 0 and
// remainder -1, so s becomes -1.
std::int64_t ToUnix(const FILETIME& ft) {
  auto t = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
  std::int64_t d = t - kUnixEpochIn100ns;
  std::int64_t s = d / k100nsPerSecond;
  if (d % k100nsPerSecond < 0) --s;  // round toward the past
  return s;
}

// The inverse of ToUnix at whole-second precision: Unix 0 gives exactly kUnixEpochIn100ns ticks,
// and no fraction of a second is restored.
FILETIME ToFileTime(std::int64_t unix_seconds) {
  auto t = static_cast<std::uint64_t>(unix_seconds * k100nsPerSecond + kUnixEpochIn100ns);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

// FindFirstFileW and FindNextFileW also report "." and ".."; List skips exactly these two names.
bool IsDotName(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// CREATE_ALWAYS refuses a read-only file, and a hidden or system one unless the same
// attributes are asked for; a normal file of that name is what the caller wants.
HANDLE CreateReplacing(const std::wstring& wide) {
  // Share mode 0 keeps every other opener out for as long as this handle lives, and Open hands
  // this handle to the caller for kCreate.
  auto create = [&] {
    return CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE h = create();
  // Only an access-denied failure earns a second try; success, or any other failure, goes back
  // with its last error intact.
  if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return h;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  // A folder of that name, attributes that cannot be read, or attributes that cannot be cleared
  // all end as access denied, so the caller's LastError maps to kAccessDenied.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return create();
}

// A virus scanner or indexer often holds a just-written file for a moment; a replacing rename
// is tried a few times before it is given up.
BOOL ReplaceWithRetry(const std::wstring& from, const std::wstring& to) {
  // Makes at most five tries (attempt 0 to 4) with a 20 ms sleep between them, so a held file
  // costs about 80 ms before the error is returned.
  for (int attempt = 0;; ++attempt) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return TRUE;
    }
    DWORD error = GetLastError();
    bool transient = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                     error == ERROR_LOCK_VIOLATION;
    // A non-transient error returns at once, and GetLastError still holds its code for Result.
    if (!transient || attempt == 4) return FALSE;
    Sleep(20);
  }
}

class WinFileSystem final : public FileSystem {
 public:
  // On any failure *file stays kNoFile. kCreate creates or replaces through CreateReplacing; every
  // other mode opens only an existing file.
  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    *file = kNoFile;
    std::wstring wide = Wide(path);
    // An empty wide path is refused as a bad path before any system call is made.
    if (wide.empty()) return FileError::kBadPath;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode == FileMode::kCreate) {
      h = CreateReplacing(wide);
    } else {
      // Any mode but kRead asks for write access too. Write handles do not share delete, so the
      // file cannot be deleted or renamed through another handle while this one is held.
      DWORD access = mode == FileMode::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
      // Reads also share with deleters, so a file another program is replacing still reads.
      DWORD share = mode == FileMode::kRead
                        ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                        : FILE_SHARE_READ | FILE_SHARE_WRITE;
      h = CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    }
    // The handle stays owned here until the disk-type check passes; only then is it released to
    // the caller.
    UniqueFileHandle owned(h);
    if (!owned) return LastError();
    // A console ("CON") or a pipe opens like a file, but its reads may never end.
    if (GetFileType(owned.get()) != FILE_TYPE_DISK) return FileError::kAccessDenied;
    *file = reinterpret_cast<FileHandle>(owned.release());
    return FileError::kNone;
  }

  // Closing kNoFile is refused as kBadHandle instead of being passed to CloseHandle.
  FileError Close(FileHandle file) override {
    if (file == kNoFile) return FileError::kBadHandle;
    return Result(CloseHandle(ToHandle(file)));
  }

  // Returns kNone with *done short of size when the end of file comes first, so callers find the
  // end by comparing *done to size. Each piece is read at offset + *done through OVERLAPPED, so
  // the file pointer is never used.
  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    *done = 0;
    if (offset < 0) return FileError::kSeek;
    auto* out = static_cast<char*>(data);
    while (*done < size) {
      std::size_t part = size - *done < kMaxChunk ? size - *done : kMaxChunk;
      OVERLAPPED ov = At(offset + static_cast<std::int64_t>(*done));
      DWORD got = 0;
      if (!ReadFile(ToHandle(file), out + *done, static_cast<DWORD>(part), &got, &ov)) {
        DWORD error = GetLastError();
        // On a synchronous handle, a positioned read at or past the end fails with
        // ERROR_HANDLE_EOF. This is the normal end of the file and is not treated as an error.
        if (error == ERROR_HANDLE_EOF) break;
        return FromLastError(error);
      }
      // A zero-byte success also means end of file, and stopping here keeps the loop from
      // spinning.
      if (got == 0) break;
      *done += got;
    }
    return FileError::kNone;
  }

  // Returns kNone only after every byte is written; bytes written before an error stay in the
  // file.
  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    if (offset < 0) return FileError::kSeek;
    auto* in = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
      std::size_t part = size - written < kMaxChunk ? size - written : kMaxChunk;
      OVERLAPPED ov = At(offset + static_cast<std::int64_t>(written));
      DWORD put = 0;
      if (!WriteFile(ToHandle(file), in + written, static_cast<DWORD>(part), &put, &ov)) {
        return LastError();
      }
      // A successful write that stored nothing would loop forever, so it is reported as a full
      // disk.
      if (put == 0) return FileError::kDiskFull;
      written += put;
    }
    return FileError::kNone;
  }

  FileError Size(FileHandle file, std::int64_t* size) override {
    LARGE_INTEGER li{};
    if (!GetFileSizeEx(ToHandle(file), &li)) return LastError();
    *size = li.QuadPart;
    return FileError::kNone;
  }

  // Sets the end of file by handle, growing or cutting the file, without moving the file pointer
  // as a seek followed by SetEndOfFile would.
  FileError Resize(FileHandle file, std::int64_t size) override {
    if (size < 0) return FileError::kSeek;
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = size;
    return Result(
        SetFileInformationByHandle(ToHandle(file), FileEndOfFileInfo, &info, sizeof info));
  }

  // FlushFileBuffers writes the file's cached data and metadata to the device, and it needs a
  // handle with write access.
  FileError Sync(FileHandle file) override { return Result(FlushFileBuffers(ToHandle(file))); }

  // The lock is exclusive and does not wait: a range that another handle holds fails at once, and
  // ERROR_LOCK_VIOLATION maps to kLockConflict. The length is split like the offset, low DWORD
  // first.
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    OVERLAPPED ov = At(offset);
    auto len = static_cast<std::uint64_t>(length);
    return Result(LockFileEx(ToHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                             0, static_cast<DWORD>(len & 0xFFFFFFFFu),
                             static_cast<DWORD>(len >> 32), &ov));
  }

  // Windows unlocks only a range that exactly matches one locked before, so offset and length must
  // be the ones given to Lock.
  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    OVERLAPPED ov = At(offset);
    auto len = static_cast<std::uint64_t>(length);
    return Result(UnlockFileEx(ToHandle(file), 0, static_cast<DWORD>(len & 0xFFFFFFFFu),
                               static_cast<DWORD>(len >> 32), &ov));
  }

  // When follow_links is set, the reparse bit is ignored and the entry's own directory bit alone
  // chooses kFolder or kFile. Device names give kOther.
  PathKind Kind(const std::string& path, bool follow_links) override {
    if (path.empty()) return PathKind::kNone;
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow_links) return PathKind::kLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::kOther : PathKind::kFile;
  }

  FileError CreateFolder(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return FileError::kNone;
    DWORD error = GetLastError();
    // Creating a folder that already exists counts as success. When the name belongs to a file
    // instead, ERROR_ALREADY_EXISTS maps to kAccessDenied.
    if (error == ERROR_ALREADY_EXISTS && Kind(path, true) == PathKind::kFolder) {
      return FileError::kNone;
    }
    return FromLastError(error);
  }

  FileError RemoveFolder(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    std::wstring wide = Wide(path);
    // A read-only folder refuses to go.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A failure of the attribute change is ignored, and RemoveDirectoryW reports the error. A
    // folder that still has entries fails with ERROR_DIR_NOT_EMPTY, which is reported as
    // kAccessDenied.
    return Result(RemoveDirectoryW(wide.c_str()));
  }

  FileError Remove(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    std::wstring wide = Wide(path);
    if (DeleteFileW(wide.c_str())) return FileError::kNone;
    DWORD error = GetLastError();
    // Only access denied, the read-only case, earns a second try after the attributes are cleared.
    if (error != ERROR_ACCESS_DENIED) return FromLastError(error);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    return Result(DeleteFileW(wide.c_str()));
  }

  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    if (from.empty() || to.empty()) return FileError::kBadPath;
    std::wstring src = Wide(from);
    std::wstring dst = Wide(to);
    if (replace) return Result(ReplaceWithRetry(src, dst));
    // Without replace, an existing destination makes MoveFileExW fail, so an existing target is
    // never overwritten.
    return Result(MoveFileExW(src.c_str(), dst.c_str(), 0));
  }

  // entries is cleared first, so a failure leaves it empty. Names that do not convert cleanly
  // still appear, marked by name_ok.
  FileError List(const std::string& folder, std::vector<FolderEntry>* entries) override {
    entries->clear();
    if (folder.empty()) return FileError::kBadPath;
    if (Kind(folder, true) != PathKind::kFolder) return FileError::kBadPath;
    std::wstring pattern = Wide(folder);
    // "C:" or "dir" gets a backslash before the wildcard, giving "C:\*" or "dir\*"; a path that
    // already ends in a separator gets only "*".
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (!find) {
      DWORD error = GetLastError();
      // No match at all is an empty listing, not an error.
      return error == ERROR_FILE_NOT_FOUND ? FileError::kNone : FromLastError(error);
    }
    do {
      if (IsDotName(data.cFileName)) continue;
      FolderEntry entry;
      entry.name = Gbk(data.cFileName, &entry.name_ok);
      entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entries->push_back(std::move(entry));
    } while (FindNextFileW(find.get(), &data));
    // FindNextFileW failing with ERROR_NO_MORE_FILES is the normal end of the listing; any other
    // code is returned as an error.
    DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? FileError::kNone : FromLastError(error);
  }

  // Times come back as whole Unix seconds, floored by ToUnix, so any fraction of a second is lost.
  FileError GetTimes(const std::string& path, FileTimes* times) override {
    if (path.empty()) return FileError::kBadPath;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
      return LastError();
    }
    times->modified = ToUnix(data.ftLastWriteTime);
    times->accessed = ToUnix(data.ftLastAccessTime);
    times->created = ToUnix(data.ftCreationTime);
    return FileError::kNone;
  }

  FileError SetTimes(const std::string& path, const FileTimes& times) override {
    if (path.empty()) return FileError::kBadPath;
    // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs, and FILE_FLAG_BACKUP_SEMANTICS lets
    // CreateFileW open a folder, so folders get their times set too.
    UniqueFileHandle file(CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return LastError();
    FILETIME created = ToFileTime(times.created);
    FILETIME accessed = ToFileTime(times.accessed);
    FILETIME modified = ToFileTime(times.modified);
    // All three times are written. A caller that wants to change only one must pass the other two
    // as GetTimes read them.
    return Result(SetFileTime(file.get(), &created, &accessed, &modified));
  }

  FileError SetNormal(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    return Result(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL));
  }

  // Reports the bytes free to the calling user, which honours disk quotas; an empty path means the
  // current folder.
  FileError FreeSpace(const std::string& path, std::uint64_t* bytes) override {
    ULARGE_INTEGER available;
    std::wstring wide = path.empty() ? std::wstring(L".") : Wide(path);
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return LastError();
    *bytes = available.QuadPart;
    return FileError::kNone;
  }

  // On any failure, returns the input unchanged with *ok false. The first call gives the buffer
  // size including the terminator, and the second gives the length without it: for a.txt in C:\w,
  // the first gives 11 and the second 10, so full is cut to 10 characters.
  std::string FullPath(const std::string& path, bool* ok) override {
    *ok = false;
    if (path.empty()) return path;
    std::wstring wide = Wide(path);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    // An n at or above the buffer size means the answer grew between the two calls, so the input
    // is returned instead.
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    bool converted = false;
    std::string gbk = Gbk(full, &converted);
    // When the conversion back to program text reports failure, the full path is dropped and the
    // input goes back with *ok false.
    if (!converted) return path;
    *ok = true;
    return gbk;
  }
};

}  // namespace

// One WinFileSystem serves the whole program, built on the first call; C++ makes that first
// construction thread-safe.
FileSystem& NativeFileSystem() {
  static WinFileSystem fs;
  return fs;
}

// Both paths are made full, then compared ordinally with case ignored (TRUE), so "C:\Dir\A.txt"
// and "c:\dir\a.TXT" match without any locale rules.
bool SamePath(const std::string& a, const std::string& b) {
  std::wstring wa = Wide(FullPath(a));
  std::wstring wb = Wide(FullPath(b));
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace mv
