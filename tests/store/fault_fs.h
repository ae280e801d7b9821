// A file system for tests: passes everything to the native one, counts writes and can fail
// the writes from a chosen one on.
#pragma once

#include "tests/store/pass_through_fs.h"

namespace mv::test {

class FaultFileSystem final : public PassThroughFileSystem {
 public:

  // Writes and resizes from number `first` (counted from 0) on fail with `error`.
  void FailFrom(int first, FileError error = FileError::kDiskFull) {
    fail_from_ = first;
    error_ = error;
  }
  int writes() const { return writes_; }

  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    if (Failing()) return error_;
    return native().WriteAt(file, offset, data, size);
  }
  FileError Resize(FileHandle file, std::int64_t size) override {
    if (Failing()) return error_;
    return native().Resize(file, size);
  }

 private:
  bool Failing() {
    int n = writes_++;
    return fail_from_ >= 0 && n >= fail_from_;
  }

  int fail_from_ = -1;
  FileError error_ = FileError::kDiskFull;
  int writes_ = 0;
};

}  // namespace mv::test
