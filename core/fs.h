// Files and folders, for the portable core and for the windows alike.
//
// Paths are GBK text. Folders are separated by "\" (the POSIX side takes "/" as well, and
// a "\" there means "/"). Path text is scanned character by character: in GBK a trail byte
// can be 0x5C or 0x7C, and such a byte is part of a Chinese character, not a separator.
//
// Everything here is portable: the path text is scanned here, the files and folders are
// reached through the file seam (platform/file_system.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace mv {

// ---- Path text (portable) ----

// GBK lead byte: the byte that starts a two-byte character.
constexpr bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// folder + "\" + name; no second separator when folder already ends with one, and just
// name when folder is empty.
std::string JoinPath(std::string_view folder, std::string_view name);
// The path without its last component and the separator before it; "" for a bare name.
// A root ("C:\", "\") is its own parent.
std::string ParentPath(std::string_view path);
// True when the last character is "\\" or "/" (a GBK trail byte 0x5C does not count).
bool EndsWithSeparator(std::string_view path);
// The last component ("b.txt" of "a\b.txt"), trailing separators ignored.
std::string LastComponent(std::string_view path);
// True for a path that names no folder one may delete: empty, only separators, a drive
// ("C:", "C:\"), or a network share root ("\\server\share").
bool IsRootPath(std::string_view path);

// ---- Files and folders, through the file seam (platform/file_system.h) ----
// Each is one call or a few calls of CurrentFileSystem(), so a test's file system sees and can
// fail every one of them.

bool PathExists(const std::string& path);  // any file or folder (a link: what it leads to)
bool IsFolder(const std::string& path);
// What stands at path itself: a link is reported as a link, not as what it points to.
PathKind KindOf(const std::string& path);
// One level. True when the folder exists afterwards (an existing folder is fine).
bool CreateFolder(const std::string& path);
// With every missing parent.
bool CreateFolderPath(const std::string& path);
// The folder with everything in it. Refuses an empty path and a root. Links and junctions
// inside are removed, never followed. False when anything stayed behind.
bool DeleteFolderTree(const std::string& path);
// Replaces an existing target (also a read-only one); the copy keeps the source's times. A
// failed copy leaves no partial target behind.
bool CopyFileOver(const std::string& from, const std::string& to);
// File or folder; fails when the target exists.
bool RenameNoReplace(const std::string& from, const std::string& to);
// A file; an existing target is replaced in one step (the old or the new, never neither).
bool RenameReplacing(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Whole-file reads and writes (a write replaces the file safely): core/file_io.h.

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries);
bool GetFileTimes(const std::string& path, FileTimes* times);
bool SetFileTimes(const std::string& path, const FileTimes& times);
// Clears read-only, hidden, system and archive.
bool SetAttributesNormal(const std::string& path);
// Bytes the caller may still write on the volume that holds path (which must exist).
bool FreeDiskBytes(const std::string& path, uint64_t* bytes);
// Full paths and their comparison: FullPath and SamePath of platform/file_system.h.

// ---- An open file, read and written in sequence ----

enum class SeekFrom { kBegin, kCurrent, kEnd };

// One open file, owned; closed by the destructor when Close was not called. A position over
// the seam's positioned reads and writes.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool OpenForRead(const std::string& path);
  // Creates the file, replacing an existing one (also a read-only or hidden one).
  bool CreateForWrite(const std::string& path);
  bool IsOpen() const { return handle_ != kNoFile; }
  // Reads up to n bytes; *got is 0 at the end of the file.
  bool Read(void* buffer, size_t n, size_t* got);
  // Writes all n bytes or fails.
  bool Write(const void* buffer, size_t n);
  // The new position, -1 on failure.
  int64_t Seek(int64_t offset, SeekFrom from);
  int64_t Tell();
  int64_t Size();
  // Puts what was written on the disk (a write barrier).
  bool Sync();
  // False when the system reported an error on closing.
  bool Close();

 private:
  bool Open(const std::string& path, FileMode mode);

  FileSystem* fs_ = nullptr;  // the one the file was opened with
  FileHandle handle_ = kNoFile;
  int64_t position_ = 0;
};

}  // namespace mv
