// Win32 side of the platform seam: files shared for reading and writing, positioned reads
// and writes through OVERLAPPED offsets (the file pointer is never moved), LockFileEx locks
// that fail at once instead of waiting.
#include <windows.h>

#include <random>

#include "core/platform.h"
#include "core/text.h"
#include "runtime/form/wide.h"

namespace mv {
namespace {

// Handles cross the seam as FileHandle values; this cast turns one back into the Win32 HANDLE that
// Open stored in it.
HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Maps a Win32 error code onto the portable FileError set. Several related codes share one value:
// every bad-name, bad-drive or too-long code becomes kBadPath. Any code not listed becomes kOther.
FileError FromLastError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return FileError::kNone;
    case ERROR_FILE_NOT_FOUND: return FileError::kNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE: case ERROR_DIRECTORY: case ERROR_FILENAME_EXCED_RANGE:
      return FileError::kBadPath;
    case ERROR_TOO_MANY_OPEN_FILES: return FileError::kTooManyOpen;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return FileError::kAccessDenied;
    case ERROR_INVALID_HANDLE: return FileError::kBadHandle;
    case ERROR_CURRENT_DIRECTORY: return FileError::kNoRemoveDir;
    case ERROR_SEEK: case ERROR_NEGATIVE_SEEK: return FileError::kSeek;
    case ERROR_CRC: case ERROR_GEN_FAILURE: case ERROR_NOT_READY: case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return FileError::kHardware;
    case ERROR_SHARING_VIOLATION: return FileError::kSharing;
    // A lock range held elsewhere and a pending result are both reported to callers as
    // kLockConflict.
    case ERROR_LOCK_VIOLATION: case ERROR_IO_PENDING: return FileError::kLockConflict;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return FileError::kDiskFull;
    case ERROR_HANDLE_EOF: return FileError::kEndOfFile;
    default: return FileError::kOther;
  }
}

// Builds a zeroed OVERLAPPED that carries a 64-bit offset split into halves. For example,
// 5,000,000,000 is 0x12A05F200, so Offset is 0x2A05F200 and OffsetHigh is 1. Every positioned call
// below takes its offset from here.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED ov{};
  auto u = static_cast<std::uint64_t>(offset);
  ov.Offset = static_cast<DWORD>(u & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(u >> 32);
  return ov;
}

// One request moves at most 1 GiB, which keeps each count inside a DWORD. A 3 GiB read becomes
// three calls.
constexpr std::size_t kMaxChunk = 1u << 30;

class WinFileSystem final : public FileSystem {
 public:
  // kRead opens an existing file read-only. kCreate opens read-write, creates or truncates the
  // file and shares it with no other handle. Any other mode opens an existing file read-write
  // while other handles may still read and write it. On every failure *file is left as kNoFile.
  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    *file = kNoFile;
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    if (mode != FileMode::kRead) access |= GENERIC_WRITE;
    if (mode == FileMode::kCreate) {
      share = 0;
      disposition = CREATE_ALWAYS;
    }
    std::wstring wide = Wide(path);
    // An empty wide string cannot name a file, so it is refused before CreateFileW is called.
    if (wide.empty()) return FileError::kBadPath;
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FromLastError(GetLastError());
    if (GetFileType(h) != FILE_TYPE_DISK) {
      // A console or a pipe opens like a file, but its reads may never end.
      CloseHandle(h);
      return FileError::kAccessDenied;
    }
    *file = reinterpret_cast<FileHandle>(h);
    return FileError::kNone;
  }

  // Closing kNoFile does nothing, so the handle left by a failed Open can be passed here.
  void Close(FileHandle file) override {
    if (file != kNoFile) CloseHandle(ToHandle(file));
  }

  // Reads may come back short. The loop stops at end of file, whether that is signalled by
  // ERROR_HANDLE_EOF or by zero bytes read, and still returns kNone, so *done is what the caller
  // must check. Reading 50 bytes at offset 80 of a 100-byte file gives *done = 20.
  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    *done = 0;
    if (offset < 0) return FileError::kSeek;
    auto* out = static_cast<char*>(data);
    while (*done < size) {
      std::size_t part = size - *done < kMaxChunk ? size - *done : kMaxChunk;
      // Each chunk carries its own offset, so a later chunk continues where the earlier ones ended
      // without any seek.
      OVERLAPPED ov = At(offset + static_cast<std::int64_t>(*done));
      DWORD got = 0;
      if (!ReadFile(ToHandle(file), out + *done, static_cast<DWORD>(part), &got, &ov)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        return FromLastError(error);
      }
      if (got == 0) break;
      *done += got;
    }
    return FileError::kNone;
  }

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
        return FromLastError(GetLastError());
      }
      // A call that succeeds but writes nothing would make this loop spin forever, so it ends the
      // write as kDiskFull.
      if (put == 0) return FileError::kDiskFull;
      written += put;
    }
    return FileError::kNone;
  }

  // On failure *size is left as it was.
  FileError Size(FileHandle file, std::int64_t* size) override {
    LARGE_INTEGER li{};
    if (!GetFileSizeEx(ToHandle(file), &li)) return FromLastError(GetLastError());
    *size = li.QuadPart;
    return FileError::kNone;
  }

  // Sets the end of file directly, which either cuts the file or extends it. A negative size is
  // refused as kSeek.
  FileError Resize(FileHandle file, std::int64_t size) override {
    if (size < 0) return FileError::kSeek;
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(ToHandle(file), FileEndOfFileInfo, &info, sizeof info)) {
      return FromLastError(GetLastError());
    }
    return FileError::kNone;
  }

  FileError Sync(FileHandle file) override {
    if (!FlushFileBuffers(ToHandle(file))) return FromLastError(GetLastError());
    return FileError::kNone;
  }

  // Takes an exclusive lock on [offset, offset + length) without waiting; a range already locked
  // elsewhere fails at once. The length is split into 32-bit halves the same way At splits the
  // offset.
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    OVERLAPPED ov = At(offset);
    auto len = static_cast<std::uint64_t>(length);
    if (!LockFileEx(ToHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(len & 0xFFFFFFFFu), static_cast<DWORD>(len >> 32), &ov)) {
      return FromLastError(GetLastError());
    }
    return FileError::kNone;
  }

  // Unlock passes its offset and length through the same splits as Lock, so both calls can name
  // the same range.
  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    OVERLAPPED ov = At(offset);
    auto len = static_cast<std::uint64_t>(length);
    if (!UnlockFileEx(ToHandle(file), 0, static_cast<DWORD>(len & 0xFFFFFFFFu),
                      static_cast<DWORD>(len >> 32), &ov)) {
      return FromLastError(GetLastError());
    }
    return FileError::kNone;
  }
};

}  // namespace

// The single WinFileSystem is a function-local static. It is built on the first call and the same
// object is returned to every caller afterwards.
FileSystem& NativeFileSystem() {
  static WinFileSystem fs;
  return fs;
}

// Both paths are resolved by FullPath before the compare. The compare is ordinal but ignores case,
// so two spellings that differ only in letter case compare equal.
bool SamePath(const std::string& a, const std::string& b) {
  std::wstring wa = Wide(FullPath(a));
  std::wstring wb = Wide(FullPath(b));
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

// Returns milliseconds from the system tick counter, which keeps counting forward when the wall
// clock is changed.
std::int64_t MonotonicMs() { return static_cast<std::int64_t>(GetTickCount64()); }

// Negative waits are clamped to 0.
void SleepMs(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

// The engine is seeded once, from the tick count mixed with the process id, and is shared by all
// calls. A bound of 1 or less yields 0; RandomInt(6) yields a value from 0 through 5.
int RandomInt(int below) {
  static std::mt19937 engine{static_cast<unsigned>(GetTickCount64() ^ GetCurrentProcessId())};
  if (below <= 1) return 0;
  return std::uniform_int_distribution<int>(0, below - 1)(engine);
}

// Only the calendar fields down to seconds are copied; milliseconds and the day of the week are
// dropped.
LocalTime LocalTimeNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  return t;
}

}  // namespace mv
