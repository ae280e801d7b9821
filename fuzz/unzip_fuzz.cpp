// UnzipToFolder and the safe restore on arbitrary bytes, in an in-memory tree: a scratch
// folder kDepth folders below the root, a user's file and a keep file in every folder on the
// way up to the root, the archive, the data folder and the extraction folder in the scratch
// folder. After every input:
//   - every file and folder outside the extraction folder and the data folder is as it was
//     (bytes and times) and nothing new stands anywhere else, at any level: nothing escaped;
//   - a restore that did not succeed left the data folder as it was, and one that did put in
//     place what the same archive extracts to;
//   - an archive that extracts whole also restores (unless the extraction filled the volume);
//   - no file is left open and the file seam was used as its contract says.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/backup.h"
#include "core/zip.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/memory_fs.h"

namespace {

using mv::fuzz::Fail;
using mv::fuzz::MemoryFileSystem;

const char kUserData[] = "[\xB4\xB0\xBF\xDA]\r\nX=1\r\n";
constexpr int kDepth = 2;
const char kRoot[] = "/mv_fuzz_memory";
const std::string kWork = std::string(kRoot) + "/d1/d2/work";
const std::string kArchive = kWork + "/in.zip";
const std::string kData = kWork + "/data";
const std::string kOut = kWork + "/out";

MemoryFileSystem& Files() {
  static MemoryFileSystem* files = [] {
    mv::fuzz::CheckResolvesAsFullPath(kRoot);
    auto* f = new MemoryFileSystem;
    mv::SetFileSystem(f);
    return f;
  }();
  return *files;
}

// The tree before the code under test runs, the archive aside.
void PutTree(MemoryFileSystem& files) {
  files.Clear();
  std::string folder = kWork.substr(0, kWork.rfind('/'));
  for (int level = 0; level <= kDepth + 1; ++level) {
    files.Put(folder + "/keep.txt", "keep");
    files.Put(folder + "/Mv.ini", kUserData);
    folder = folder.substr(0, folder.rfind('/'));
  }
  files.PutFolder(kWork);
  files.Put(kData + "/Mv.ini", kUserData);
}

struct Copy {
  bool is_folder = false;
  std::string bytes;
  mv::FileTimes times;
};
using Tree = std::map<std::string, Copy>;

// Whether a key names the folder or something in it.
bool Under(std::string_view key, std::string_view folder_key) {
  return key.starts_with(folder_key) &&
         (key.size() == folder_key.size() || key[folder_key.size()] == '/');
}

// The tree's entries, those under `only` when it is given, named relative to it.
Tree Snapshot(MemoryFileSystem& files, const std::string& only = {}) {
  Tree tree;
  std::string base = only.empty() ? std::string() : files.Key(only);
  files.ForEach([&](const std::string& key, const MemoryFileSystem::View& v) {
    if (!base.empty() && !Under(key, base)) return;
    tree[key.substr(base.size())] = Copy{v.is_folder, v.bytes, v.times};
  });
  return tree;
}

// The tree as it must stay, apart from the extraction and data folders and the archive.
const Tree& Untouched() {
  static const Tree tree = [] {
    PutTree(Files());
    return Snapshot(Files());
  }();
  return tree;
}

void CheckNothingElseChanged(MemoryFileSystem& files, const std::string& archive_bytes) {
  const Tree& before = Untouched();
  std::string out = files.Key(kOut);
  std::string data = files.Key(kData);
  std::string archive = files.Key(kArchive);
  files.ForEach([&](const std::string& key, const MemoryFileSystem::View& v) {
    if (Under(key, out) || Under(key, data)) return;
    if (key == archive) {
      if (v.is_folder || v.bytes != archive_bytes) Fail("the archive changed");
      return;
    }
    auto it = before.find(key);
    if (it == before.end()) Fail("something was written outside the target folder: " + key);
    const Copy& was = it->second;
    if (was.is_folder != v.is_folder || was.bytes != v.bytes ||
        was.times.modified != v.times.modified || was.times.created != v.times.created) {
      Fail("something outside the target folder changed: " + key);
    }
  });
  for (const auto& [key, was] : before) {
    if (Under(key, data)) continue;
    if (files.Kind(key, false) == mv::PathKind::kNone) Fail("something was removed: " + key);
  }
}

// What a restore put in place against what the extraction made: the same names, kinds,
// bytes and the times the archive gave (a file's creation time stays the file system's own
// when the archive names none, and folders keep theirs).
bool SameContents(const Tree& a, const Tree& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.is_folder != j->second.is_folder) return false;
    if (i->second.is_folder) continue;
    if (i->second.bytes != j->second.bytes ||
        i->second.times.modified != j->second.times.modified ||
        i->second.times.accessed != j->second.times.accessed) {
      return false;
    }
  }
  return true;
}

std::int64_t BytesIn(const Tree& tree) {
  std::int64_t total = 0;
  for (const auto& [key, c] : tree) total += static_cast<std::int64_t>(c.bytes.size());
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  MemoryFileSystem& files = Files();
  static const Tree data_before = [] {
    Untouched();
    return Snapshot(Files(), kData);
  }();
  std::string archive(reinterpret_cast<const char*>(bytes), size);
  PutTree(files);
  files.Put(kArchive, archive);

  int unzipped = mv::UnzipToFolder(kArchive, kOut);
  if (unzipped == -1) Fail("an existing archive counted as missing");
  Tree out = Snapshot(files, kOut);

  mv::RestoreResult result = mv::RestoreDataFolder(kArchive, kData);
  bool restored = result == mv::RestoreResult::kRestored ||
                  result == mv::RestoreResult::kRestoredOldKept;
  Tree data = Snapshot(files, kData);
  if (!restored && !SameContents(data, data_before)) {
    Fail("a failed restore changed the data folder");
  }
  if (restored && unzipped != 1) Fail("an archive restored that does not extract whole");
  if (restored && !SameContents(data, out)) {
    Fail("a restore put in place something else than the archive extracts to");
  }
  bool volume_full = 2 * BytesIn(out) + (std::int64_t{4} << 20) > MemoryFileSystem::kCapacity;
  if (unzipped == 1 && !restored && !(volume_full && result == mv::RestoreResult::kCannotWrite)) {
    Fail("an archive that extracts whole was not restored");
  }
  if (files.Kind(kWork + "/data.restore", false) != mv::PathKind::kNone ||
      files.Kind(kWork + "/data.old", false) != mv::PathKind::kNone) {
    Fail("a restore left its staging folders behind");
  }
  CheckNothingElseChanged(files, archive);
  if (files.open_count() != 0) Fail("a file is still open");
  if (files.faults() != 0) Fail("the file seam was misused: " + files.first_fault());
  files.Clear();
  return 0;
}
