// The parts of the file seam that are the same on every system.
#include "core/file_io.h"

#include "core/text.h"

namespace mv {

std::string TempPathBeside(const std::string& path) { return path + ".mvtmp"; }

std::filesystem::path GbkToNativePath(std::string_view gbk_path) {
  // path(u16string) means UTF-16 on Windows and is converted to UTF-8 on POSIX.
  return std::filesystem::path(GbkToUtf16(gbk_path));
}

std::string NativePathToGbk(const std::filesystem::path& path) {
  return Utf16ToGbk(path.u16string());
}

}  // namespace mv
