// Text conversions. Inside the program text is GBK (code page 936) bytes; UTF-16 exists
// only at the edge where a wide Windows call needs it, UTF-8 only on a Linux terminal and in
// POSIX file names.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// GBK -> UTF-16 as Windows' MultiByteToWideChar(936) does it. Invalid bytes become U+FFFD
// (Windows maps them to the default character; either way nothing is dropped silently).
std::u16string GbkToUtf16(std::string_view gbk);

// UTF-16 -> GBK. When ok is given it is set to false if some character has no GBK form
// (that character becomes '?').
std::string Utf16ToGbk(std::u16string_view utf16, bool* ok = nullptr);

// UTF-8 <-> UTF-16, portable. Invalid UTF-8 becomes U+FFFD and clears *ok.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* ok = nullptr);
std::string Utf16ToUtf8(std::u16string_view utf16);

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8, bool* ok = nullptr);

}  // namespace mv
