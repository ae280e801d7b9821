// UnzipToFolder: an archive checked whole, then extracted entry by entry.
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/fs.h"
#include "core/text.h"
#include "core/zip.h"
#include "core/zip_format.h"

namespace mv {
namespace {

using namespace zip_format;

bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
      upper == "CONIN$" || upper == "CONOUT$") {
    return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

bool IsSafeComponent(std::string_view c) {
  if (c.empty()) return false;
  if (c.back() == ' ' || c.back() == '.') return false;  // also "." and ".."
  return !IsDeviceName(c);
}

bool IsForbiddenByte(unsigned char c) {
  if (c < 0x20 || c == 0x7F || c == 0xFF) return true;
  switch (c) {
    case ':': case '<': case '>': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

std::string WithBackslashes(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/') c = '\\';  // "/" is never a GBK trail byte
  }
  return out;
}

// The last guard: wherever the names lead, the target must lie inside the folder.
bool LiesInside(const std::string& folder_full, const std::string& target) {
  bool resolved = false;
  std::string full = FullPath(target, &resolved);
  if (!resolved || full.size() <= folder_full.size()) return false;
  if (full.compare(0, folder_full.size(), folder_full) != 0) return false;
  char next = full[folder_full.size()];
  return EndsWithSeparator(folder_full) || next == '\\' || next == '/';
}

struct Entry {
  std::string name;
  bool is_folder = false;
  uint64_t size = 0;
  uLong crc = 0;
};

constexpr uint64_t kZip64Marker = 0xFFFFFFFF;

// The real uncompressed size of an entry whose directory record says 0xFFFFFFFF. Read here
// rather than trusted to minizip, whose 64-bit Linux build leaves the marker in place.
uint64_t Zip64Size(std::string_view extra, uint64_t fallback) {
  auto p = reinterpret_cast<const unsigned char*>(extra.data());
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    uint32_t id = GetLe16(p + at);
    size_t size = GetLe16(p + at + 2);
    if (at + 4 + size > extra.size()) break;
    if (id == 0x0001 && size >= 8) {
      return GetLe32(p + at + 4) | (static_cast<uint64_t>(GetLe32(p + at + 8)) << 32);
    }
    at += 4 + size;
  }
  return fallback;
}

constexpr uLong kUtf8NamesFlag = 1u << 11;

// False when the directory record cannot be read; *name_ok false when a UTF-8 name (flag bit
// 11, as other tools write names) has no GBK form.
bool ReadEntryInfo(unzFile uz, Entry* entry, unz_file_info64* info, bool* name_ok) {
  *name_ok = true;
  if (unzGetCurrentFileInfo64(uz, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  std::string name(info->size_filename, '\0');
  std::string extra(info->size_file_extra, '\0');
  if ((!name.empty() || !extra.empty()) &&
      unzGetCurrentFileInfo64(uz, info, name.data(), info->size_filename, extra.data(),
                              info->size_file_extra, nullptr, 0) != UNZ_OK) {
    return false;
  }
  std::string unicode;
  if (info->flag & kUtf8NamesFlag) {
    name = Utf8ToGbk(name, name_ok);
  } else if (ReadUnicodePath(extra, name, &unicode)) {
    // Another tool's code page may have written the header's name: the field's UTF-8 name,
    // made for exactly those bytes, is the one meant. Ours hold the same name in GBK.
    bool gbk_ok = false;
    std::string gbk = Utf8ToGbk(unicode, &gbk_ok);
    if (gbk_ok && !gbk.empty()) name = std::move(gbk);
  }
  entry->is_folder = !name.empty() && name.back() == '/';
  entry->name = std::move(name);
  entry->size = info->uncompressed_size;
  if (entry->size == kZip64Marker) entry->size = Zip64Size(extra, entry->size);
  entry->crc = info->crc;
  return true;
}

// Reads the whole central directory and checks every entry; nothing is written.
ZipFailure PlanExtraction(unzFile uz, const std::string& folder, std::vector<Entry>* plan) {
  bool resolved = false;
  std::string folder_full = FullPath(folder, &resolved);
  if (!resolved) return ZipFailure::kCannotWrite;
  int rc = unzGoToFirstFile(uz);
  while (rc == UNZ_OK) {
    if (plan->size() >= kMaxArchiveEntries) return ZipFailure::kNotAnArchive;
    Entry entry;
    unz_file_info64 info{};
    bool name_ok = true;
    if (!ReadEntryInfo(uz, &entry, &info, &name_ok)) return ZipFailure::kNotAnArchive;
    if (!name_ok) return ZipFailure::kNameWithoutGbk;
    if (info.flag & 1) return ZipFailure::kNotAnArchive;  // encrypted
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
      return ZipFailure::kNotAnArchive;
    }
    if (!IsSafeEntryName(entry.name)) return ZipFailure::kNotAnArchive;
    plan->push_back(std::move(entry));
    rc = unzGoToNextFile(uz);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) return ZipFailure::kNotAnArchive;
  // The system's own path resolution, last and only for an archive that passed the cheap
  // checks: it costs a few system calls per entry.
  for (const Entry& entry : *plan) {
    std::string_view relative(entry.name);
    if (entry.is_folder) relative.remove_suffix(1);
    if (!LiesInside(folder_full, JoinPath(folder, WithBackslashes(relative)))) {
      return ZipFailure::kNotAnArchive;
    }
  }
  return ZipFailure::kNone;
}

bool EnoughDiskFor(const std::string& folder, const std::vector<Entry>& plan) {
  constexpr uint64_t kSlackPerEntry = 4096;  // cluster rounding and metadata
  uint64_t needed = 0;
  for (const Entry& e : plan) {
    uint64_t add = e.size + kSlackPerEntry;
    if (add < e.size || needed + add < needed) return false;
    needed += add;
  }
  // The folder may not exist yet: ask the volume of its nearest existing ancestor.
  std::string probe = folder;
  while (!probe.empty() && !PathExists(probe)) {
    std::string parent = ParentPath(probe);
    probe = parent == probe ? std::string() : parent;
  }
  uint64_t free_bytes = 0;
  if (!FreeDiskBytes(probe, &free_bytes)) return true;  // unknown: the writes will tell
  return needed <= free_bytes;
}

ZipFailure WriteEntryData(unzFile uz, const Entry& entry, File* out) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);  // filled by each read
  uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    int got = unzReadCurrentFile(uz, buffer.get(), static_cast<unsigned>(kChunk));
    if (got < 0) return ZipFailure::kNotAnArchive;
    if (got == 0) break;
    auto n = static_cast<size_t>(got);
    total += n;
    if (total > entry.size) return ZipFailure::kNotAnArchive;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(n));
    if (!out->Write(buffer.get(), n)) return ZipFailure::kCannotWrite;
  }
  return total == entry.size && crc == entry.crc ? ZipFailure::kNone : ZipFailure::kNotAnArchive;
}

FileTimes EntryTimes(unzFile uz, const std::string& target, uLong dos_date) {
  FileTimes times;
  GetFileTimes(target, &times);  // the creation time stays when the entry has none
  int size = unzGetLocalExtrafield(uz, nullptr, 0);
  std::string extra(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) unzGetLocalExtrafield(uz, extra.data(), static_cast<unsigned>(size));
  unsigned found = ReadUtField(extra, &times);
  if (!(found & 1)) times.modified = DosToUnix(dos_date);
  if (!(found & 2)) times.accessed = times.modified;
  return times;
}

ZipFailure ExtractEntry(unzFile uz, const std::string& folder, const Entry& entry) {
  if (entry.is_folder) {
    std::string_view relative(entry.name);
    relative.remove_suffix(1);
    bool made = CreateFolderPath(JoinPath(folder, WithBackslashes(relative)));
    return made ? ZipFailure::kNone : ZipFailure::kCannotWrite;
  }
  std::string target = JoinPath(folder, WithBackslashes(entry.name));
  std::string parent = ParentPath(target);
  if (!CreateFolderPath(parent) || IsFolder(target)) return ZipFailure::kCannotWrite;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(uz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      unzOpenCurrentFile(uz) != UNZ_OK) {
    return ZipFailure::kNotAnArchive;
  }
  File out;
  if (!out.CreateForWrite(target)) {
    unzCloseCurrentFile(uz);
    return ZipFailure::kCannotWrite;
  }
  ZipFailure failure = WriteEntryData(uz, entry, &out);
  FileTimes times = EntryTimes(uz, target, info.dosDate);
  // Closing checks the CRC once all data was read; a failure here still closes.
  if (unzCloseCurrentFile(uz) != UNZ_OK && failure == ZipFailure::kNone) {
    failure = ZipFailure::kNotAnArchive;
  }
  if (!out.Close() && failure == ZipFailure::kNone) failure = ZipFailure::kCannotWrite;
  if (failure != ZipFailure::kNone) {
    RemoveFile(target);  // a cut or corrupt copy must not pass for the real file
    return failure;
  }
  // Without its times the file would not be the one that was backed up.
  if (!SetFileTimes(target, times)) return ZipFailure::kCannotWrite;
  SetAttributesNormal(target);
  return ZipFailure::kNone;
}

bool StartsWithLocalHeader(const std::string& archive) {
  File file;
  unsigned char magic[4] = {};
  size_t got = 0;
  if (!file.OpenForRead(archive) || !file.Read(magic, sizeof magic, &got) || got != 4) {
    return false;
  }
  return GetLe32(magic) == 0x04034B50;
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);  // a folder entry
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return false;  // absolute, "\\?\", "\\.\"
  if (name.size() >= 2 && name[1] == ':') return false;  // drive prefix
  size_t start = 0;
  size_t i = 0;
  while (i < name.size()) {
    auto c = static_cast<unsigned char>(name[i]);
    if (IsGbkLeadByte(c)) {
      // A two-byte character, or a four-byte one of GB18030; a lead byte alone is no name.
      size_t n = TextCharLength(name, i);
      if (n == 1) return false;
      i += n;
      continue;
    }
    if (c == '/' || c == '\\') {
      if (!IsSafeComponent(name.substr(start, i - start))) return false;
      start = i + 1;
    } else if (IsForbiddenByte(c)) {
      return false;
    }
    ++i;
  }
  return IsSafeComponent(name.substr(start));
}

int UnzipToFolder(const std::string& archive, const std::string& folder, ZipFailure* why) {
  if (why != nullptr) *why = ZipFailure::kNone;
  if (archive.empty() || folder.empty() || !PathExists(archive) || IsFolder(archive)) return -1;
  if (!StartsWithLocalHeader(archive)) return Failed(ZipFailure::kNotAnArchive, why);
  zlib_filefunc64_def functions = FileFunctions();
  UniqueUnzip uz(unzOpen2_64(archive.c_str(), &functions));
  if (!uz) return Failed(ZipFailure::kNotAnArchive, why);
  std::vector<Entry> plan;
  ZipFailure planned = PlanExtraction(uz.get(), folder, &plan);
  if (planned != ZipFailure::kNone) return Failed(planned, why);
  if (!EnoughDiskFor(folder, plan)) return Failed(ZipFailure::kDiskFull, why);
  if (!CreateFolderPath(folder)) return Failed(ZipFailure::kCannotWrite, why);
  int rc = unzGoToFirstFile(uz.get());
  for (const Entry& entry : plan) {
    Entry again;
    unz_file_info64 info{};
    bool name_ok = true;
    // The directory was read once already; reading it differently now means the file
    // changed underneath.
    if (rc != UNZ_OK || !ReadEntryInfo(uz.get(), &again, &info, &name_ok) ||
        again.name != entry.name) {
      return Failed(ZipFailure::kNotAnArchive, why);
    }
    ZipFailure extracted = ExtractEntry(uz.get(), folder, entry);
    if (extracted != ZipFailure::kNone) return Failed(extracted, why);
    rc = unzGoToNextFile(uz.get());
  }
  return 1;
}

}  // namespace mv
