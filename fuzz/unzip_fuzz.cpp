// UnzipToFolder and the safe restore on arbitrary bytes, inside a scratch folder that sits
// kDepth folders deep in a tree of its own (in memory under /dev/shm where there is one).
// After every input:
//   - the scratch folder holds only the archive, the data folder and the extraction folder:
//     nothing left the extraction folder by one level;
//   - every folder and file of the tree around it, and every folder above the tree up to
//     "/", is as it was (inode, size, change and modification times): nothing was written
//     anywhere else, however many levels up a write escaped. Each escape lands in one of
//     these folders, and creating, removing or renaming an entry there changes its times.
//     The folders above the tree are shared: when one changed, its entries are compared
//     with those it had, leaving out the trees of other runs of this target.
// A restore that does not succeed must leave the data folder as it was.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/backup.h"
#include "core/zip.h"
#include "fuzz/fuzz_util.h"

namespace {

namespace fs = mv::fuzz::fs;
using mv::fuzz::Fail;

const char kUserData[] = "[\xB4\xB0\xBF\xDA]\r\nX=1\r\n";
// The escape check does not depend on the depth (every folder up to "/" is watched); each
// level costs every path resolution of the code under test a few more system calls.
constexpr int kDepth = 2;

// What a change to a path, or to a folder's list of entries, alters.
struct Stamp {
  ino_t inode = 0;
  off_t size = 0;
  struct timespec changed {};
  struct timespec modified {};
  bool operator==(const Stamp& o) const {
    return inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

Stamp StampOf(const std::string& path) {
  struct stat st {};
  Stamp s;
  if (::lstat(path.c_str(), &st) != 0) return s;  // gone: inode 0 never matches
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.changed = st.st_ctim;
  s.modified = st.st_mtim;
  return s;
}

using Entries = std::map<std::string, Stamp>;

Entries EntriesOf(const std::string& folder) {
  Entries out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    out[it->path().filename().string()] = StampOf(it->path().string());
  }
  return out;
}

const char kRootPrefix[] = "mv_fuzz_unzip_";

// The tree of another run of this target, which comes and goes on its own.
bool IsOtherRun(const std::string& name) {
  std::string ours = kRootPrefix + std::to_string(getpid());
  return name.rfind(kRootPrefix, 0) == 0 && name != ours;
}

struct Watched {
  std::string path;
  Stamp stamp;
  bool shared = false;  // above the tree
  Entries entries;      // of a shared folder
};

// Whether a shared folder changed by more than other runs' trees; takes in its new state.
bool SharedFolderChanged(Watched* w) {
  Entries now = EntriesOf(w->path);
  for (const auto& [name, stamp] : now) {
    auto it = w->entries.find(name);
    if (!IsOtherRun(name) && (it == w->entries.end() || !(it->second == stamp))) return true;
  }
  for (const auto& [name, stamp] : w->entries) {
    if (!IsOtherRun(name) && now.count(name) == 0) return true;
  }
  w->entries = std::move(now);
  w->stamp = StampOf(w->path);
  return false;
}

struct Tree {
  fs::path root;
  fs::path work;  // the scratch folder
  fs::path archive;
  fs::path data;
  fs::path out;
  std::vector<Watched> watched;
};

// Trees of runs that ended without cleaning up (a crash, an interrupt) would stay in memory.
void RemoveTreesOfEndedRuns(const fs::path& base) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(kRootPrefix, 0) != 0) continue;
    long pid = std::strtol(name.c_str() + sizeof kRootPrefix - 1, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

fs::path FreshRoot() {
  std::error_code ec;
  fs::path base =
      fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  RemoveTreesOfEndedRuns(base);
  fs::path root = base / (kRootPrefix + std::to_string(getpid()));
  fs::remove_all(root, ec);
  fs::create_directories(root);
  return fs::canonical(root);
}

void RemoveRoot();

Tree& TheTree() {
  static Tree tree = [] {
    Tree t;
    t.root = FreshRoot();
    std::atexit(RemoveRoot);
    fs::path deep = t.root;
    for (int level = 1; level <= kDepth; ++level) deep /= "d" + std::to_string(level);
    fs::create_directories(deep);
    t.work = deep / "work";
    t.archive = t.work / "in.zip";
    t.data = t.work / "data";
    t.out = t.work / "out";
    fs::create_directories(t.work);
    std::vector<std::string> paths;
    for (fs::path p = deep; p != t.root.parent_path(); p = p.parent_path()) {
      mv::fuzz::WriteFile(p / "keep.txt", "keep");
      mv::fuzz::WriteFile(p / "Mv.ini", kUserData);
      paths.push_back((p / "keep.txt").string());
      paths.push_back((p / "Mv.ini").string());
    }
    for (fs::path p = deep; p != t.root.parent_path(); p = p.parent_path()) {
      paths.push_back(p.string());
    }
    for (const std::string& p : paths) t.watched.push_back({p, StampOf(p), false, {}});
    for (fs::path p = t.root.parent_path();; p = p.parent_path()) {
      t.watched.push_back({p.string(), StampOf(p.string()), true, EntriesOf(p.string())});
      if (p == p.root_path()) break;
    }
    return t;
  }();
  return tree;
}

void RemoveRoot() {
  std::error_code ec;
  fs::remove_all(TheTree().root, ec);
}

void FreshData(const Tree& t) {
  std::error_code ec;
  fs::remove_all(t.data, ec);
  fs::create_directory(t.data);
  mv::fuzz::WriteFile(t.data / "Mv.ini", kUserData);
}

void CheckNothingElseChanged(Tree& t) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(t.work, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p != t.archive && p != t.data && p != t.out) {
      Fail("something was written beside the target folder: " + p.string());
    }
  }
  for (Watched& w : t.watched) {
    if (StampOf(w.path) == w.stamp || (w.shared && !SharedFolderChanged(&w))) continue;
    Fail("something outside the scratch folder changed: " + w.path);
  }
}

bool g_data_intact = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Tree& tree = TheTree();
  std::error_code ec;
  fs::remove_all(tree.out, ec);
  if (!g_data_intact) FreshData(tree);
  mv::fuzz::WriteFile(tree.archive, std::string_view(reinterpret_cast<const char*>(bytes), size));

  int unzipped = mv::UnzipToFolder(tree.archive.string(), tree.out.string());
  if (unzipped == -1) Fail("an existing archive counted as missing");

  mv::RestoreResult result = mv::RestoreDataFolder(tree.archive.string(), tree.data.string());
  bool restored = result == mv::RestoreResult::kRestored ||
                  result == mv::RestoreResult::kRestoredOldKept;
  g_data_intact = false;
  if (!restored) {
    if (mv::fuzz::ReadFile(tree.data / "Mv.ini") != kUserData) {
      Fail("a failed restore changed the data folder");
    }
    std::size_t files = 0;
    for (auto it = fs::directory_iterator(tree.data, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      ++files;
    }
    if (files != 1) Fail("a failed restore left files in the data folder");
    g_data_intact = true;
  }
  if (unzipped == 1 && !restored) {
    Fail("an archive that extracts whole was not restored");
  }
  if (fs::exists(tree.work / "data.restore") || fs::exists(tree.work / "data.old")) {
    Fail("a restore left its staging folders behind");
  }
  CheckNothingElseChanged(tree);
  return 0;
}
