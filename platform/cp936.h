// The system's side of the text conversions: code page 936, one- and two-byte characters
// only (platform/gbk_win.cpp, gbk_posix.cpp). platform/gb18030.cpp puts the four-byte part
// around it; nothing else calls these.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// Appends the characters of bytes that are whole one- and two-byte characters (the caller
// cut them so); a pair the code page does not map becomes U+FFFD.
void AppendCp936ToUtf16(std::string_view bytes, std::u16string* out);

// Appends the code page's bytes of the longest start of bmp (no surrogates) that it holds
// exactly, without best-fit substitutes; returns how many UTF-16 units that took.
size_t AppendUtf16ToCp936(std::u16string_view bmp, std::string* out);

}  // namespace mv
