#include "core/image_type.h"

#include <array>

#include "core/file_io.h"

namespace mv {
namespace {

struct Signature {
  std::array<const char*, 3> patterns;  // hexadecimal text; unused slots are null
  const char* type;
};

// Tested top to bottom; the first row with a pattern that begins the hexadecimal text wins.
// The order matters: 00 00 02 00 00 is TGA before it could be CUR.
constexpr Signature kSignatures[] = {
    {{"FFD8FF"}, "JPEG"},
    {{"89504E470D0A1A0A0000000D49484452"}, "PNG"},
    {{"47494638", "474946383761", "474946383961"}, "GIF"},
    {{"49492A00", "4D4D002A"}, "TIFF"},
    {{"424D"}, "BMP"},
    {{"0A"}, "PCX"},
    {{"3C"}, "SVG"},
    {{"38425053000100000000000000"}, "PSD"},
    {{"465753"}, "SWF"},
    {{"D7CDC69A0000"}, "WMF"},
    {{"01000000"}, "EMF"},
    {{"C5D0D3C6"}, "EPS"},
    {{"0000020000", "0000100000"}, "TGA"},
    {{"00000100"}, "ICO"},
    {{"00000200"}, "CUR"},
    {{"52494646"}, "ANI"},
    {{"464F524D"}, "IFF"},
};

std::string TypeOfHexText(std::string_view hex) {
  for (const Signature& row : kSignatures) {
    for (const char* pattern : row.patterns) {
      if (pattern != nullptr && hex.starts_with(pattern)) return row.type;
    }
  }
  return std::string();
}

void AppendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

std::string HexText(std::string_view head) {
  std::string hex;
  hex.reserve(head.size() * 2);
  for (char c : head) AppendHexByte(hex, static_cast<unsigned char>(c));
  return hex;
}

std::string ImageTypeOfHead(std::string_view head) {
  if (head.size() < kImageHeadSize) return std::string();
  return TypeOfHexText(HexText(head.substr(0, kImageHeadSize)));
}

std::string DetectImageType(const std::string& path, const std::function<void()>& after_each_byte) {
  // The file is closed again before anything else happens.
  std::optional<std::string> head = ReadFileHead(path, kImageHeadSize);
  if (!head || head->size() != kImageHeadSize) return std::string();
  std::string hex;
  for (char c : *head) {
    AppendHexByte(hex, static_cast<unsigned char>(c));
    if (after_each_byte) after_each_byte();
  }
  return TypeOfHexText(hex);
}

}  // namespace mv
