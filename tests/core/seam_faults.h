// Faults through the file seam: the current file system for its lifetime, passing every call
// to the native one and counting them; call number N (from 0) fails, and with a persistent
// fault every call after it too, as a disk that breaks for one moment or for good.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/store/pass_through_fs.h"

namespace mv::test {

enum class Fault { kTransient, kPersistent };

inline const char* FaultName(Fault f) {
  return f == Fault::kTransient ? "transient" : "persistent";
}

class SeamFaults final : public PassThroughFileSystem {
 public:
  // No fault: only counts.
  SeamFaults() = default;
  SeamFaults(int at, Fault fault) : at_(at), fault_(fault) {}

  int calls() const { return calls_; }
  // Whether the fault struck at all (an operation that made fewer calls never met it).
  bool struck() const { return struck_; }

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    *file = kNoFile;
    return Strike() ? FileError::kHardware : native().Open(path, mode, file);
  }
  FileError Close(FileHandle file) override {
    // The handle goes in any case: a failed close still frees it.
    FileError closed = native().Close(file);
    return Strike() ? FileError::kHardware : closed;
  }
  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    *done = 0;
    return Strike() ? FileError::kHardware : native().ReadAt(file, offset, data, size, done);
  }
  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    return Strike() ? FileError::kDiskFull : native().WriteAt(file, offset, data, size);
  }
  FileError Size(FileHandle file, std::int64_t* size) override {
    return Strike() ? FileError::kHardware : native().Size(file, size);
  }
  FileError Resize(FileHandle file, std::int64_t size) override {
    return Strike() ? FileError::kDiskFull : native().Resize(file, size);
  }
  FileError Sync(FileHandle file) override {
    return Strike() ? FileError::kHardware : native().Sync(file);
  }
  PathKind Kind(const std::string& path, bool follow_links) override {
    // A status that cannot be read shows nothing there.
    return Strike() ? PathKind::kNone : native().Kind(path, follow_links);
  }
  FileError CreateFolder(const std::string& path) override {
    return Strike() ? FileError::kAccessDenied : native().CreateFolder(path);
  }
  FileError RemoveFolder(const std::string& path) override {
    return Strike() ? FileError::kAccessDenied : native().RemoveFolder(path);
  }
  FileError Remove(const std::string& path) override {
    return Strike() ? FileError::kAccessDenied : native().Remove(path);
  }
  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    return Strike() ? FileError::kSharing : native().Rename(from, to, replace);
  }
  FileError List(const std::string& folder, std::vector<FolderEntry>* entries) override {
    entries->clear();
    return Strike() ? FileError::kHardware : native().List(folder, entries);
  }
  FileError GetTimes(const std::string& path, FileTimes* times) override {
    return Strike() ? FileError::kHardware : native().GetTimes(path, times);
  }
  FileError SetTimes(const std::string& path, const FileTimes& times) override {
    return Strike() ? FileError::kHardware : native().SetTimes(path, times);
  }
  FileError SetNormal(const std::string& path) override {
    return Strike() ? FileError::kAccessDenied : native().SetNormal(path);
  }
  FileError FreeSpace(const std::string& path, std::uint64_t* bytes) override {
    return Strike() ? FileError::kHardware : native().FreeSpace(path, bytes);
  }

 private:
  bool Strike() {
    int n = calls_++;
    bool strike = at_ >= 0 && (n == at_ || (fault_ == Fault::kPersistent && n > at_));
    struck_ = struck_ || strike;
    return strike;
  }

  int at_ = -1;
  Fault fault_ = Fault::kTransient;
  int calls_ = 0;
  bool struck_ = false;
};

// Runs setup and then operation once without a fault to count its calls, then again after
// setup for every call number and both kinds of fault, handing each outcome to check (which
// runs with the faults gone). The table's rows are the call numbers.
template <typename Setup, typename Operation, typename Check>
void ForEveryFault(Setup setup, Operation operation, Check check) {
  int total = 0;
  {
    setup();
    SeamFaults counting;
    operation();
    total = counting.calls();
  }
  ASSERT_GT(total, 0);
  for (Fault fault : {Fault::kTransient, Fault::kPersistent}) {
    for (int at = 0; at < total; ++at) {
      SCOPED_TRACE(std::string(FaultName(fault)) + " fault at call " + std::to_string(at) +
                   " of " + std::to_string(total));
      setup();
      auto outcome = [&] {
        SeamFaults faults(at, fault);
        return operation();
      }();
      check(outcome, fault);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace mv::test
