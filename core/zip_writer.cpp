// ZipFolder: a folder or a file packed into a new archive (the format: core/zip.h).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/fs.h"
#include "core/zip.h"
#include "core/zip_format.h"

namespace mv {
namespace {

using namespace zip_format;

constexpr uLong kVersionMadeBy = 20;  // APPNOTE 2.0, host 0 (FAT/NTFS)
constexpr uLong kAttributeFolder = 0x10;
constexpr uLong kAttributeArchive = 0x20;
constexpr int kDeflateLevel = 8;

// Names compared as Windows does, ignoring the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsStoredName(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kStored = {
      ".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};
  for (std::string_view ext : kStored) {
    if (name.size() < ext.size()) continue;
    std::string_view tail = name.substr(name.size() - ext.size());
    bool same = true;
    for (size_t i = 0; i < ext.size(); ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ext[i]) same = false;
    }
    if (same) return true;
  }
  return false;
}

struct ZipWriter {
  UniqueZip zip;
  std::string archive;        // never packed into itself
  std::string archive_name;   // its last component
  bool all_written = true;    // every entry went in
  bool broken = false;        // the archive itself could not be written
};

bool OpenEntry(ZipWriter* w, const std::string& name, const FileTimes& times, bool folder,
               bool stored, bool zip64) {
  zip_fileinfo info{};
  info.dosDate = DosDateTime(times.modified);
  info.external_fa = folder ? kAttributeFolder : kAttributeArchive;
  const std::string unicode_path = UnicodePathField(name);
  std::string local = UtLocalField(times) + unicode_path;
  std::string central = UtCentralField(times) + unicode_path;
  int method = stored ? 0 : Z_DEFLATED;
  int level = stored ? 0 : kDeflateLevel;
  int rc = zipOpenNewFileInZip4_64(
      w->zip.get(), name.c_str(), &info, local.data(), static_cast<uInt>(local.size()),
      central.data(), static_cast<uInt>(central.size()), nullptr, method, level, 0, -MAX_WBITS,
      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, 0, zip64 ? 1 : 0);
  return rc == ZIP_OK;
}

void AddFolderEntry(ZipWriter* w, const std::string& path, const std::string& name) {
  FileTimes times;
  if (!GetFileTimes(path, &times)) {
    w->all_written = false;
    return;
  }
  if (!OpenEntry(w, name, times, true, true, false) || zipCloseFileInZip(w->zip.get()) != ZIP_OK) {
    w->broken = true;
  }
}

void AddFile(ZipWriter* w, const std::string& path, const std::string& name) {
  // Only a file of the archive's own name can be the archive; the full comparison is costly.
  if (SameName(LastComponent(path), w->archive_name) && SamePath(path, w->archive)) return;
  FileTimes times;
  File in;
  if (!GetFileTimes(path, &times) || !in.OpenForRead(path)) {
    // Unreadable (locked, vanished): left out, the rest still goes in.
    w->all_written = false;
    return;
  }
  bool zip64 = in.Size() >= 0xFFFFFFFFLL;
  if (!OpenEntry(w, name, times, false, IsStoredName(name), zip64)) {
    w->broken = true;
    return;
  }
  std::vector<char> buffer(kChunk);
  for (;;) {
    size_t got = 0;
    if (!in.Read(buffer.data(), buffer.size(), &got)) {
      // Part of the file is in the entry already, and its CRC would vouch for the cut
      // copy: the archive as a whole cannot be trusted any more.
      w->broken = true;
      break;
    }
    if (got == 0) break;
    if (zipWriteInFileInZip(w->zip.get(), buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
      w->broken = true;
      break;
    }
  }
  if (zipCloseFileInZip(w->zip.get()) != ZIP_OK) w->broken = true;
}

void AddFolderContents(ZipWriter* w, const std::string& folder, const std::string& prefix) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) {
    w->all_written = false;
    return;
  }
  for (const FolderEntry& e : entries) {
    if (w->broken) return;
    if (e.is_folder) continue;
    if (!e.name_ok) {
      w->all_written = false;
      continue;
    }
    AddFile(w, JoinPath(folder, e.name), prefix + e.name);
  }
  for (const FolderEntry& e : entries) {
    if (w->broken) return;
    if (!e.is_folder) continue;
    if (!e.name_ok) {
      w->all_written = false;
      continue;
    }
    std::string path = JoinPath(folder, e.name);
    std::string name = prefix + e.name + "/";
    AddFolderEntry(w, path, name);
    // A link or junction is kept as an empty folder: following it could leave the data
    // folder or loop.
    if (!e.is_link) AddFolderContents(w, path, name);
  }
}

// The entries a folder would give, counted before anything is written: past the limit the
// archive is refused whole rather than cut or written with a count nothing reads back.
// Counting stops just past the limit; a folder that cannot be listed counts as empty (the
// writer reports it as unreadable).
uint64_t CountEntries(const std::string& folder, uint64_t limit) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return 0;
  uint64_t count = 0;
  for (const FolderEntry& e : entries) {
    if (count > limit) break;
    ++count;
    if (e.is_folder && !e.is_link && e.name_ok) {
      count += CountEntries(JoinPath(folder, e.name), limit - std::min(count, limit));
    }
  }
  return count;
}


}  // namespace

int ZipFolder(const std::string& source, const std::string& archive, ZipFailure* why) {
  if (why != nullptr) *why = ZipFailure::kNone;
  if (source.empty() || archive.empty() || !PathExists(source)) return -1;
  std::string parent = ParentPath(archive);
  if (!parent.empty() && !CreateFolderPath(parent)) return Failed(ZipFailure::kCannotWrite, why);
  bool folder = IsFolder(source);
  if (folder && CountEntries(source, kMaxArchiveEntries) > kMaxArchiveEntries) {
    return Failed(ZipFailure::kTooManyEntries, why);
  }
  zlib_filefunc64_def functions = FileFunctions();
  ZipWriter w;
  w.zip.reset(zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &functions));
  if (!w.zip) return Failed(ZipFailure::kCannotWrite, why);
  w.archive = archive;
  w.archive_name = LastComponent(archive);
  if (folder) {
    AddFolderContents(&w, source, "");
  } else {
    AddFile(&w, source, LastComponent(source));
  }
  if (!w.zip.Close()) w.broken = true;
  if (w.broken) {
    RemoveFile(archive);
    return Failed(ZipFailure::kCannotWrite, why);
  }
  return w.all_written ? 1 : Failed(ZipFailure::kUnreadable, why);
}

}  // namespace mv
