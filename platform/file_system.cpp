// The choice of file system, shared by both platform sides.
#include "platform/file_system.h"

namespace mv {
namespace {

FileSystem* g_file_system = nullptr;

}  // namespace

FileSystem& CurrentFileSystem() {
  return g_file_system != nullptr ? *g_file_system : NativeFileSystem();
}

FileSystem* SetFileSystem(FileSystem* fs) {
  FileSystem* before = &CurrentFileSystem();
  g_file_system = fs;
  return before;
}

std::string FullPath(const std::string& path, bool* ok) {
  bool resolved = false;
  std::string full = CurrentFileSystem().FullPath(path, &resolved);
  if (ok != nullptr) *ok = resolved;
  return full;
}

}  // namespace mv
