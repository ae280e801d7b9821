// Owners of the POSIX handles the platform side holds.
#pragma once

#include <dirent.h>
#include <iconv.h>
#include <unistd.h>

#include "platform/owner.h"

namespace mv {

// close(2) returning 0 is the only success, so an error it reports at close reaches
// UniqueHandle::Close.
struct FdTraits {
  using Value = int;
  static Value None() { return -1; }
  static bool Close(Value fd) { return ::close(fd) == 0; }
};
using UniqueFd = UniqueHandle<FdTraits>;

struct DirTraits {
  using Value = DIR*;
  static Value None() { return nullptr; }
  static bool Close(Value dir) { return ::closedir(dir) == 0; }
};
using UniqueDir = UniqueHandle<DirTraits>;

struct IconvTraits {
  using Value = iconv_t;
  // iconv_open returns (iconv_t)-1 on failure, so that cast is what operator bool and reset test
  // against.
  static Value None() { return reinterpret_cast<iconv_t>(-1); }
  static bool Close(Value cd) { return ::iconv_close(cd) == 0; }
};
using UniqueIconv = UniqueHandle<IconvTraits>;

}  // namespace mv
