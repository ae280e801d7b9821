// Names in the in-memory file system (fuzz/memory_fs.h). A full path is formed from the text
// alone, as GetFullPathNameW forms it: "\" and "/" separate (a GBK trail byte 0x5C does not),
// empty and "." components go, ".." takes away the component before it and never climbs above
// the root, a trailing separator stays. For a name whose first component does not exist on the
// disk this is also what the native FullPath gives on POSIX, without the system calls it spends
// finding out. The in-memory file system answers FullPath with it; the code under test
// compares names through FullPath, so the two must agree, which CheckResolvesAsFullPath makes
// sure of at the start of a run.
// Names are compared ignoring the case of ASCII letters outside double-byte characters, as
// NTFS compares them (Greek, Cyrillic and full-width letters keep their case here).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "core/fs.h"
#include "platform/file_system.h"

namespace mv::fuzz {

struct MemoryName {
  std::string full;  // without a trailing separator, "/" for the root
  std::string key;   // full, folded as names are compared
  bool ok = false;   // an absolute name of whole GBK characters
  bool trailing_separator = false;
};

inline bool IsSeparatorByte(char c) { return c == '/' || c == '\\'; }

inline MemoryName ResolveMemoryName(std::string_view path) {
  MemoryName n;
  if (path.empty() || !IsSeparatorByte(path[0])) return n;
  std::size_t i = 0;
  std::size_t kept[256];  // where each kept component starts in full, for ".."
  std::size_t depth = 0;
  n.full.reserve(path.size() + 1);
  while (i < path.size()) {
    while (i < path.size() && IsSeparatorByte(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !IsSeparatorByte(path[i])) {
      if (IsGbkLeadByte(static_cast<unsigned char>(path[i]))) {
        if (i + 1 >= path.size()) return n;
        auto trail = static_cast<unsigned char>(path[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return n;
        ++i;
      }
      ++i;
    }
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth > 0) n.full.resize(kept[--depth]);
      continue;
    }
    if (depth == sizeof kept / sizeof kept[0]) return n;
    kept[depth++] = n.full.size();
    n.full.push_back('/');
    n.full.append(part);
  }
  if (n.full.empty()) n.full = "/";
  n.ok = true;
  n.trailing_separator = IsSeparatorByte(path.back()) && n.full != "/";
  n.key = n.full;
  for (std::size_t k = 0; k < n.key.size(); ++k) {
    auto c = static_cast<unsigned char>(n.key[k]);
    if (IsGbkLeadByte(c)) {
      ++k;
    } else if (c >= 'A' && c <= 'Z') {
      n.key[k] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return n;
}

// What FullPath gives for a name in the in-memory file system.
inline std::string MemoryFullPath(const std::string& path, bool* ok) {
  MemoryName n = ResolveMemoryName(path);
  *ok = n.ok;
  if (!n.ok) return path;
  if (n.trailing_separator) n.full.push_back('/');
  return std::move(n.full);
}

// Stops the run when the two ways of resolving differ on names like those the targets use
// (which would also happen if a folder of the tree's root name appeared on the disk).
inline void CheckResolvesAsFullPath(const std::string& root) {
  const std::string samples[] = {
      root,
      root + "/a/../b/./c//d/",
      root + "\\a\\b\\..\\..\\..\\..\\x",
      root + "/\xB4\xB0\xBF\xDA/\x81\x5C/\x95\x5C\\y",
      root + "/a/b/../../../..",
      root + "/./A/b.TXT",
  };
  for (const std::string& path : samples) {
    bool system_ok = false;
    std::string system = NativeFileSystem().FullPath(path, &system_ok);
    bool ours_ok = false;
    std::string ours = MemoryFullPath(path, &ours_ok);
    if (!system_ok || !ours_ok || system != ours) {
      std::fprintf(stderr, "the in-memory names resolve %s as %s, FullPath as %s\n", path.c_str(),
                   ours.c_str(), system.c_str());
      std::abort();
    }
  }
}

}  // namespace mv::fuzz
