// The parts of our ZIP archives that the writer and the reader share: minizip's file access
// routed through the file seam, the entry times (DOS date and time, the "UT" extra field),
// little-endian fields, and the owners of minizip's handles. Internal to core/zip_*.cpp; the
// format itself is described in core/zip.h.
#pragma once

#include <unzip.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/zip.h"
#include "platform/file_system.h"
#include "platform/owner.h"

namespace mv::zip_format {

// The size of the pieces an entry's data is read and written in: the read buffer's size
// (larger pieces save nothing, and in the sanitizer builds each is a fresh mapping).
inline constexpr size_t kChunk = 64 * 1024;

// minizip's file functions over File (GBK paths, every call through the file seam).
zlib_filefunc64_def FileFunctions();

struct ZipTraits {
  using Value = zipFile;
  static Value None() { return nullptr; }
  // The central directory is written here: a failure means the archive is not whole.
  static bool Close(Value zip) { return zipClose(zip, nullptr) == ZIP_OK; }
};
using UniqueZip = UniqueHandle<ZipTraits>;

struct UnzipTraits {
  using Value = unzFile;
  static Value None() { return nullptr; }
  static bool Close(Value uz) { return unzClose(uz) == UNZ_OK; }
};
using UniqueUnzip = UniqueHandle<UnzipTraits>;

// A Unix time held within what the "UT" field's four bytes carry (1970..2037).
uint32_t UtTime(int64_t unix_seconds);
// The local DOS date and time of a Unix time, held within 1980..2107.
uLong DosDateTime(int64_t unix_seconds);
int64_t DosToUnix(uLong dos);

// The "UT" extra field of a local header (modification, access and creation time) and of a
// central directory record (modification time only).
std::string UtLocalField(const FileTimes& times);
std::string UtCentralField(const FileTimes& times);
// Reads the times a "UT" field holds into times; which ones were there goes into the result
// (bit 0 modification, 1 access, 2 creation).
unsigned ReadUtField(std::string_view extra, FileTimes* times);

// The Info-ZIP "Unicode Path" extra field (header ID 0x7075: version 1, the CRC-32 of the
// header's name bytes, the name in UTF-8) for an entry name of GBK bytes; "" for an ASCII
// name, which every reader shows alike. Readers that know the field show the UTF-8 name;
// the header keeps the GBK bytes, which this program and older versions of it read.
std::string UnicodePathField(std::string_view gbk_name);
// The UTF-8 name of a Unicode Path field in extra, when there is one made for header_name
// (its CRC matches).
bool ReadUnicodePath(std::string_view extra, std::string_view header_name, std::string* utf8);

uint32_t GetLe16(const unsigned char* p);
uint32_t GetLe32(const unsigned char* p);

// 0 with the reason, for the callers that tell the user.
int Failed(ZipFailure failure, ZipFailure* why);

}  // namespace mv::zip_format
