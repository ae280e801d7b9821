// A file system as slow as a network share: every call waits `ms` milliseconds before it passes
// to the native one, or only the calls on paths under a prefix and on the files opened there
// (the team's share beside a fast local disk). Counts the calls it slowed, so that a test can
// tell how many round trips an operation would cost. Safe to use from several threads.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "platform/clock.h"
#include "tests/store/pass_through_fs.h"

namespace mv::test {

class SlowFileSystem final : public PassThroughFileSystem {
 public:
  // prefix "" slows every call.
  explicit SlowFileSystem(int ms, std::string prefix = {}) : ms_(ms), prefix_(std::move(prefix)) {}

  // Counts every call that went through Wait, including those made while the delay is 0. A test
  // can therefore count round trips without slowing anything.
  int calls() const { return calls_; }
  void Reset() { calls_ = 0; }
  // The delay may be changed while other threads are waiting. Each call reads the delay once, when
  // it starts to wait.
  void SetDelay(int ms) { ms_ = ms; }

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    bool slow = Under(path);
    // Waits before the native open, so a failed open still costs a round trip.
    if (slow) Wait();
    FileError error = native().Open(path, mode, file);
    // Records only handles from successful opens, and only with a non-empty prefix. With an empty
    // prefix, Slow answers true without looking at the set.
    if (slow && !prefix_.empty() && error == FileError::kNone) {
      std::lock_guard<std::mutex> hold(mutex_);
      slow_files_.insert(*file);
    }
    return error;
  }
  FileError Close(FileHandle file) override {
    // Waits before the native close.
    if (Slow(file)) Wait();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Erases the handle before the native close, and does nothing for a handle that was never
      // recorded. A later Open that returns the same handle value therefore cannot lose its entry
      // to this close.
      slow_files_.erase(file);
    }
    return native().Close(file);
  }
  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    if (Slow(file)) Wait();
    return native().ReadAt(file, offset, data, size, done);
  }
  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    if (Slow(file)) Wait();
    return native().WriteAt(file, offset, data, size);
  }
  FileError Size(FileHandle file, std::int64_t* size) override {
    if (Slow(file)) Wait();
    return native().Size(file, size);
  }
  FileError Resize(FileHandle file, std::int64_t size) override {
    if (Slow(file)) Wait();
    return native().Resize(file, size);
  }
  FileError Sync(FileHandle file) override {
    if (Slow(file)) Wait();
    return native().Sync(file);
  }
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    if (Slow(file)) Wait();
    return native().Lock(file, offset, length);
  }
  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    if (Slow(file)) Wait();
    return native().Unlock(file, offset, length);
  }
  PathKind Kind(const std::string& path, bool follow_links) override {
    if (Under(path)) Wait();
    return native().Kind(path, follow_links);
  }
  FileError CreateFolder(const std::string& path) override {
    if (Under(path)) Wait();
    return native().CreateFolder(path);
  }
  FileError RemoveFolder(const std::string& path) override {
    if (Under(path)) Wait();
    return native().RemoveFolder(path);
  }
  FileError Remove(const std::string& path) override {
    if (Under(path)) Wait();
    return native().Remove(path);
  }
  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    // One wait if either end of the rename is under the prefix, not one for each end.
    if (Under(from) || Under(to)) Wait();
    return native().Rename(from, to, replace);
  }
  FileError List(const std::string& folder, std::vector<FolderEntry>* entries) override {
    if (Under(folder)) Wait();
    return native().List(folder, entries);
  }
  FileError GetTimes(const std::string& path, FileTimes* times) override {
    if (Under(path)) Wait();
    return native().GetTimes(path, times);
  }
  FileError SetTimes(const std::string& path, const FileTimes& times) override {
    if (Under(path)) Wait();
    return native().SetTimes(path, times);
  }
  FileError SetNormal(const std::string& path) override {
    if (Under(path)) Wait();
    return native().SetNormal(path);
  }
  FileError FreeSpace(const std::string& path, std::uint64_t* bytes) override {
    if (Under(path)) Wait();
    return native().FreeSpace(path, bytes);
  }

 private:
  // A plain string prefix test with no separator check. For example, prefix "/share" also matches
  // "/shared/x". An empty prefix matches every path.
  bool Under(const std::string& path) const { return path.compare(0, prefix_.size(), prefix_) == 0; }
  // Called by every handle operation.
  bool Slow(FileHandle file) {
    if (prefix_.empty()) return true;
    std::lock_guard<std::mutex> hold(mutex_);
    return slow_files_.count(file) != 0;
  }
  void Wait() {
    // The call is counted before the sleep, so a call in progress shows up in calls() at once.
    ++calls_;
    if (ms_ > 0) SleepMs(ms_);
  }

  // Atomic so that SetDelay and Wait can run on different threads.
  std::atomic<int> ms_;
  // Never changes, so it is read without the mutex.
  const std::string prefix_;
  std::atomic<int> calls_{0};
  // Guards only slow_files_.
  std::mutex mutex_;
  std::set<FileHandle> slow_files_;
};

}  // namespace mv::test
