// A file system held in memory, for fuzz targets that would otherwise spend their time on
// disk. It keeps the contract of the platform seam as the Windows side does, and is stricter
// where the native sides are lenient, so that misuse shows up as a finding instead of
// passing silently on one platform and failing on the other:
//   - names are absolute, resolved and compared as fuzz/memory_path.h says, and FullPath is
//     answered the same way, from the name alone: none of these names is on the disk;
//   - a file or folder is made only inside an existing folder (kBadPath otherwise, as for
//     ERROR_PATH_NOT_FOUND); errors are those the Windows side maps its errors to;
//   - kCreate empties or makes the file and shares it with nobody: any other open of the
//     same file fails with kSharing while it is open, and it fails while others are open;
//   - writes and resizes through a kRead open are denied;
//   - locks are exclusive and belong to the open: another open's overlapping lock is a
//     conflict; a lock overlapping one the same open holds, an unlock of a range not held as
//     it was locked, or a handle that is not open are contract faults, counted in faults();
//   - a file open anywhere, or a folder with one open below it, cannot be removed or renamed;
//   - files stop at kMaxFileSize and the volume at kCapacity (beyond, writes fail with
//     kDiskFull, as a full disk would).
// Every change of a file or of times ticks a clock, so a rewrite with the same bytes still
// shows. A folder's times change only through SetTimes. There are no links.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/memory_path.h"
#include "platform/file_system.h"

namespace mv::fuzz {

class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr std::int64_t kMaxFileSize = std::int64_t{64} << 20;
  static constexpr std::int64_t kCapacity = std::int64_t{128} << 20;

  // What ForEach shows of an entry; bytes is empty for a folder.
  struct View {
    bool is_folder;
    const std::string& bytes;
    const FileTimes& times;
  };

  MemoryFileSystem() { Clear(); }

  // Puts a file in place with its missing folders, replacing any file of that name (none may
  // be open).
  void Put(const std::string& path, std::string_view bytes) {
    MemoryName n = Resolve(path);
    PutFolder(ParentOf(n.full));
    Entry& e = entries_[n.key];
    if (e.node != nullptr) used_ -= Size(e);
    e = Entry{LastName(n.full), false, std::make_shared<Node>()};
    e.node->bytes.assign(bytes);
    e.node->times = Stamp();
    used_ += Size(e);
  }

  // Makes a folder with its missing parents.
  void PutFolder(const std::string& path) {
    MemoryName n = Resolve(path);
    if (entries_.count(n.key) != 0) return;
    PutFolder(ParentOf(n.full));
    entries_[n.key] = Entry{LastName(n.full), true, std::make_shared<Node>()};
    entries_[n.key].node->times = Stamp();
  }

  // The bytes of a file, or nullptr when there is none.
  const std::string* Get(const std::string& path) {
    const Entry* e = Find(path);
    return e != nullptr && !e->folder ? &e->node->bytes : nullptr;
  }

  // The key a path is filed under: its full path, folded as names are compared. ForEach
  // names entries by it.
  std::string Key(const std::string& path) { return Resolve(path).key; }

  // Every file and folder, each folder before what it holds.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const auto& [key, e] : entries_) {
      visit(key, View{e.folder, e.node->bytes, e.node->times});
    }
  }

  // The folder and everything in it, named relative to the folder ("" for itself, then
  // "/name", ...), each folder before what it holds.
  template <class Visit>
  void ForEachIn(const std::string& folder, Visit&& visit) const {
    std::string key = Resolve(folder).key;
    auto self = entries_.find(key);
    if (self == entries_.end()) return;
    visit(std::string_view(), View{self->second.folder, self->second.node->bytes,
                                   self->second.node->times});
    std::string prefix = ChildPrefix(key);
    for (auto it = entries_.lower_bound(prefix);
         it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      std::string_view relative(it->first);
      relative.remove_prefix(key.size());
      visit(relative, View{it->second.folder, it->second.node->bytes, it->second.node->times});
    }
  }

  // Takes away a file, or a folder with everything in it (nothing there may be open).
  void RemoveTree(const std::string& path) {
    std::string key = Resolve(path).key;
    std::string prefix = ChildPrefix(key);
    for (auto it = entries_.lower_bound(prefix);
         it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
      used_ -= Size(it->second);
      it = entries_.erase(it);
    }
    auto self = entries_.find(key);
    if (self == entries_.end() || key == "/") return;
    used_ -= Size(self->second);
    entries_.erase(self);
  }

  // Bytes held by every file.
  std::int64_t used() const { return used_; }
  // Opens not closed yet.
  std::size_t open_count() const { return opens_.size(); }
  // Contract faults seen since the last Clear, and the first one's description.
  int faults() const { return faults_; }
  const std::string& first_fault() const { return first_fault_; }

  // Forgets every file, folder, open and fault; the clock starts again. A fuzz target ends
  // each input with its files as they were at the start (cleared, or what the input did taken
  // back): libFuzzer takes more allocations than frees in one run for a possible leak and
  // runs the input again to find out.
  void Clear() {
    entries_.clear();
    opens_.clear();
    faults_ = 0;
    first_fault_.clear();
    clock_ = kEpoch;
    used_ = 0;
    entries_["/"] = Entry{"", true, std::make_shared<Node>()};
  }

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    *file = kNoFile;
    if (path.empty()) return FileError::kBadPath;
    MemoryName n = Resolve(path);
    if (!n.ok) return FileError::kBadPath;
    auto it = entries_.find(n.key);
    if (it == entries_.end()) {
      if (!IsFolderKey(ParentKey(n.key))) return FileError::kBadPath;
      if (mode != FileMode::kCreate) return FileError::kNotFound;
      if (n.trailing_separator) return FileError::kBadPath;
      it = entries_.emplace(n.key, Entry{LastName(n.full), false, std::make_shared<Node>()}).first;
      it->second.node->times = Stamp();
    }
    if (it->second.folder || n.trailing_separator) return FileError::kAccessDenied;
    Node& node = *it->second.node;
    if (node.exclusive || (mode == FileMode::kCreate && node.opens > 0)) {
      return FileError::kSharing;
    }
    if (mode == FileMode::kCreate) {
      used_ -= static_cast<std::int64_t>(node.bytes.size());
      node.bytes.clear();
      node.exclusive = true;
      Touch(node);
    }
    ++node.opens;
    FileHandle handle = next_handle_++;
    opens_[handle] = OpenFile{it->second.node, mode != FileMode::kRead, {}};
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
    OpenFile* f = FindOpen(file, "read");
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
    OpenFile* f = FindOpen(file, "write");
    if (f == nullptr) return FileError::kBadHandle;
    if (!f->writable) return FileError::kAccessDenied;
    if (offset < 0) return FileError::kSeek;
    if (offset > kMaxFileSize || static_cast<std::int64_t>(size) > kMaxFileSize - offset) {
      return FileError::kDiskFull;
    }
    std::string& bytes = f->node->bytes;
    auto end = static_cast<std::size_t>(offset) + size;
    if (!Grow(bytes, end)) return FileError::kDiskFull;
    if (size > 0) std::memcpy(bytes.data() + offset, data, size);
    Touch(*f->node);
    return FileError::kNone;
  }

  FileError Size(FileHandle file, std::int64_t* size) override {
    *size = 0;
    OpenFile* f = FindOpen(file, "size");
    if (f == nullptr) return FileError::kBadHandle;
    *size = static_cast<std::int64_t>(f->node->bytes.size());
    return FileError::kNone;
  }

  FileError Resize(FileHandle file, std::int64_t size) override {
    OpenFile* f = FindOpen(file, "resize");
    if (f == nullptr) return FileError::kBadHandle;
    if (!f->writable) return FileError::kAccessDenied;
    if (size < 0) return FileError::kSeek;
    if (size > kMaxFileSize) return FileError::kDiskFull;
    std::string& bytes = f->node->bytes;
    if (!Grow(bytes, static_cast<std::size_t>(size))) return FileError::kDiskFull;
    used_ += size - static_cast<std::int64_t>(bytes.size());  // a cut; Grow counted growth
    bytes.resize(static_cast<std::size_t>(size));
    Touch(*f->node);
    return FileError::kNone;
  }

  // Memory is the disk here: every write is durable at once.
  FileError Sync(FileHandle file) override {
    return FindOpen(file, "sync") == nullptr ? FileError::kBadHandle : FileError::kNone;
  }

  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    OpenFile* f = FindOpen(file, "lock");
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
    OpenFile* f = FindOpen(file, "unlock");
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

  PathKind Kind(const std::string& path, bool) override {
    const Entry* e = Find(path);
    if (e == nullptr) return PathKind::kNone;
    return e->folder ? PathKind::kFolder : PathKind::kFile;
  }

  FileError CreateFolder(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    MemoryName n = Resolve(path);
    if (!n.ok) return FileError::kBadPath;
    auto it = entries_.find(n.key);
    if (it != entries_.end()) return it->second.folder ? FileError::kNone : FileError::kAccessDenied;
    if (!IsFolderKey(ParentKey(n.key))) return FileError::kBadPath;
    entries_[n.key] = Entry{LastName(n.full), true, std::make_shared<Node>()};
    entries_[n.key].node->times = Stamp();
    return FileError::kNone;
  }

  FileError RemoveFolder(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    MemoryName n = Resolve(path);
    FileError missing = Missing(n);
    if (missing != FileError::kNone) return missing;
    auto it = entries_.find(n.key);
    if (!it->second.folder) return FileError::kBadPath;  // ERROR_DIRECTORY
    if (n.key == "/" || HasChildren(n.key)) return FileError::kAccessDenied;
    entries_.erase(it);
    return FileError::kNone;
  }

  FileError Remove(const std::string& path) override {
    if (path.empty()) return FileError::kBadPath;
    MemoryName n = Resolve(path);
    FileError missing = Missing(n);
    if (missing != FileError::kNone) return missing;
    auto it = entries_.find(n.key);
    if (it->second.folder || n.trailing_separator) return FileError::kAccessDenied;
    if (it->second.node->opens > 0) return FileError::kSharing;
    used_ -= Size(it->second);
    entries_.erase(it);
    return FileError::kNone;
  }

  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    if (from.empty() || to.empty()) return FileError::kBadPath;
    MemoryName src = Resolve(from);
    MemoryName dst = Resolve(to);
    FileError missing = Missing(src);
    if (missing != FileError::kNone) return missing;
    if (src.key == "/") return FileError::kAccessDenied;
    if (!dst.ok || !IsFolderKey(ParentKey(dst.key))) return FileError::kBadPath;
    bool folder = entries_[src.key].folder;
    if (dst.key == src.key) {  // a change of case only
      entries_[src.key].name = LastName(dst.full);
      return FileError::kNone;
    }
    auto there = entries_.find(dst.key);
    if (there != entries_.end() && (!replace || folder || there->second.folder)) {
      return FileError::kAccessDenied;
    }
    if (there != entries_.end() && there->second.node->opens > 0) return FileError::kSharing;
    if (folder && dst.key.compare(0, src.key.size() + 1, src.key + "/") == 0) {
      return FileError::kAccessDenied;  // into itself
    }
    if (OpenBelow(src.key)) return FileError::kSharing;
    if (there != entries_.end()) used_ -= Size(there->second);
    Entry moved = std::move(entries_[src.key]);
    moved.name = LastName(dst.full);
    if (folder) MoveChildren(src.key, dst.key);
    entries_.erase(src.key);
    entries_[dst.key] = std::move(moved);
    return FileError::kNone;
  }

  FileError List(const std::string& folder, std::vector<FolderEntry>* entries) override {
    entries->clear();
    if (folder.empty()) return FileError::kBadPath;
    MemoryName n = Resolve(folder);
    if (!n.ok || !IsFolderKey(n.key)) return FileError::kBadPath;
    std::string prefix = ChildPrefix(n.key);
    for (auto it = entries_.lower_bound(prefix);
         it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (it->first.find('/', prefix.size()) != std::string::npos) continue;  // deeper
      entries->push_back(FolderEntry{it->second.name, it->second.folder, false, true});
    }
    return FileError::kNone;
  }

  FileError GetTimes(const std::string& path, FileTimes* times) override {
    *times = FileTimes{};
    MemoryName n = Resolve(path);
    FileError missing = Missing(n);
    if (missing != FileError::kNone) return missing;
    *times = entries_[n.key].node->times;
    return FileError::kNone;
  }

  FileError SetTimes(const std::string& path, const FileTimes& times) override {
    MemoryName n = Resolve(path);
    FileError missing = Missing(n);
    if (missing != FileError::kNone) return missing;
    Node& node = *entries_[n.key].node;
    if (node.exclusive) return FileError::kSharing;
    node.times = times;
    return FileError::kNone;
  }

  FileError SetNormal(const std::string& path) override { return Missing(Resolve(path)); }

  FileError FreeSpace(const std::string& path, std::uint64_t* bytes) override {
    *bytes = 0;
    FileError missing = Missing(Resolve(path));
    if (missing != FileError::kNone) return missing;
    *bytes = static_cast<std::uint64_t>(kCapacity - used());
    return FileError::kNone;
  }

  std::string FullPath(const std::string& path, bool* ok) override {
    return MemoryFullPath(path, ok);
  }

 private:
  static constexpr std::int64_t kEpoch = 1700000000;

  struct Node {
    std::string bytes;
    FileTimes times;
    int opens = 0;
    bool exclusive = false;  // opened with kCreate and not closed yet
  };
  struct Entry {
    std::string name;  // the last component, as it was named when made
    bool folder = false;
    std::shared_ptr<Node> node;  // shared with the opens, which outlive a rename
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

  static MemoryName Resolve(const std::string& path) { return ResolveMemoryName(path); }

  static std::string ParentKey(const std::string& key) {
    std::size_t slash = key.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : key.substr(0, slash);
  }
  static std::string ParentOf(const std::string& full) {
    std::size_t slash = full.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : full.substr(0, slash);
  }
  static std::string LastName(const std::string& full) {
    std::size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
  }
  static std::string ChildPrefix(const std::string& key) { return key == "/" ? key : key + "/"; }

  bool IsFolderKey(const std::string& key) const {
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.folder;
  }

  const Entry* Find(const std::string& path) {
    if (path.empty()) return nullptr;
    MemoryName n = Resolve(path);
    if (!n.ok) return nullptr;
    auto it = entries_.find(n.key);
    return it == entries_.end() ? nullptr : &it->second;
  }

  // kNone when something stands at the name; else the error Windows gives for it.
  FileError Missing(const MemoryName& n) const {
    if (!n.ok) return FileError::kBadPath;
    if (entries_.count(n.key) != 0) return FileError::kNone;
    return IsFolderKey(ParentKey(n.key)) ? FileError::kNotFound : FileError::kBadPath;
  }

  bool HasChildren(const std::string& key) const {
    std::string prefix = ChildPrefix(key);
    auto it = entries_.lower_bound(prefix);
    return it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  }

  bool OpenBelow(const std::string& key) const {
    auto self = entries_.find(key);
    if (self != entries_.end() && self->second.node->opens > 0) return true;
    std::string prefix = key + "/";
    for (auto it = entries_.lower_bound(prefix);
         it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (it->second.node->opens > 0) return true;
    }
    return false;
  }

  void MoveChildren(const std::string& from, const std::string& to) {
    std::string prefix = from + "/";
    std::vector<std::pair<std::string, Entry>> moved;
    auto it = entries_.lower_bound(prefix);
    while (it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
      moved.emplace_back(to + it->first.substr(from.size()), std::move(it->second));
      it = entries_.erase(it);
    }
    for (auto& [key, e] : moved) entries_[key] = std::move(e);
  }

  // Makes room for a file to reach size bytes, within what the volume holds.
  bool Grow(std::string& bytes, std::size_t size) {
    if (size <= bytes.size()) return true;
    auto more = static_cast<std::int64_t>(size - bytes.size());
    if (used_ + more > kCapacity) return false;
    bytes.resize(size, '\0');
    used_ += more;
    return true;
  }
  static std::int64_t Size(const Entry& e) { return static_cast<std::int64_t>(e.node->bytes.size()); }

  FileTimes Stamp() {
    ++clock_;
    return FileTimes{clock_, clock_, clock_};
  }
  void Touch(Node& node) { node.times.modified = node.times.accessed = ++clock_; }

  OpenFile* FindOpen(FileHandle file, const char* what) {
    auto it = opens_.find(file);
    if (it != opens_.end()) return &it->second;
    Fault(std::string(what) + " through a handle that is not open");
    return nullptr;
  }

  void Fault(const std::string& what) {
    if (faults_++ == 0) first_fault_ = what;
  }

  std::map<std::string, Entry> entries_;  // by key; "/" is always there
  std::map<FileHandle, OpenFile> opens_;
  FileHandle next_handle_ = 1;
  int faults_ = 0;
  std::string first_fault_;
  std::int64_t clock_ = kEpoch;
  std::int64_t used_ = 0;  // bytes held by every file
};

// The memory file system of a target: made and put behind the file seam at the first input,
// then kept for every later one (libFuzzer runs them all in one process; each target clears
// what it uses). Names under root must resolve to themselves.
inline MemoryFileSystem& InstalledMemoryFileSystem(const std::string& root = "/mv_fuzz_memory") {
  static MemoryFileSystem* files = [&] {
    CheckResolvesAsFullPath(root);
    auto* f = new MemoryFileSystem;
    SetFileSystem(f);
    return f;
  }();
  return *files;
}

}  // namespace mv::fuzz
