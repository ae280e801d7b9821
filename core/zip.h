// ZIP archives of the data folder (backups), over minizip and zlib.
//
// What ZipFolder writes (PKWARE APPNOTE; any ZIP tool reads it):
//   entries   one per file, recursively, hidden and system files included; one folder entry
//             per subfolder: its relative path + "/", stored, no data.
//   order     within a folder its files in listing order, then each subfolder in listing
//             order as its folder entry followed by its own contents (depth first).
//   names     relative to the source folder, "/" between parts, GBK bytes, general-purpose
//             flag bit 11 (UTF-8) clear. A single file as source gives one entry named
//             after the file alone. Names read back with bit 11 set (other tools' archives)
//             are UTF-8 and are converted to GBK; one without a GBK form is refused.
//             A name with non-ASCII bytes also gets the Info-ZIP "Unicode Path" extra
//             field (0x7075, see zip_format.h) with its UTF-8 form, in both headers, so
//             that other tools show it rightly; read back, a field whose CRC matches the
//             header's name gives the name.
//   method    deflate level 8 (flag bit 1 set, as for "maximum"); stored for names ending
//             in .Z .zip .zoo .arc .lzh .arj .gz .tgz (any case), which do not shrink.
//   time      DOS date and time = the last-write time in local time (1980..2107 held).
//   extra     "UT" extended timestamp, header ID 0x5455, flags 7:
//               local header:  mtime, atime, ctime (4-byte Unix times each, 13 data bytes)
//               central dir.:  mtime only (5 data bytes)
//             every time held within the years 1970..2037.
//   attrs     version made by 2.0 / FAT; external attributes 0x20 (file) or 0x10 (folder).
//   no encryption, no archive comment; Zip64 only for a file of 4 GiB or more.
//
// What UnzipToFolder accepts: the archive is checked whole before anything is written
// (see IsSafeEntryName, kMaxArchiveEntries, and the declared sizes against the free disk
// space); then every entry is extracted in archive order with its CRC and size checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

// The most entries an archive of ours holds, written or read. At 65,535 entries minizip 1.1
// writes the count as 0xFFFF, the mark of an overflowed count, without the Zip64 record that
// would carry the real one, and a reader then walks past the end of the directory: such an
// archive could never be restored. Far more than any data folder holds.
constexpr uint64_t kMaxArchiveEntries = 65534;

// Why ZipFolder or UnzipToFolder gave 0.
enum class ZipFailure {
  kNone,
  kTooManyEntries,  // the source holds more than kMaxArchiveEntries files and folders
  kUnreadable,      // a file of the source could not be read (it was left out)
  kNotAnArchive,    // not a ZIP archive, a name refused, damaged data, too many entries
  kNameWithoutGbk,  // a UTF-8 entry name (flag bit 11) names a character GBK cannot write
  kDiskFull,        // the entries hold more data than the disk can take
  kCannotWrite,     // the archive, or an extracted file or folder, could not be written
};

// Packs a folder, or a single file, into a new archive at archive (an existing file is
// replaced, missing parent folders are created).
//  -1  a path is empty or the source does not exist
//   1  every entry was written
//   0  otherwise. An entry that could not be read is left out and the rest written; when
//      the archive itself cannot be written whole, or the source holds more entries than an
//      archive may, nothing is left at archive.
int ZipFolder(const std::string& source, const std::string& archive, ZipFailure* why = nullptr);

// Extracts an archive into folder (created with its parents when missing). Each file gets
// the times of its entry and normal attributes.
//  -1  a path is empty or the archive does not exist
//   0  the file is not a ZIP archive (no local file header first) or cannot be read as one,
//      an entry name is refused, the archive holds too many entries or more data than the
//      disk can take (all found before anything is written), or an entry cannot be
//      written or fails its CRC or size check (extraction stops there; that file is
//      removed)
//   1  every entry was extracted
int UnzipToFolder(const std::string& archive, const std::string& folder, ZipFailure* why = nullptr);

// Whether an entry name (GBK; folder entries end in "/") may be extracted on Windows without
// leaving the target folder or touching anything but a plain file. Refused, split on both
// "/" and "\": a leading separator (also "\\?\", "\\.\"), a drive prefix, an empty, "." or
// ".." component, ":" (alternate data streams), one of <>"|?*, a control byte, an invalid
// GBK sequence, a component ending in a space or a dot, and device names (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, CONIN$, CONOUT$, also with an extension).
bool IsSafeEntryName(std::string_view name);

}  // namespace mv
