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

mv::fuzz::MemoryFileSystem& Files() { return mv::fuzz::InstalledMemoryFileSystem(kRoot); }

void PutData(MemoryFileSystem& files) { files.Put(kData + "/Mv.ini", kUserData); }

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
  PutData(files);
}

// What the checks keep of an entry.
struct Copy {
  bool is_folder = false;
  std::string bytes;
  mv::FileTimes times;
};
using Tree = std::map<std::string, Copy, std::less<>>;

// Whether a key names the folder or something in it.
bool Under(std::string_view key, std::string_view folder_key) {
  return key.starts_with(folder_key) &&
         (key.size() == folder_key.size() || key[folder_key.size()] == '/');
}

// A folder's entries, named relative to it.
Tree Snapshot(MemoryFileSystem& files, const std::string& folder) {
  Tree tree;
  files.ForEachIn(folder, [&](std::string_view name, const MemoryFileSystem::View& v) {
    tree.emplace(name, Copy{v.is_folder, v.bytes, v.times});
  });
  return tree;
}

// The whole tree, left in place between inputs; what the checks compare against, the
// archive aside.
struct Places {
  Tree untouched;  // everything, by key
  Tree data;       // the data folder, relative to it
  std::string out_key;
  std::string data_key;
  std::string archive_key;
};

Places& ThePlaces() {
  static Places places = [] {
    MemoryFileSystem& files = Files();
    PutTree(files);
    Places p;
    files.ForEach([&](const std::string& key, const MemoryFileSystem::View& v) {
      p.untouched.emplace(key, Copy{v.is_folder, v.bytes, v.times});
    });
    p.data = Snapshot(files, kData);
    p.out_key = files.Key(kOut);
    p.data_key = files.Key(kData);
    p.archive_key = files.Key(kArchive);
    return p;
  }();
  return places;
}

void CheckNothingElseChanged(MemoryFileSystem& files, const Places& places,
                             std::string_view archive_bytes) {
  std::size_t seen = 0;
  files.ForEach([&](const std::string& key, const MemoryFileSystem::View& v) {
    if (Under(key, places.out_key) || Under(key, places.data_key)) return;
    if (key == places.archive_key) {
      if (v.is_folder || v.bytes != archive_bytes) Fail("the archive changed");
      return;
    }
    auto it = places.untouched.find(key);
    if (it == places.untouched.end()) {
      Fail("something was written outside the target folder: " + key);
    }
    const Copy& was = it->second;
    if (was.is_folder != v.is_folder || was.bytes != v.bytes ||
        was.times.modified != v.times.modified || was.times.created != v.times.created) {
      Fail("something outside the target folder changed: " + key);
    }
    ++seen;
  });
  std::size_t expected = 0;
  for (const auto& [key, was] : places.untouched) expected += Under(key, places.data_key) ? 0 : 1;
  if (seen != expected) Fail("something outside the target folder was removed");
}

// A folder against what it held: the same names, kinds, bytes and times.
bool SameAs(MemoryFileSystem& files, const std::string& folder, const Tree& was) {
  bool same = true;
  std::size_t seen = 0;
  files.ForEachIn(folder, [&](std::string_view name, const MemoryFileSystem::View& v) {
    auto it = was.find(name);
    ++seen;
    if (it == was.end() || it->second.is_folder != v.is_folder || it->second.bytes != v.bytes ||
        it->second.times.modified != v.times.modified) {
      same = false;
    }
  });
  return same && seen == was.size();
}

// What a restore put in place against what the extraction made: the same names, kinds,
// bytes and the times the archive gave (a file's creation time is the file system's own when
// the archive names none, and a folder's times are its own).
bool SameExtraction(MemoryFileSystem& files, const std::string& a, const std::string& b) {
  Tree first = Snapshot(files, a);
  bool same = true;
  std::size_t seen = 0;
  files.ForEachIn(b, [&](std::string_view name, const MemoryFileSystem::View& v) {
    auto it = first.find(name);
    ++seen;
    if (it == first.end() || it->second.is_folder != v.is_folder) {
      same = false;
    } else if (!v.is_folder && (it->second.bytes != v.bytes ||
                                it->second.times.modified != v.times.modified ||
                                it->second.times.accessed != v.times.accessed)) {
      same = false;
    }
  });
  return same && seen == first.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  MemoryFileSystem& files = Files();
  Places& places = ThePlaces();
  std::string_view archive(reinterpret_cast<const char*>(bytes), size);
  files.Put(kArchive, archive);

  int unzipped = mv::UnzipToFolder(kArchive, kOut);
  if (unzipped == -1) Fail("an existing archive counted as missing");
  std::int64_t extracted = files.used() - static_cast<std::int64_t>(size);

  mv::RestoreResult result = mv::RestoreDataFolder(kArchive, kData);
  bool restored = result == mv::RestoreResult::kRestored ||
                  result == mv::RestoreResult::kRestoredOldKept;
  if (!restored && !SameAs(files, kData, places.data)) {
    Fail("a failed restore changed the data folder");
  }
  if (restored && unzipped != 1) Fail("an archive restored that does not extract whole");
  if (restored && !SameExtraction(files, kOut, kData)) {
    Fail("a restore put in place something else than the archive extracts to");
  }
  // The extraction and the restore each need the archive's contents on the volume.
  bool volume_full = 2 * extracted + (std::int64_t{4} << 20) > MemoryFileSystem::kCapacity;
  if (unzipped == 1 && !restored && !(volume_full && result == mv::RestoreResult::kCannotWrite)) {
    Fail("an archive that extracts whole was not restored");
  }
  if (files.Kind(kWork + "/data.restore", false) != mv::PathKind::kNone ||
      files.Kind(kWork + "/data.old", false) != mv::PathKind::kNone) {
    Fail("a restore left its staging folders behind");
  }
  CheckNothingElseChanged(files, places, archive);
  if (files.open_count() != 0) Fail("a file is still open");
  if (files.faults() != 0) Fail("the file seam was misused: " + files.first_fault());

  // Back as it was, allocation for allocation: libFuzzer takes more allocations than frees
  // in one run for a possible leak and runs the input again to find out.
  files.RemoveTree(kOut);
  files.RemoveTree(kArchive);
  if (restored) {
    files.RemoveTree(kData);
    PutData(files);
    places.data = Snapshot(files, kData);
  }
  return 0;
}
