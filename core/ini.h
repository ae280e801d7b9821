// Settings files (Mv.ini, Picture.ini): the private-profile rules of Windows as they hold on a
// Chinese (GBK, code page 936) system, over a GBK file on every system.
//
// Reading (as GetPrivateProfileStringA with a 10240-byte buffer):
//  - a missing or unreadable file, section or key gives the default (trailing blanks of the
//    default are dropped, as the profile API does);
//  - section and key names compare without regard to ASCII letter case; the trail byte of a
//    GBK double-byte character is never case-folded;
//  - names and values are trimmed of spaces and tabs; one pair of matching quotes (" or ')
//    around a value is dropped;
//  - the first section of the name is searched, and in it the first key of the name; a line
//    with the key but no '=' counts as no value (the default);
//  - a value is cut at 10239 bytes, one byte less when that would split a double-byte char;
//  - lines end in CRLF, LF or a lone CR; a NUL byte ends a name or value as it would end the
//    C string the profile API returns;
//  - a file saved as UTF-16 (byte order mark FF FE) is read as Windows reads it, its text
//    converted to GBK; so is one saved as UTF-16BE (FE FF) or as UTF-8 with its mark
//    (EF BB BF), which current Windows misreads (see IniEncoding in ini.cpp).
// Writing (as WritePrivateProfileStringA): creates file, section and key as needed, replaces
// the first matching key's line, adds a new key after the last line of its section and a new
// section at the end of the file, writes CRLF, and keeps every other byte of the file as it
// was. A UTF-16 or UTF-8 file stays in its encoding with its mark; one holding characters
// that GBK cannot express is not written at all rather than lose them. The file is replaced as a
// whole through a temporary file, never left half-written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// The buffer the program reads every value with.
inline constexpr size_t kIniBufferSize = 10240;

std::string IniRead(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view default_value);

// False when the file could not be read or written, or when section, key or value cannot be
// stored so that they read back (a line break or NUL anywhere, '=' in the key, an empty
// section or key name, a key beginning with '['). The file is then unchanged.
bool IniWrite(const std::string& path, std::string_view section, std::string_view key,
              std::string_view value);

// The same rules over file content in memory, for tests and fuzzing.
std::string IniReadText(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view default_value);
// The new file content; nothing when the write is refused (see IniWrite).
std::optional<std::string> IniWriteText(std::string_view content, std::string_view section,
                                        std::string_view key, std::string_view value);

}  // namespace mv
