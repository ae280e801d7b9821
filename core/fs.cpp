// The file layer: path text, and files and folders as calls of the file seam.
#include "core/fs.h"

#include <utility>

namespace mv {
namespace {

// Both slashes count as separators on every platform.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the character that starts at i: two for a GBK lead byte with a byte after it.
size_t CharLength(std::string_view s, size_t i) {
  // A lead byte at the very end has no trail byte and is scanned as one character, so the scan
  // never steps past the string.
  return IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Positions of the separators that stand as characters of their own.
std::vector<size_t> SeparatorPositions(std::string_view s) {
  std::vector<size_t> at;
  // Stepping by character skips trail bytes, so the 0x5C second byte of a two-byte character is
  // never reported as a separator.
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (IsSeparator(s[i])) at.push_back(i);
  }
  return at;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrivePrefix(std::string_view s) {
  // Only a letter and a colon are checked, so "C:" and "C:foo" both have the prefix.
  return s.size() >= 2 && IsDriveLetter(s[0]) && s[1] == ':';
}

// The path without its trailing separators; a path of separators only keeps its first.
std::string_view TrimTrailingSeparators(std::string_view s) {
  std::vector<size_t> seps = SeparatorPositions(s);
  size_t end = s.size();
  // Walks back only while separators touch the end: for "a\b\\" (size 5, separators at 1, 3, 4)
  // end moves 5 to 4 to 3, leaving "a\b".
  while (!seps.empty() && seps.back() + 1 == end) {
    end = seps.back();
    seps.pop_back();
  }
  // When every character was a separator, end reached 0; one separator is kept so "\" does not
  // become empty.
  if (end == 0 && !s.empty()) return s.substr(0, 1);
  return s.substr(0, end);
}

// The non-empty components between separators.
std::vector<std::string_view> Components(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t sep : SeparatorPositions(s)) {
    // Empty stretches from leading, doubled or trailing separators are skipped: "\a\\b\" gives "a"
    // and "b".
    if (sep > start) parts.push_back(s.substr(start, sep - start));
    start = sep + 1;
  }
  if (start < s.size()) parts.push_back(s.substr(start));
  return parts;
}

// True for "C:" alone and for "C:" followed only by separators, such as "C:\\".
bool IsDriveRoot(std::string_view s) {
  if (!HasDrivePrefix(s)) return false;
  for (char c : s.substr(2)) {
    if (!IsSeparator(c)) return false;
  }
  return true;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  // An empty folder gives the bare name with no separator in front.
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!EndsWithSeparator(folder)) out.push_back('\\');
  out.append(name);
  return out;
}

// No list of separators here: this runs for every path joined.
bool EndsWithSeparator(std::string_view path) {
  bool last = false;
  // Scanned character by character so a GBK trail byte 0x5C at the end does not count; last ends
  // up telling whether the final character was a separator.
  for (size_t i = 0; i < path.size(); i += CharLength(path, i)) last = IsSeparator(path[i]);
  return last;
}

std::string ParentPath(std::string_view path) {
  // A drive root keeps "C:\" as its own parent, dropping any extra separators after it.
  if (IsDriveRoot(path) && path.size() > 2) return std::string(path.substr(0, 3));
  std::string_view trimmed = TrimTrailingSeparators(path);
  std::vector<size_t> seps = SeparatorPositions(trimmed);
  // After trimming, a path of separators only is a single separator, which is its own parent.
  if (trimmed.size() == 1 && IsSeparator(trimmed[0])) return std::string(trimmed);
  if (seps.empty()) {
    // "C:name" has no separator; its parent is the drive "C:".
    if (HasDrivePrefix(trimmed)) return std::string(trimmed.substr(0, 2));
    return {};
  }
  size_t last = seps.back();
  // A separator only at the front: "\a" gives "\".
  if (last == 0) return std::string(trimmed.substr(0, 1));
  // Doubled separators before the last component are trimmed too: "a\\b" gives "a".
  std::string_view head = TrimTrailingSeparators(trimmed.substr(0, last));
  // Keeps the separator after a drive: for "C:\a" the head is "C:", and "C:\" is returned instead.
  if (head.size() == 2 && HasDrivePrefix(head)) return std::string(trimmed.substr(0, 3));
  return std::string(head);
}

std::string LastComponent(std::string_view path) {
  std::vector<std::string_view> parts = Components(path);
  if (parts.empty()) return {};
  std::string_view last = parts.back();
  // A lone component that starts with a drive loses the "C:": "C:a.txt" gives "a.txt", and "C:"
  // gives "".
  if (parts.size() == 1 && HasDrivePrefix(last)) last.remove_prefix(2);
  return std::string(last);
}

bool IsRootPath(std::string_view path) {
  std::vector<std::string_view> parts = Components(path);
  if (parts.empty()) return true;
  if (IsDriveRoot(path)) return true;
  // Two leading separators mark a network or device path; any other path that is not a drive root
  // may be deleted.
  bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (!unc) return false;
  // "\\?\" and "\\.\" put a local or UNC path behind a prefix.
  if (parts[0] == "?" || parts[0] == ".") {
    parts.erase(parts.begin());
    if (parts.empty()) return true;
    // A prefix followed only by a drive, such as "\\?\C:", is a root.
    if (parts.size() == 1 && HasDrivePrefix(parts[0]) && parts[0].size() == 2) return true;
    if (parts[0].size() == 3 && (parts[0][0] == 'U' || parts[0][0] == 'u') &&
        (parts[0][1] == 'N' || parts[0][1] == 'n') && (parts[0][2] == 'C' || parts[0][2] == 'c')) {
      // After "UNC" come server and share, so up to three components is still a root.
      return parts.size() <= 3;
    }
    // Any other prefixed path is a root only when at most one component follows the prefix.
    return parts.size() <= 1;
  }
  // "\\server" and "\\server\share" are roots; "\\server\share\x" is not.
  return parts.size() <= 2;  // \\server\share
}

namespace {

FileSystem& Fs() { return CurrentFileSystem(); }

}  // namespace

// True asks the seam to follow a link to what it leads to; KindOf passes false to see the link
// itself.
bool PathExists(const std::string& path) { return Fs().Kind(path, true) != PathKind::kNone; }

bool IsFolder(const std::string& path) { return Fs().Kind(path, true) == PathKind::kFolder; }

PathKind KindOf(const std::string& path) { return Fs().Kind(path, false); }

bool CreateFolder(const std::string& path) { return Fs().CreateFolder(path) == FileError::kNone; }

// Recursion climbs to the first folder that exists, then creates each missing level on the way
// back down: for "a\b\c" with only "a" present, "a\b" is created, then "a\b\c".
bool CreateFolderPath(const std::string& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  std::string parent = ParentPath(path);
  // parent != path stops the climb at a root, which is its own parent.
  if (!parent.empty() && parent != path && !CreateFolderPath(parent)) return false;
  return CreateFolder(path);
}

namespace {

// Removes everything below and including a folder; links are removed, never followed.
bool DeleteTree(const std::string& folder) {
  std::vector<FolderEntry> entries;
  // Listed first, removed afterwards: the listing is not disturbed by the deletions.
  bool ok = ListFolder(folder, &entries);
  for (const FolderEntry& e : entries) {
    if (!e.name_ok) {
      ok = false;  // a name without a GBK form cannot be named back to the system
      continue;
    }
    std::string child = JoinPath(folder, e.name);
    if (e.is_link) {
      // A file link goes as a file, a folder link or junction as an (empty) folder.
      ok = (RemoveFile(child) || Fs().RemoveFolder(child) == FileError::kNone) && ok;
    } else if (e.is_folder) {
      // Real folders are emptied by recursion; a failure in one child is remembered but the others
      // are still removed.
      ok = DeleteTree(child) && ok;
    } else {
      ok = RemoveFile(child) && ok;
    }
  }
  // The folder itself goes last; its removal fails when anything stayed in it.
  return Fs().RemoveFolder(folder) == FileError::kNone && ok;
}

}  // namespace

bool DeleteFolderTree(const std::string& path) {
  bool resolved = false;
  // The path is refused as written and as resolved, so a path like "C:\x\.." cannot reach a drive
  // root; a path that cannot be resolved is refused too.
  if (IsRootPath(path) || IsRootPath(FullPath(path, &resolved)) || !resolved) return false;
  // Trailing separators are dropped before the kind is asked, so the name itself is examined.
  std::string folder(TrimTrailingSeparators(path));
  switch (KindOf(folder)) {
    case PathKind::kLink:
      // A link passed as the folder is removed as a link, and what it leads to is left alone.
      return Fs().RemoveFolder(folder) == FileError::kNone;
    case PathKind::kFolder:
      return DeleteTree(folder);
    default:
      return false;
  }
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  File in;
  File out;
  if (!in.OpenForRead(from) || !out.CreateForWrite(to)) return false;
  bool ok = true;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    size_t got = 0;
    if (!in.Read(buffer.data(), buffer.size(), &got)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!out.Write(buffer.data(), got)) {
      ok = false;
      break;
    }
  }
  // The close is checked as well, since the seam can report a write error there.
  ok = out.Close() && ok;
  if (!ok) {
    // A cut copy must not pass for the file.
    RemoveFile(to);
    return false;
  }
  // Like CopyFileW, the copy keeps the source's times.
  FileTimes times;
  // Copying the times is best effort: failing to read or set them does not fail the copy.
  if (GetFileTimes(from, &times)) SetFileTimes(to, times);
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return Fs().Rename(from, to, false) == FileError::kNone;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return Fs().Rename(from, to, true) == FileError::kNone;
}

bool RemoveFile(const std::string& path) { return Fs().Remove(path) == FileError::kNone; }

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  return Fs().List(folder, entries) == FileError::kNone;
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  return Fs().GetTimes(path, times) == FileError::kNone;
}

bool SetFileTimes(const std::string& path, const FileTimes& times) {
  return Fs().SetTimes(path, times) == FileError::kNone;
}

bool SetAttributesNormal(const std::string& path) {
  return Fs().SetNormal(path) == FileError::kNone;
}

bool FreeDiskBytes(const std::string& path, uint64_t* bytes) {
  return Fs().FreeSpace(path, bytes) == FileError::kNone;
}

// ---- File ----

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fs_(other.fs_), handle_(std::exchange(other.handle_, kNoFile)), position_(other.position_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Any file this object held is closed before it takes over the other's handle.
    Close();
    fs_ = other.fs_;
    handle_ = std::exchange(other.handle_, kNoFile);
    position_ = other.position_;
  }
  return *this;
}

bool File::Open(const std::string& path, FileMode mode) {
  Close();
  if (path.empty()) return false;
  // Later reads and writes go to this same file system even if CurrentFileSystem changes
  // afterwards.
  fs_ = &CurrentFileSystem();
  // Each open starts at offset 0; Read and Write advance position_ by the bytes moved.
  position_ = 0;
  return fs_->Open(path, mode, &handle_) == FileError::kNone;
}

bool File::OpenForRead(const std::string& path) { return Open(path, FileMode::kRead); }

bool File::CreateForWrite(const std::string& path) { return Open(path, FileMode::kCreate); }

bool File::Read(void* buffer, size_t n, size_t* got) {
  *got = 0;
  // The read is positioned at position_; the object's own position is the only file pointer used.
  if (!IsOpen() || fs_->ReadAt(handle_, position_, buffer, n, got) != FileError::kNone) {
    return false;
  }
  position_ += static_cast<int64_t>(*got);
  return true;
}

bool File::Write(const void* buffer, size_t n) {
  if (!IsOpen() || fs_->WriteAt(handle_, position_, buffer, n) != FileError::kNone) return false;
  position_ += static_cast<int64_t>(n);
  return true;
}

int64_t File::Seek(int64_t offset, SeekFrom from) {
  if (!IsOpen()) return -1;
  // Seek only moves position_; the seam is asked nothing but the size for kEnd. A target past the
  // end is accepted, a negative one fails and leaves the position: at 10, Seek(-20, kCurrent)
  // returns -1 and the position stays 10.
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) base = position_;
  if (from == SeekFrom::kEnd) {
    base = Size();
    if (base < 0) return -1;
  }
  int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

int64_t File::Tell() { return IsOpen() ? position_ : -1; }

int64_t File::Size() {
  int64_t size = -1;
  if (!IsOpen() || fs_->Size(handle_, &size) != FileError::kNone) return -1;
  return size;
}

bool File::Sync() { return IsOpen() && fs_->Sync(handle_) == FileError::kNone; }

bool File::Close() {
  if (!IsOpen()) return true;
  // handle_ is cleared before the result is known, so a failed close is not tried again by the
  // destructor.
  return fs_->Close(std::exchange(handle_, kNoFile)) == FileError::kNone;
}

}  // namespace mv
