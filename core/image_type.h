// The image type of a file from its first 16 bytes, whatever its name says. The answer names
// the extension of the copy the picture panel stores: one of "JPEG", "PNG", "GIF", "TIFF",
// "BMP", "PCX", "SVG", "PSD", "SWF", "WMF", "EMF", "EPS", "TGA", "ICO", "CUR", "ANI", "IFF",
// or the empty text when no signature matches or fewer than 16 bytes could be read.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mv {

inline constexpr size_t kImageHeadSize = 16;

// The 16 bytes as 32 upper-case hexadecimal digits, in file order.
std::string HexText(std::string_view head);

// The type named by a file head; empty unless `head` holds at least 16 bytes (only the first
// 16 count).
std::string ImageTypeOfHead(std::string_view head);

// Opens the file (GBK path), reads its first 16 bytes with one read and closes it before
// looking at them. `after_each_byte`, when given, runs once per byte while the hexadecimal
// text is built (the window code passes its process-events operation there).
std::string DetectImageType(const std::string& path,
                            const std::function<void()>& after_each_byte = nullptr);

}  // namespace mv
