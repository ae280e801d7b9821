// Win32 side of the file layer: GBK paths become UTF-16 and go to the wide API, so Chinese
// names work whatever the system's ANSI code page is.
#include <windows.h>

#include <string>
#include <vector>

#include "core/fs.h"
#include "core/local_time.h"
#include "core/platform.h"
#include "runtime/form/wide.h"

namespace mv {
namespace {

// Owns a FindFirstFileW handle and closes it when it goes out of scope; it cannot be copied, and
// the failure value is skipped.
class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// The same for CreateFileW handles, whose failure value is INVALID_HANDLE_VALUE, not null.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Only "." and ".." match; names that merely begin with a dot, such as ".git", pass.
bool IsDotName(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Visits every entry of a folder in listing order; false when the folder cannot be listed.
template <typename Visit>
bool ForEachEntry(const std::wstring& folder, Visit visit) {
  std::wstring pattern = folder;
  // The separator is added only when missing, so "C:\a" and "C:\a\" both give "C:\a\*".
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW(pattern.c_str(), &data));
  // No matching entry is not an error: ERROR_FILE_NOT_FOUND counts as a listing with no entries.
  if (find.get() == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (!IsDotName(data.cFileName)) visit(data);
  } while (FindNextFileW(find.get(), &data));
  // A complete listing ends with ERROR_NO_MORE_FILES; any other error means it stopped partway,
  // after the entries already visited.
  return GetLastError() == ERROR_NO_MORE_FILES;
}

// Deletes a folder and everything in it, depth first. It goes on past failures so as much as
// possible is removed, and returns false if anything remained.
bool DeleteWideTree(const std::wstring& folder) {
  // Listed first, removed afterwards: the listing is not disturbed by the deletions.
  std::vector<WIN32_FIND_DATAW> children;
  bool ok = ForEachEntry(folder, [&](const WIN32_FIND_DATAW& data) { children.push_back(data); });
  for (const WIN32_FIND_DATAW& data : children) {
    // folder must have no trailing separator, as DeleteFolderTree ensures, or the joined path
    // would hold two.
    std::wstring child = folder + L'\\' + data.cFileName;
    bool is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A read-only entry refuses deletion, so the attribute is cleared first; a failure here shows
    // up as a failed delete below.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (is_folder && !is_link) {
      if (!DeleteWideTree(child)) ok = false;
    } else if (is_folder) {
      // A junction or folder link: remove the link itself, never what it points to.
      if (!RemoveDirectoryW(child.c_str())) ok = false;
    } else if (!DeleteFileW(child.c_str())) {
      ok = false;
    }
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  // RemoveDirectoryW is called even when a child failed; it then fails on the non-empty folder.
  return RemoveDirectoryW(folder.c_str()) && ok;
}

// The FILETIME tick count, in 100-nanosecond units, of the Unix epoch.
constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;
constexpr int64_t k100nsPerSecond = 10000000LL;

int64_t ToUnix(const FILETIME& ft) {
  int64_t t = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                                   ft.dwLowDateTime);
  int64_t d = t - kUnixEpochIn100ns;
  int64_t s = d / k100nsPerSecond;
  // Integer division truncates toward zero: half a second before the epoch gives d = -5000000, so
  // s is 0, then -1.
  if (d % k100nsPerSecond < 0) --s;  // round toward the past
  return s;
}

FILETIME ToFileTime(int64_t unix_seconds) {
  // The inverse of ToUnix for whole seconds; 0 gives exactly kUnixEpochIn100ns.
  uint64_t t = static_cast<uint64_t>(unix_seconds * k100nsPerSecond + kUnixEpochIn100ns);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

// File keeps its handle as an intptr_t; this turns it back into a HANDLE.
HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A console ("CON"), a pipe or another device opens like a file but may block on every read.
bool IsDiskFile(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

}  // namespace

bool PathExists(const std::string& path) {
  // True for anything whose attributes can be read, file, folder or other; an empty path is false
  // without asking the system.
  return !path.empty() && GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

PathKind KindOf(const std::string& path) {
  if (path.empty()) return PathKind::kNone;
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
  // A reparse point is tested first, so a junction or folder link reports kLink, not kFolder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::kOther : PathKind::kFile;
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  // A folder that already exists counts as success; a file of that name does not.
  return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path);
}

bool DeleteFolderTree(const std::string& path) {
  bool resolved = false;
  // Refuses a path IsRootPath accepts as given or as FullPath resolves it, and any path FullPath
  // cannot resolve.
  if (IsRootPath(path) || IsRootPath(FullPath(path, &resolved)) || !resolved) return false;
  std::wstring wide = Wide(path);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  // Trailing separators are dropped first, so DeleteWideTree's joins give single separators.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  // A linked folder loses only the link; what it points to is left untouched.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(wide.c_str()) != 0;
  return DeleteWideTree(wide);
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  std::wstring src = Wide(from);
  std::wstring dst = Wide(to);
  if (CopyFileW(src.c_str(), dst.c_str(), FALSE)) return true;
  // Only access denied earns a second try; any other error returns at once.
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  // A read-only, hidden or system target refuses to be overwritten until it is normal.
  SetFileAttributesW(dst.c_str(), FILE_ATTRIBUTE_NORMAL);
  return CopyFileW(src.c_str(), dst.c_str(), FALSE) != 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  // Flags 0: an existing target makes the call fail, and a file is not copied across to another
  // volume.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) != 0;
}

bool RemoveFile(const std::string& path) {
  if (path.empty()) return false;
  std::wstring wide = Wide(path);
  if (DeleteFileW(wide.c_str())) return true;
  // As in CopyFileOver, a read-only file refuses deletion until its attributes are normal.
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(wide.c_str()) != 0;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  // Cleared first, so every failure leaves an empty list.
  entries->clear();
  if (folder.empty() || !IsFolder(folder)) return false;
  return ForEachEntry(Wide(folder), [&](const WIN32_FIND_DATAW& data) {
    FolderEntry entry;
    // name_ok is false when GBK cannot hold the name; the entry is still listed.
    entry.name = Gbk(data.cFileName, &entry.name_ok);
    entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries->push_back(std::move(entry));
  });
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() ||
      !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  // Each time is in seconds since the Unix epoch, rounded toward the past.
  times->modified = ToUnix(data.ftLastWriteTime);
  times->accessed = ToUnix(data.ftLastAccessTime);
  times->created = ToUnix(data.ftCreationTime);
  return true;
}

bool SetFileTimes(const std::string& path, const FileTimes& times) {
  if (path.empty()) return false;
  // Write-attributes access is all SetFileTime needs, backup semantics lets a folder be opened
  // too, and full sharing lets a file that is open elsewhere be changed.
  OwnedHandle file(CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  FILETIME created = ToFileTime(times.created);
  FILETIME accessed = ToFileTime(times.accessed);
  FILETIME modified = ToFileTime(times.modified);
  // All three times are written, so the caller must fill all three, for example from GetFileTimes.
  return SetFileTime(file.get(), &created, &accessed, &modified) != 0;
}

bool SetAttributesNormal(const std::string& path) {
  return !path.empty() && SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool FreeDiskBytes(const std::string& path, uint64_t* bytes) {
  ULARGE_INTEGER available;
  // An empty path asks about the current directory's volume.
  std::wstring wide = path.empty() ? std::wstring(L".") : Wide(path);
  // The first output counts the bytes available to this user, which a quota can make less than the
  // volume's free space.
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

std::string FullPath(const std::string& path, bool* ok) {
  // *ok stays false until the very end; on any failure the input comes back unchanged.
  if (ok != nullptr) *ok = false;
  if (path.empty()) return path;
  std::wstring wide = Wide(path);
  // With no buffer, the call returns the size needed including the terminator; filled, it returns
  // the length without it, hence the n >= size test below.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  bool converted = false;
  std::string gbk = Gbk(full, &converted);
  // A full path GBK cannot hold returns the input unchanged, with *ok false.
  if (!converted) return path;
  if (ok != nullptr) *ok = true;
  return gbk;
}

LocalTime UnixToLocal(int64_t unix_seconds) {
  FILETIME ft = ToFileTime(unix_seconds);
  SYSTEMTIME utc;
  SYSTEMTIME local;
  LocalTime out;
  // Any conversion failure returns a default LocalTime.
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return out;
  }
  out.year = local.wYear;
  out.month = local.wMonth;
  out.day = local.wDay;
  out.hour = local.wHour;
  out.minute = local.wMinute;
  out.second = local.wSecond;
  return out;
}

int64_t LocalToUnix(const LocalTime& local) {
  SYSTEMTIME st = {};
  // Fields are not range-checked here; values the conversion rejects give a result of 0.
  st.wYear = static_cast<WORD>(local.year);
  st.wMonth = static_cast<WORD>(local.month);
  st.wDay = static_cast<WORD>(local.day);
  st.wHour = static_cast<WORD>(local.hour);
  st.wMinute = static_cast<WORD>(local.minute);
  st.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME utc;
  FILETIME ft;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc) || !SystemTimeToFileTime(&utc, &ft)) {
    return 0;
  }
  return ToUnix(ft);
}

File::~File() { Close(); }

// The moved-from File holds kInvalid, so its destructor closes nothing.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

File& File::operator=(File&& other) noexcept {
  // The self-move guard keeps Close from shutting the handle that is about to be kept.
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
  // Full sharing lets other programs go on writing, renaming or deleting the file while it is
  // read.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  // A console, pipe or other device handle is closed and refused, so reads never block.
  if (IsDiskFile(h)) return true;
  Close();
  return false;
}

bool File::CreateForWrite(const std::string& path) {
  Close();
  if (path.empty()) return false;
  std::wstring wide = Wide(path);
  auto create = [&] {
    // CREATE_ALWAYS empties an existing file; while it is open, others may only read it.
    return CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE h = create();
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    // CREATE_ALWAYS refuses a read-only file, and a hidden or system one unless the same
    // attributes are asked for; a normal file of that name is what the caller wants.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // A folder of that name is left alone, and its attributes are never reset.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL)) {
      h = create();
    }
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  if (IsDiskFile(h)) return true;
  Close();
  return false;
}

bool File::Read(void* buffer, size_t n, size_t* got) {
  *got = 0;
  if (!IsOpen()) return false;
  // At most 1 GiB per call, so a larger n returns a short count; success with *got 0 means the end
  // of the file.
  DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  DWORD read = 0;
  if (!ReadFile(H(handle_), buffer, chunk, &read, nullptr)) return false;
  *got = read;
  return true;
}

bool File::Write(const void* buffer, size_t n) {
  if (!IsOpen()) return false;
  auto p = static_cast<const char*>(buffer);
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD written = 0;
    // Stopping at zero bytes written keeps the loop from spinning forever.
    if (!WriteFile(H(handle_), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

int64_t File::Seek(int64_t offset, SeekFrom from) {
  if (!IsOpen()) return -1;
  // Maps SeekFrom onto the Win32 move methods; any value other than kBegin or kCurrent counts from
  // the end.
  DWORD method = from == SeekFrom::kBegin ? FILE_BEGIN : from == SeekFrom::kCurrent ? FILE_CURRENT
                                                                                     : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(H(handle_), distance, &position, method)) return -1;
  return position.QuadPart;
}

// A zero move from the current position returns the position itself, or -1 when closed.
int64_t File::Tell() { return Seek(0, SeekFrom::kCurrent); }

int64_t File::Size() {
  LARGE_INTEGER size;
  if (!IsOpen() || !GetFileSizeEx(H(handle_), &size)) return -1;
  return size.QuadPart;
}

bool File::Close() {
  // Closing a File that is not open succeeds.
  if (!IsOpen()) return true;
  HANDLE h = H(handle_);
  // The handle is marked invalid before CloseHandle, so even a failed close never leaves it to be
  // closed a second time.
  handle_ = kInvalid;
  return CloseHandle(h) != 0;
}

}  // namespace mv
