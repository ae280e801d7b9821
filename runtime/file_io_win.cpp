// Win32 side of the file seam. GBK paths are converted to UTF-16 by code page 936 whatever
// the system code page is, so a Chinese path works on every system language.
#include <windows.h>

#include "core/file_io.h"
#include "runtime/form/wide.h"

namespace mv {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (ok()) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// Reads share with writers and deleters, so a file another program holds open still reads.
// Only a file on disk: a console ("CON") or a pipe opens too, but its reads may never end.
HANDLE OpenForReading(const std::string& path) {
  if (path.empty()) return INVALID_HANDLE_VALUE;
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_DISK) return h;
  CloseHandle(h);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A virus scanner or indexer often holds a just-written file for a moment; the rename is
// tried a few times before the write is given up.
bool ReplaceWithRetry(const std::wstring& temp, const std::wstring& target) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD error = GetLastError();
    bool transient = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                     error == ERROR_LOCK_VIOLATION;
    if (!transient || attempt == 4) return false;
    Sleep(20);
  }
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  FileHandle file(OpenForReading(path));
  if (!file.ok()) {
    if (missing && !path.empty()) *missing = GetLastError() == ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return std::nullopt;
  std::string out;
  out.reserve(static_cast<size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

std::optional<std::string> ReadFileHead(const std::string& path, size_t count) {
  FileHandle file(OpenForReading(path));
  if (!file.ok()) return std::nullopt;
  std::string out(count, '\0');
  DWORD got = 0;
  DWORD want = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
  if (!ReadFile(file.get(), out.data(), want, &got, nullptr)) return std::nullopt;
  out.resize(got);
  return out;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::wstring target = Wide(path);
  const std::wstring temp = Wide(TempPathBeside(path));
  FileHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  bool ok = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get());
  ok = file.Close() && ok;
  ok = ok && ReplaceWithRetry(temp, target);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace mv
