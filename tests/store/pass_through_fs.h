// The base of the tests' file systems: the current file system for its lifetime, passing
// every call to the native one. A test overrides only the calls it watches or breaks.
#pragma once

#include "platform/file_system.h"

namespace mv::test {

// Stands in as the current file system for as long as it lives. Every call goes to the native one
// unchanged, so a subclass overrides only the calls it watches or breaks.
class PassThroughFileSystem : public FileSystem {
 public:
  // SetFileSystem installs this object, and its result is kept so the destructor can hand it back.
  // File systems built one inside another's lifetime must therefore be destroyed in reverse order.
  PassThroughFileSystem() : before_(SetFileSystem(this)) {}
  // When the kept value is this object itself, the current file system is cleared to nullptr
  // instead. Otherwise it would be left pointing at an object being destroyed.
  ~PassThroughFileSystem() override { SetFileSystem(before_ == this ? nullptr : before_); }
  // Copies are refused because two objects holding the same before_ would each restore it on
  // destruction.
  PassThroughFileSystem(const PassThroughFileSystem&) = delete;
  PassThroughFileSystem& operator=(const PassThroughFileSystem&) = delete;

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    return native().Open(path, mode, file);
  }
  FileError Close(FileHandle file) override { return native().Close(file); }
  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    return native().ReadAt(file, offset, data, size, done);
  }
  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    return native().WriteAt(file, offset, data, size);
  }
  FileError Size(FileHandle file, std::int64_t* size) override { return native().Size(file, size); }
  FileError Resize(FileHandle file, std::int64_t size) override {
    return native().Resize(file, size);
  }
  FileError Sync(FileHandle file) override { return native().Sync(file); }
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    return native().Lock(file, offset, length);
  }
  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    return native().Unlock(file, offset, length);
  }
  PathKind Kind(const std::string& path, bool follow_links) override {
    return native().Kind(path, follow_links);
  }
  FileError CreateFolder(const std::string& path) override { return native().CreateFolder(path); }
  FileError RemoveFolder(const std::string& path) override { return native().RemoveFolder(path); }
  FileError Remove(const std::string& path) override { return native().Remove(path); }
  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    return native().Rename(from, to, replace);
  }
  FileError List(const std::string& folder, std::vector<FolderEntry>* entries) override {
    return native().List(folder, entries);
  }
  FileError GetTimes(const std::string& path, FileTimes* times) override {
    return native().GetTimes(path, times);
  }
  FileError SetTimes(const std::string& path, const FileTimes& times) override {
    return native().SetTimes(path, times);
  }
  FileError SetNormal(const std::string& path) override { return native().SetNormal(path); }
  FileError FreeSpace(const std::string& path, std::uint64_t* bytes) override {
    return native().FreeSpace(path, bytes);
  }
  std::string FullPath(const std::string& path, bool* ok) override {
    return native().FullPath(path, ok);
  }

 protected:
  // Calls go to NativeFileSystem() directly, not through the current file system. That current
  // file system is this object, so the forwarding cannot loop back into it.
  static FileSystem& native() { return NativeFileSystem(); }

 private:
  // The file system that was current before this one was installed; it is restored on destruction.
  FileSystem* before_;
};

}  // namespace mv::test
