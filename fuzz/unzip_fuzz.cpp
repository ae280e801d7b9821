// UnzipToFolder and the safe restore on arbitrary bytes, inside a scratch folder that sits
// four folders deep in a tree of its own. After every input the rest of that tree must be
// exactly as it was (names, kinds, sizes, modification times): nothing is written outside the
// target folder. A restore that does not succeed must leave the data folder as it was.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>

#include "core/backup.h"
#include "core/zip.h"
#include "fuzz/fuzz_util.h"

namespace {

namespace fs = mv::fuzz::fs;
using mv::fuzz::Fail;

const char kUserData[] = "[\xB4\xB0\xBF\xDA]\r\nX=1\r\n";

struct Entry {
  bool folder = false;
  std::uintmax_t size = 0;
  fs::file_time_type modified{};
  bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;

// Everything under root except the scratch folder, links not followed.
Listing ListOutside(const fs::path& root, const fs::path& scratch) {
  Listing out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == scratch) {
      it.disable_recursion_pending();
      continue;
    }
    Entry e;
    fs::file_status st = it->symlink_status();
    e.folder = fs::is_directory(st);
    if (fs::is_regular_file(st)) e.size = fs::file_size(p);
    // A folder's time changes with its entries, which the names and sizes cover.
    if (!e.folder) e.modified = fs::last_write_time(p);
    out[p.string()] = e;
  }
  return out;
}

struct Tree {
  fs::path root;
  fs::path scratch;
  Listing before;
};

const Tree& TheTree() {
  static const Tree tree = [] {
    Tree t;
    t.root = mv::fuzz::ScratchRoot("unzip");
    fs::path deep = t.root / "a" / "b" / "c";
    fs::create_directories(deep);
    for (fs::path p = deep; p != t.root.parent_path(); p = p.parent_path()) {
      mv::fuzz::WriteFile(p / "keep.txt", "keep");
      mv::fuzz::WriteFile(p / "Mv.ini", kUserData);
    }
    t.scratch = deep / "work";
    t.before = ListOutside(t.root, t.scratch);
    return t;
  }();
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const Tree& tree = TheTree();
  std::error_code ec;
  fs::remove_all(tree.scratch, ec);
  fs::create_directories(tree.scratch / "data");
  const fs::path archive = tree.scratch / "in.zip";
  mv::fuzz::WriteFile(archive, std::string_view(reinterpret_cast<const char*>(bytes), size));
  mv::fuzz::WriteFile(tree.scratch / "data" / "Mv.ini", kUserData);

  int unzipped = mv::UnzipToFolder(archive.string(), (tree.scratch / "out").string());
  if (unzipped == -1) Fail("an existing archive counted as missing");

  mv::RestoreResult restored =
      mv::RestoreDataFolder(archive.string(), (tree.scratch / "data").string());
  if (restored != mv::RestoreResult::kRestored) {
    if (mv::fuzz::ReadFile(tree.scratch / "data" / "Mv.ini") != kUserData) {
      Fail("a failed restore changed the data folder");
    }
    std::size_t files = 0;
    for (auto it = fs::directory_iterator(tree.scratch / "data", ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      ++files;
    }
    if (files != 1) Fail("a failed restore left files in the data folder");
  }
  if (unzipped == 1 && restored != mv::RestoreResult::kRestored) {
    Fail("an archive that extracts whole was not restored");
  }
  if (fs::exists(tree.scratch / "data.restore") || fs::exists(tree.scratch / "data.old")) {
    Fail("a restore left its staging folders behind");
  }
  if (ListOutside(tree.root, tree.scratch) != tree.before) {
    Fail("something outside the scratch folder changed");
  }
  return 0;
}
