// A file system for tests: passes everything to the native one, counts writes and can fail
// the writes from a chosen one on.
#pragma once

#include "core/platform.h"

namespace mv::test {

class FaultFileSystem final : public FileSystem {
 public:
  FaultFileSystem() : before_(SetFileSystem(this)) {}
  ~FaultFileSystem() override { SetFileSystem(before_ == this ? nullptr : before_); }
  FaultFileSystem(const FaultFileSystem&) = delete;
  FaultFileSystem& operator=(const FaultFileSystem&) = delete;

  // Writes and resizes from number `first` (counted from 0) on fail with `error`.
  void FailFrom(int first, FileError error = FileError::kDiskFull) {
    fail_from_ = first;
    error_ = error;
  }
  int writes() const { return writes_; }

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
    if (Failing()) return error_;
    return native().WriteAt(file, offset, data, size);
  }
  FileError Size(FileHandle file, std::int64_t* size) override {
    return native().Size(file, size);
  }
  FileError Resize(FileHandle file, std::int64_t size) override {
    if (Failing()) return error_;
    return native().Resize(file, size);
  }
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    return native().Lock(file, offset, length);
  }
  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    return native().Unlock(file, offset, length);
  }

 private:
  static FileSystem& native() { return NativeFileSystem(); }
  bool Failing() {
    int n = writes_++;
    return fail_from_ >= 0 && n >= fail_from_;
  }

  FileSystem* before_;
  int fail_from_ = -1;
  FileError error_ = FileError::kDiskFull;
  int writes_ = 0;
};

}  // namespace mv::test
