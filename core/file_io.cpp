// Whole-file reads and writes, as calls of the file seam.
#include "core/file_io.h"

#include "core/fs.h"
#include "core/text.h"

namespace mv {
namespace {

// Size of each read request; a read that returns fewer bytes than this is taken as the end of the
// file.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

std::string TempPathBeside(const std::string& path) { return path + ".mvtmp"; }

// Reads at growing offsets: the string grows by a chunk, the seam reads straight into the new
// tail, and the string is cut back to what arrived. For a 100 KiB file the first read gets 65536
// bytes and the second 36864, which is short, so the loop ends at 102400.
std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  if (path.empty()) return std::nullopt;
  FileSystem& fs = CurrentFileSystem();
  FileHandle file = kNoFile;
  FileError opened = fs.Open(path, FileMode::kRead, &file);
  if (opened != FileError::kNone) {
    // Only a not-found open counts as missing; a refused or failed open leaves *missing false.
    if (missing) *missing = opened == FileError::kNotFound;
    return std::nullopt;
  }
  std::string out;
  bool ok = true;
  for (;;) {
    size_t at = out.size();
    out.resize(at + kReadChunk);
    size_t got = 0;
    if (fs.ReadAt(file, static_cast<int64_t>(at), out.data() + at, kReadChunk, &got) !=
        FileError::kNone) {
      ok = false;
      break;
    }
    out.resize(at + got);
    if (got < kReadChunk) break;
  }
  // The close is checked even after a failed read, and either failure turns the result into
  // nothing.
  ok = fs.Close(file) == FileError::kNone && ok;
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> ReadFileHead(const std::string& path, size_t count) {
  if (path.empty()) return std::nullopt;
  FileSystem& fs = CurrentFileSystem();
  FileHandle file = kNoFile;
  if (fs.Open(path, FileMode::kRead, &file) != FileError::kNone) return std::nullopt;
  // Sized to count up front so the single ReadAt can write into it, then trimmed to the bytes
  // actually returned.
  std::string out(count, '\0');
  size_t got = 0;
  bool ok = fs.ReadAt(file, 0, out.data(), count, &got) == FileError::kNone;
  fs.Close(file);  // nothing was written: a close error loses nothing
  if (!ok) return std::nullopt;
  out.resize(got);
  return out;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  FileSystem& fs = CurrentFileSystem();
  const std::string temp = TempPathBeside(path);
  FileHandle file = kNoFile;
  if (fs.Open(temp, FileMode::kCreate, &file) != FileError::kNone) return false;
  bool ok = fs.WriteAt(file, 0, bytes.data(), bytes.size()) == FileError::kNone &&
            fs.Sync(file) == FileError::kNone;
  ok = fs.Close(file) == FileError::kNone && ok;
  // The rename is tried only when the write, the sync and the close all succeeded; on any failure
  // the temporary is removed and the target is not touched.
  ok = ok && RenameReplacing(temp, path);
  if (!ok) fs.Remove(temp);
  return ok;
}

std::filesystem::path GbkToNativePath(std::string_view gbk_path) {
  // path(u16string) means UTF-16 on Windows and is converted to UTF-8 on POSIX.
  return std::filesystem::path(GbkToUtf16(gbk_path));
}

std::string NativePathToGbk(const std::filesystem::path& path) {
  return Utf16ToGbk(path.u16string());
}

}  // namespace mv
