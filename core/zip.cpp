#include "core/zip.h"

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/fs.h"
#include "core/local_time.h"
#include "core/platform.h"
#include "core/text.h"

namespace mv {
namespace {

// ---- minizip's file access routed through File (GBK paths, wide API on Windows) ----

// minizip reads the directory a few bytes at a time; a read buffer turns that into one
// system call per 64 KiB. Writes are buffered by minizip itself.
struct Stream {
  File file;
  bool error = false;
  // Left unfilled: only what a read brought in is used.
  std::unique_ptr<char[]> buffer;  // kReadBuffer bytes when reading, none when writing
  int64_t buffer_start = 0;  // file position of buffer[0]
  size_t buffer_pos = 0;
  size_t buffer_len = 0;
  // The last read found the end of the file at buffer_start. minizip keeps reading past the
  // end of a damaged directory entry a byte at a time (tens of thousands of times for one
  // claimed extra field): those reads are answered without asking the system again.
  bool at_end = false;

  void Drop() {
    buffer_start = Position();
    buffer_pos = buffer_len = 0;
  }
  int64_t Position() const { return buffer_start + static_cast<int64_t>(buffer_pos); }
};

constexpr size_t kReadBuffer = 64 * 1024;

Stream* AsStream(voidpf stream) { return static_cast<Stream*>(stream); }

voidpf ZCALLBACK OpenStream(voidpf, const void* filename, int mode) {
  auto stream = std::make_unique<Stream>();
  std::string path(static_cast<const char*>(filename));
  bool ok = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? stream->file.CreateForWrite(path)
                                               : stream->file.OpenForRead(path);
  if (!ok) return nullptr;
  if (!(mode & ZLIB_FILEFUNC_MODE_CREATE)) {
    stream->buffer = std::make_unique_for_overwrite<char[]>(kReadBuffer);
  }
  return stream.release();
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* out, uLong size) {
  Stream* s = AsStream(stream);
  auto p = static_cast<char*>(out);
  uLong total = 0;
  while (total < size) {
    if (s->buffer_pos == s->buffer_len) {
      if (s->at_end) break;
      s->Drop();
      size_t got = 0;
      if (!s->buffer || !s->file.Read(s->buffer.get(), kReadBuffer, &got)) {
        s->error = true;
        break;
      }
      if (got == 0) {
        s->at_end = true;
        break;
      }
      s->buffer_len = got;
    }
    size_t n = std::min<size_t>(size - total, s->buffer_len - s->buffer_pos);
    std::memcpy(p + total, s->buffer.get() + s->buffer_pos, n);
    s->buffer_pos += n;
    total += static_cast<uLong>(n);
  }
  return total;
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void* data, uLong size) {
  Stream* s = AsStream(stream);
  if (s->file.Write(data, size)) return size;
  s->error = true;
  return 0;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
  Stream* s = AsStream(stream);
  if (s->buffer) return static_cast<ZPOS64_T>(s->Position());
  int64_t at = s->file.Tell();
  if (at < 0) {
    s->error = true;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(at);
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Stream* s = AsStream(stream);
  // minizip moves back with SEEK_CUR and a negative offset wrapped into the unsigned type;
  // the conversion to int64_t unwraps it.
  auto delta = static_cast<int64_t>(offset);
  if (!s->buffer) {
    SeekFrom from = origin == ZLIB_FILEFUNC_SEEK_SET   ? SeekFrom::kBegin
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? SeekFrom::kCurrent
                                                       : SeekFrom::kEnd;
    return s->file.Seek(delta, from) < 0 ? -1 : 0;
  }
  int64_t target = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_SET) {
    target = delta;
  } else if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    target = s->Position() + delta;
  } else {
    int64_t size = s->file.Size();
    if (size < 0) return -1;
    target = size + delta;
  }
  if (target < 0) return -1;
  if (target >= s->buffer_start &&
      target <= s->buffer_start + static_cast<int64_t>(s->buffer_len)) {
    s->buffer_pos = static_cast<size_t>(target - s->buffer_start);
    return 0;
  }
  if (s->file.Seek(target, SeekFrom::kBegin) < 0) return -1;
  s->buffer_start = target;
  s->buffer_pos = s->buffer_len = 0;
  s->at_end = false;
  return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream) {
  std::unique_ptr<Stream> owned(AsStream(stream));
  bool ok = owned->file.Close() && !owned->error;
  return ok ? 0 : -1;
}

int ZCALLBACK ErrorStream(voidpf, voidpf stream) { return AsStream(stream)->error ? 1 : 0; }

zlib_filefunc64_def FileFunctions() {
  zlib_filefunc64_def f{};
  f.zopen64_file = OpenStream;
  f.zread_file = ReadStream;
  f.zwrite_file = WriteStream;
  f.ztell64_file = TellStream;
  f.zseek64_file = SeekStream;
  f.zclose_file = CloseStream;
  f.zerror_file = ErrorStream;
  f.opaque = nullptr;
  return f;
}

// ---- Times ----

constexpr int64_t kLatestUtTime = 2145916799;  // 2037-12-31 23:59:59 UTC

uint32_t UtTime(int64_t unix_seconds) {
  if (unix_seconds < 0) return 0;
  if (unix_seconds > kLatestUtTime) return static_cast<uint32_t>(kLatestUtTime);
  return static_cast<uint32_t>(unix_seconds);
}

uLong DosDateTime(int64_t unix_seconds) {
  LocalTime t = UnixToLocal(unix_seconds);
  if (t.year < 1980) t = LocalTime{1980, 1, 1, 0, 0, 0};
  if (t.year > 2107) t = LocalTime{2107, 12, 31, 23, 59, 58};
  auto u = [](int v) { return static_cast<uLong>(v); };
  return (u(t.year - 1980) << 25) | (u(t.month) << 21) | (u(t.day) << 16) | (u(t.hour) << 11) |
         (u(t.minute) << 5) | (u(t.second) / 2);
}

int64_t DosToUnix(uLong dos) {
  LocalTime t;
  t.year = static_cast<int>((dos >> 25) & 0x7F) + 1980;
  t.month = static_cast<int>((dos >> 21) & 0x0F);
  t.day = static_cast<int>((dos >> 16) & 0x1F);
  t.hour = static_cast<int>((dos >> 11) & 0x1F);
  t.minute = static_cast<int>((dos >> 5) & 0x3F);
  t.second = static_cast<int>(dos & 0x1F) * 2;
  return LocalToUnix(t);
}

void PutLe16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutLe32(std::string* out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

constexpr uint32_t kUtHeaderId = 0x5455;
constexpr uint32_t kUtAllTimes = 7;  // modification, access and creation time

std::string UtLocalField(const FileTimes& times) {
  std::string field;
  PutLe16(&field, kUtHeaderId);
  PutLe16(&field, 13);
  field.push_back(static_cast<char>(kUtAllTimes));
  PutLe32(&field, UtTime(times.modified));
  PutLe32(&field, UtTime(times.accessed));
  PutLe32(&field, UtTime(times.created));
  return field;
}

std::string UtCentralField(const FileTimes& times) {
  std::string field;
  PutLe16(&field, kUtHeaderId);
  PutLe16(&field, 5);
  field.push_back(static_cast<char>(kUtAllTimes));
  PutLe32(&field, UtTime(times.modified));
  return field;
}

uint32_t GetLe16(const unsigned char* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

uint32_t GetLe32(const unsigned char* p) { return GetLe16(p) | (GetLe16(p + 2) << 16); }

// Reads the times a "UT" field holds into times; which ones were there goes into found
// (bit 0 modification, 1 access, 2 creation).
unsigned ReadUtField(std::string_view extra, FileTimes* times) {
  auto p = reinterpret_cast<const unsigned char*>(extra.data());
  size_t n = extra.size();
  size_t at = 0;
  while (at + 4 <= n) {
    uint32_t id = GetLe16(p + at);
    size_t size = GetLe16(p + at + 2);
    size_t data = at + 4;
    if (data + size > n) break;
    if (id == kUtHeaderId && size >= 1) {
      unsigned flags = p[data];
      unsigned found = 0;
      size_t field = data + 1;
      int64_t* slots[3] = {&times->modified, &times->accessed, &times->created};
      for (unsigned bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (field + 4 > data + size) break;
        *slots[bit] = GetLe32(p + field);
        found |= 1u << bit;
        field += 4;
      }
      return found;
    }
    at = data + size;
  }
  return 0;
}

// ---- Writing ----

constexpr uLong kVersionMadeBy = 20;  // APPNOTE 2.0, host 0 (FAT/NTFS)
constexpr uLong kAttributeFolder = 0x10;
constexpr uLong kAttributeArchive = 0x20;
constexpr int kDeflateLevel = 8;
constexpr size_t kChunk = 256 * 1024;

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
  zipFile zip = nullptr;
  std::string archive;        // never packed into itself
  bool all_written = true;    // every entry went in
  bool broken = false;        // the archive itself could not be written
  uint64_t entries = 0;
  bool too_many = false;  // the source holds more entries than an archive may
};

bool OpenEntry(ZipWriter* w, const std::string& name, const FileTimes& times, bool folder,
               bool stored, bool zip64) {
  if (w->entries == kMaxArchiveEntries) {
    w->too_many = true;
    return false;
  }
  ++w->entries;
  zip_fileinfo info{};
  info.dosDate = DosDateTime(times.modified);
  info.external_fa = folder ? kAttributeFolder : kAttributeArchive;
  std::string local = UtLocalField(times);
  std::string central = UtCentralField(times);
  int method = stored ? 0 : Z_DEFLATED;
  int level = stored ? 0 : kDeflateLevel;
  int rc = zipOpenNewFileInZip4_64(
      w->zip, name.c_str(), &info, local.data(), static_cast<uInt>(local.size()),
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
  if (!OpenEntry(w, name, times, true, true, false) || zipCloseFileInZip(w->zip) != ZIP_OK) {
    w->broken = true;
  }
}

void AddFile(ZipWriter* w, const std::string& path, const std::string& name) {
  if (SamePath(path, w->archive)) return;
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
    if (zipWriteInFileInZip(w->zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
      w->broken = true;
      break;
    }
  }
  if (zipCloseFileInZip(w->zip) != ZIP_OK) w->broken = true;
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

// ---- Reading ----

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

class UnzipHandle {
 public:
  explicit UnzipHandle(unzFile f) : f_(f) {}
  ~UnzipHandle() {
    if (f_ != nullptr) unzClose(f_);
  }
  UnzipHandle(const UnzipHandle&) = delete;
  UnzipHandle& operator=(const UnzipHandle&) = delete;
  unzFile get() const { return f_; }

 private:
  unzFile f_;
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
  if (info->flag & kUtf8NamesFlag) name = Utf8ToGbk(name, name_ok);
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
  SetFileTimes(target, times);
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

// 0 with the reason, for the callers that tell the user.
int Failed(ZipFailure failure, ZipFailure* why) {
  if (why != nullptr) *why = failure;
  return 0;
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
      if (i + 1 >= name.size()) return false;
      auto trail = static_cast<unsigned char>(name[i + 1]);
      if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
      i += 2;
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

int ZipFolder(const std::string& source, const std::string& archive, ZipFailure* why) {
  if (why != nullptr) *why = ZipFailure::kNone;
  if (source.empty() || archive.empty() || !PathExists(source)) return -1;
  std::string parent = ParentPath(archive);
  if (!parent.empty() && !CreateFolderPath(parent)) return Failed(ZipFailure::kCannotWrite, why);
  zlib_filefunc64_def functions = FileFunctions();
  ZipWriter w;
  w.zip = zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  if (w.zip == nullptr) return Failed(ZipFailure::kCannotWrite, why);
  w.archive = archive;
  if (IsFolder(source)) {
    AddFolderContents(&w, source, "");
  } else {
    AddFile(&w, source, LastComponent(source));
  }
  if (zipClose(w.zip, nullptr) != ZIP_OK) w.broken = true;
  if (w.broken) {
    RemoveFile(archive);
    return Failed(w.too_many ? ZipFailure::kTooManyEntries : ZipFailure::kCannotWrite, why);
  }
  return w.all_written ? 1 : Failed(ZipFailure::kUnreadable, why);
}

int UnzipToFolder(const std::string& archive, const std::string& folder, ZipFailure* why) {
  if (why != nullptr) *why = ZipFailure::kNone;
  if (archive.empty() || folder.empty() || !PathExists(archive) || IsFolder(archive)) return -1;
  if (!StartsWithLocalHeader(archive)) return Failed(ZipFailure::kNotAnArchive, why);
  zlib_filefunc64_def functions = FileFunctions();
  UnzipHandle uz(unzOpen2_64(archive.c_str(), &functions));
  if (uz.get() == nullptr) return Failed(ZipFailure::kNotAnArchive, why);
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
