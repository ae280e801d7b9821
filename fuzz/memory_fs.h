// A file system held in memory, for fuzz targets that would otherwise spend their time on
// disk. It keeps the contract of the platform seam as the Windows side does, and is stricter
// where the native sides are lenient, so that misuse shows up as a finding instead of
// passing silently on one platform and failing on the other:
//   - kCreate empties or makes the file and shares it with nobody: any other open of the
//     same file fails with kSharing while it is open, and it fails while others are open;
//   - writes and resizes through a kRead open are denied;
//   - locks are exclusive and belong to the open: another open's overlapping lock is a
//     conflict; a lock overlapping one the same open holds, an unlock of a range not held as
//     it was locked, or a handle that is not open are contract faults, counted in faults();
//   - files stop at kMaxFileSize (beyond it writes fail with kDiskFull, as a full disk would).
// Files are named by their full path; there are no folders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace mv::fuzz {

class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr std::int64_t kMaxFileSize = std::int64_t{64} << 20;

  // Puts a file in place, replacing any file of that name (none may be open).
  void Put(const std::string& path, std::string_view bytes) {
    auto node = std::make_shared<Node>();
    node->bytes.assign(bytes);
    files_[FullPath(path)] = std::move(node);
  }

  // The bytes of a file, or nullptr when there is none.
  const std::string* Get(const std::string& path) const {
    auto it = files_.find(FullPath(path));
    return it == files_.end() ? nullptr : &it->second->bytes;
  }

  // Opens not closed yet.
  std::size_t open_count() const { return opens_.size(); }
  // Contract faults seen since the last Clear, and the first one's description.
  int faults() const { return faults_; }
  const std::string& first_fault() const { return first_fault_; }

  // Forgets every file, open and fault.
  void Clear() {
    files_.clear();
    opens_.clear();
    faults_ = 0;
    first_fault_.clear();
  }

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    *file = kNoFile;
    if (path.empty()) return FileError::kBadPath;
    std::string full = FullPath(path);
    auto it = files_.find(full);
    if (mode != FileMode::kCreate && it == files_.end()) return FileError::kNotFound;
    if (it != files_.end()) {
      Node& node = *it->second;
      if (node.exclusive || (mode == FileMode::kCreate && node.opens > 0)) {
        return FileError::kSharing;
      }
    }
    if (mode == FileMode::kCreate) {
      if (it == files_.end()) it = files_.emplace(full, std::make_shared<Node>()).first;
      it->second->bytes.clear();
      it->second->exclusive = true;
    }
    ++it->second->opens;
    FileHandle handle = next_handle_++;
    opens_[handle] = OpenFile{it->second, mode != FileMode::kRead, {}};
    *file = handle;
    return FileError::kNone;
  }

  FileError Close(FileHandle file) override {
    auto it = opens_.find(file);
    if (it == opens_.end()) {
      Fault("close of a handle that is not open");
      return FileError::kBadHandle;
    }
    Node& node = *it->second.node;
    --node.opens;
    node.exclusive = false;
    opens_.erase(it);
    return FileError::kNone;
  }

  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    *done = 0;
    OpenFile* f = Find(file, "read");
    if (f == nullptr) return FileError::kBadHandle;
    if (offset < 0) return FileError::kSeek;
    const std::string& bytes = f->node->bytes;
    auto at = static_cast<std::uint64_t>(offset);
    if (at >= bytes.size()) return FileError::kNone;
    std::size_t n = std::min(size, bytes.size() - static_cast<std::size_t>(at));
    std::memcpy(data, bytes.data() + at, n);
    *done = n;
    return FileError::kNone;
  }

  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    OpenFile* f = Find(file, "write");
    if (f == nullptr) return FileError::kBadHandle;
    if (!f->writable) return FileError::kAccessDenied;
    if (offset < 0) return FileError::kSeek;
    if (offset > kMaxFileSize || static_cast<std::int64_t>(size) > kMaxFileSize - offset) {
      return FileError::kDiskFull;
    }
    std::string& bytes = f->node->bytes;
    auto end = static_cast<std::size_t>(offset) + size;
    if (bytes.size() < end) bytes.resize(end, '\0');
    if (size > 0) std::memcpy(bytes.data() + offset, data, size);
    return FileError::kNone;
  }

  FileError Size(FileHandle file, std::int64_t* size) override {
    *size = 0;
    OpenFile* f = Find(file, "size");
    if (f == nullptr) return FileError::kBadHandle;
    *size = static_cast<std::int64_t>(f->node->bytes.size());
    return FileError::kNone;
  }

  FileError Resize(FileHandle file, std::int64_t size) override {
    OpenFile* f = Find(file, "resize");
    if (f == nullptr) return FileError::kBadHandle;
    if (!f->writable) return FileError::kAccessDenied;
    if (size < 0) return FileError::kSeek;
    if (size > kMaxFileSize) return FileError::kDiskFull;
    f->node->bytes.resize(static_cast<std::size_t>(size), '\0');
    return FileError::kNone;
  }

  // Memory is the disk here: every write is durable at once.
  FileError Sync(FileHandle file) override {
    return Find(file, "sync") == nullptr ? FileError::kBadHandle : FileError::kNone;
  }

  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    OpenFile* f = Find(file, "lock");
    if (f == nullptr) return FileError::kBadHandle;
    if (offset < 0 || length <= 0) {
      Fault("lock of an empty or negative range");
      return FileError::kOther;
    }
    Range range{offset, length};
    for (const Range& held : f->locks) {
      if (held.Overlaps(range)) {
        Fault("lock overlapping a range the same open holds");
        return FileError::kLockConflict;
      }
    }
    for (const auto& [handle, other] : opens_) {
      if (handle == file || other.node != f->node) continue;
      for (const Range& held : other.locks) {
        if (held.Overlaps(range)) return FileError::kLockConflict;
      }
    }
    f->locks.push_back(range);
    return FileError::kNone;
  }

  FileError Unlock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    OpenFile* f = Find(file, "unlock");
    if (f == nullptr) return FileError::kBadHandle;
    auto it = std::find_if(f->locks.begin(), f->locks.end(), [&](const Range& r) {
      return r.offset == offset && r.length == length;
    });
    if (it == f->locks.end()) {
      Fault("unlock of a range not locked as given");
      return FileError::kOther;
    }
    f->locks.erase(it);
    return FileError::kNone;
  }

  // Names: files only. There are no folders and no links; a file open anywhere cannot be
  // removed or renamed (as on Windows).
  PathKind Kind(const std::string& path, bool) override {
    return Get(path) != nullptr ? PathKind::kFile : PathKind::kNone;
  }
  FileError CreateFolder(const std::string&) override { return FileError::kAccessDenied; }
  FileError RemoveFolder(const std::string&) override { return FileError::kNotFound; }
  FileError Remove(const std::string& path) override {
    auto it = files_.find(FullPath(path));
    if (it == files_.end()) return FileError::kNotFound;
    if (it->second->opens > 0) return FileError::kSharing;
    files_.erase(it);
    return FileError::kNone;
  }
  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    auto it = files_.find(FullPath(from));
    if (it == files_.end()) return FileError::kNotFound;
    std::string target = FullPath(to);
    auto there = files_.find(target);
    if (there != files_.end() && (!replace || there->second->opens > 0)) {
      return FileError::kAccessDenied;
    }
    if (it->second->opens > 0) return FileError::kSharing;
    std::shared_ptr<Node> node = it->second;
    files_.erase(it);
    files_[target] = std::move(node);
    return FileError::kNone;
  }
  FileError List(const std::string&, std::vector<FolderEntry>* entries) override {
    entries->clear();
    return FileError::kNotFound;
  }
  FileError GetTimes(const std::string& path, FileTimes* times) override {
    *times = FileTimes{};
    return Get(path) != nullptr ? FileError::kNone : FileError::kNotFound;
  }
  FileError SetTimes(const std::string& path, const FileTimes&) override {
    return Get(path) != nullptr ? FileError::kNone : FileError::kNotFound;
  }
  FileError SetNormal(const std::string& path) override {
    return Get(path) != nullptr ? FileError::kNone : FileError::kNotFound;
  }
  FileError FreeSpace(const std::string&, std::uint64_t* bytes) override {
    *bytes = static_cast<std::uint64_t>(kMaxFileSize);
    return FileError::kNone;
  }

 private:
  struct Node {
    std::string bytes;
    int opens = 0;
    bool exclusive = false;  // opened with kCreate and not closed yet
  };
  struct Range {
    std::int64_t offset;
    std::int64_t length;
    bool Overlaps(const Range& o) const {
      return offset < o.offset + o.length && o.offset < offset + length;
    }
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    bool writable;
    std::vector<Range> locks;
  };

  OpenFile* Find(FileHandle file, const char* what) {
    auto it = opens_.find(file);
    if (it != opens_.end()) return &it->second;
    Fault(std::string(what) + " through a handle that is not open");
    return nullptr;
  }

  void Fault(const std::string& what) {
    if (faults_++ == 0) first_fault_ = what;
  }

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::map<FileHandle, OpenFile> opens_;
  FileHandle next_handle_ = 1;
  int faults_ = 0;
  std::string first_fault_;
};

}  // namespace mv::fuzz
