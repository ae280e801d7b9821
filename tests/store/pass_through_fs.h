// The base of the tests' file systems: the current file system for its lifetime, passing
// every call to the native one. A test overrides only the calls it watches or breaks.
#pragma once

#include "core/platform.h"

namespace mv::test {

class PassThroughFileSystem : public FileSystem {
 public:
  PassThroughFileSystem() : before_(SetFileSystem(this)) {}
  ~PassThroughFileSystem() override { SetFileSystem(before_ == this ? nullptr : before_); }
  PassThroughFileSystem(const PassThroughFileSystem&) = delete;
  PassThroughFileSystem& operator=(const PassThroughFileSystem&) = delete;

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    return native().Open(path, mode, file);
  }
  void Close(FileHandle file) override { native().Close(file); }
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

 protected:
  static FileSystem& native() { return NativeFileSystem(); }

 private:
  FileSystem* before_;
};

}  // namespace mv::test
