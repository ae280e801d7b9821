#include "core/zip_format.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/fs.h"
#include "core/text.h"
#include "platform/clock.h"

namespace mv::zip_format {
namespace {

// ---- minizip's file access routed through File, i.e. through the file seam ----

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
  // Most of minizip's reads are the few bytes of a header field, already in the buffer.
  if (size != 0 && size <= s->buffer_len - s->buffer_pos) {
    std::memcpy(p, s->buffer.get() + s->buffer_pos, size);
    s->buffer_pos += size;
    return size;
  }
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

}  // namespace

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

namespace {

constexpr int64_t kLatestUtTime = 2145916799;  // 2037-12-31 23:59:59 UTC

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
constexpr uint32_t kUnicodePathId = 0x7075;
constexpr unsigned kUnicodePathVersion = 1;

uint32_t NameCrc(std::string_view name) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                     reinterpret_cast<const Bytef*>(name.data()),
                                     static_cast<uInt>(name.size())));
}

}  // namespace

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

std::string UnicodePathField(std::string_view gbk_name) {
  if (std::all_of(gbk_name.begin(), gbk_name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return {};
  }
  const std::string utf8 = GbkToUtf8(gbk_name);
  // An extra field's size is 16 bits; no name of ours comes near it.
  if (utf8.size() > 0xFFFF - 5) return {};
  std::string field;
  PutLe16(&field, kUnicodePathId);
  PutLe16(&field, static_cast<uint32_t>(5 + utf8.size()));
  field.push_back(static_cast<char>(kUnicodePathVersion));
  PutLe32(&field, NameCrc(gbk_name));
  field += utf8;
  return field;
}

bool ReadUnicodePath(std::string_view extra, std::string_view header_name, std::string* utf8) {
  auto p = reinterpret_cast<const unsigned char*>(extra.data());
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const uint32_t id = GetLe16(p + at);
    const size_t size = GetLe16(p + at + 2);
    const size_t data = at + 4;
    if (data + size > extra.size()) return false;
    if (id == kUnicodePathId) {
      // Only a field made for this very name: a tool that renamed the entry without
      // updating the field leaves a CRC that no longer matches.
      if (size < 5 || p[data] != kUnicodePathVersion) return false;
      if (GetLe32(p + data + 1) != NameCrc(header_name)) return false;
      utf8->assign(extra.substr(data + 5, size - 5));
      return true;
    }
    at = data + size;
  }
  return false;
}

uint32_t GetLe16(const unsigned char* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

uint32_t GetLe32(const unsigned char* p) { return GetLe16(p) | (GetLe16(p + 2) << 16); }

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

int Failed(ZipFailure failure, ZipFailure* why) {
  if (why != nullptr) *why = failure;
  return 0;
}

}  // namespace mv::zip_format
