// Text conversions. Inside the program text is 8-bit: GB18030, the national superset of GBK.
// Every character GBK has keeps its GBK bytes (code page 936: one byte, or a lead byte
// 0x81-0xFE and a trail byte 0x40-0xFE but 0x7F), so files that GBK-only programs wrote stay
// byte-identical; every other Unicode character, emoji included, takes a four-byte sequence
// (lead 0x81-0xFE, digit, lead, digit) that no GBK reader mistakes for a GBK character.
// "Gbk" in the names below means that program text. UTF-16 exists only at the edge where a
// wide Windows call needs it, UTF-8 only on a Linux terminal, in phrase files and in POSIX
// file names.
//
// The one- and two-byte part is the system's code page 936 (Windows, Wine) or glibc's CP936
// (platform/gbk_win.cpp, gbk_posix.cpp); the four-byte part is the program's own
// (platform/gb18030.cpp), since Wine has no code page 54936.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// Program text -> UTF-16. Bytes that form no character (a lone lead byte, a cut-off or
// unassigned four-byte sequence) become U+FFFD; nothing is dropped silently.
std::u16string GbkToUtf16(std::string_view gbk);

// UTF-16 -> program text: every Unicode character has a form. *ok, when given, is false only
// for what is no character: an unpaired surrogate (and, natively, a private-use character
// that glibc's CP936 lacks), which becomes the form of U+FFFD.
std::string Utf16ToGbk(std::u16string_view utf16, bool* ok = nullptr);

// UTF-8 <-> UTF-16, portable. Invalid UTF-8 becomes U+FFFD and clears *ok.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* ok = nullptr);
std::string Utf16ToUtf8(std::u16string_view utf16);

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8, bool* ok = nullptr);

// Byte length of the character at text[i] (i < size): 4 for a whole four-byte sequence, 2 for
// a lead byte with a trail byte, else 1. Walking text by it never splits a character.
size_t TextCharLength(std::string_view text, size_t i);

// The bytes of the first character of the text that GBK cannot hold (a four-byte sequence),
// or "" when GBK holds it all: for a text bound for a file that must stay GBK, to be named to
// the user.
std::string FirstCharacterOutsideGbk(std::string_view text);

// The text with each such character replaced by '?': for a copy that its readers take as GBK
// beside an exact one (CF_TEXT beside CF_UNICODETEXT).
std::string GbkOnly(std::string_view text);

}  // namespace mv
