// A file system for tests: passes everything to the native one, counts writes and barriers,
// and can fail the writes from a chosen one on, or that one write only.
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
  // Only write number `n` (counted from 0) fails: bad luck that passes.
  void FailOnly(int n, FileError error = FileError::kHardware) {
    FailFrom(n, error);
    only_one_ = true;
  }
  int writes() const { return writes_; }
  int syncs() const { return syncs_; }

  FileError Sync(FileHandle file) override {
    ++syncs_;
    return native().Sync(file);
  }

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
    return fail_from_ >= 0 && (only_one_ ? n == fail_from_ : n >= fail_from_);
  }

  int fail_from_ = -1;
  FileError error_ = FileError::kDiskFull;
  bool only_one_ = false;
  int writes_ = 0;
  int syncs_ = 0;
};

}  // namespace mv::test
