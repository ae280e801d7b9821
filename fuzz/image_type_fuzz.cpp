// The image type of arbitrary file heads: always one of the known names or nothing, nothing
// for fewer than 16 bytes, and only the first 16 bytes count.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/image_type.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const std::set<std::string> kNames = {"",    "JPEG", "PNG", "GIF", "TIFF", "BMP",
                                               "PCX", "SVG",  "PSD", "SWF", "WMF",  "EMF",
                                               "EPS", "TGA",  "ICO", "CUR", "ANI",  "IFF"};
  std::string_view head(reinterpret_cast<const char*>(bytes), size);
  std::string type = mv::ImageTypeOfHead(head);
  if (kNames.count(type) == 0) mv::fuzz::Fail("unknown image type " + type);
  if (size < mv::kImageHeadSize && !type.empty()) mv::fuzz::Fail("a type from a short head");
  if (size >= mv::kImageHeadSize) {
    if (mv::ImageTypeOfHead(head.substr(0, mv::kImageHeadSize)) != type) {
      mv::fuzz::Fail("bytes after the 16th changed the type");
    }
    std::string hex = mv::HexText(head.substr(0, mv::kImageHeadSize));
    if (hex.size() != 2 * mv::kImageHeadSize) mv::fuzz::Fail("hex text of the wrong length");
  }
  return 0;
}
