// A file system for the store tests that passes everything to the native one and counts the
// calls that show how the store works: locks taken and refused, unlocks, writes.
#pragma once

#include <cstdint>
#include <vector>

#include "store/record_db.h"
#include "tests/store/pass_through_fs.h"

namespace mv::test {

class CountingFileSystem final : public PassThroughFileSystem {
 public:
  // Databases opened through it are closed first, also when a test stops half-way.
  ~CountingFileSystem() override { DbCloseAll(); }

  struct Range {
    FileHandle file;
    std::int64_t offset, length;
    bool operator==(const Range&) const = default;
  };

  void Reset() {
    locks = unlocks = writes = 0;
    refused.clear();
  }
  int locks = 0;
  std::vector<Range> refused;  // an operation that waits for a lock asks for it again
  int unlocks = 0;
  int writes = 0;

  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    ++writes;
    return native().WriteAt(file, offset, data, size);
  }
  FileError Resize(FileHandle file, std::int64_t size) override {
    ++writes;
    return native().Resize(file, size);
  }
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    ++locks;
    FileError error = native().Lock(file, offset, length);
    if (error != FileError::kNone) refused.push_back({file, offset, length});
    return error;
  }
  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    ++unlocks;
    return native().Unlock(file, offset, length);
  }
};

}  // namespace mv::test
