// A full check of a record database's two files, for mvtool: every invariant of the layout
// (store/record_format.h) and every memo chain and the free list. Reads only; takes the
// whole-file locks while it reads so it never sees half of a write.
#pragma once

#include <string>
#include <vector>

namespace mv {

struct DbCheckResult {
  std::vector<std::string> faults;  // one line each, plain ASCII
  int records = 0;                  // N
  int blocks = 0;                   // B, 0 without a memo file
  int free_blocks = 0;              // F
  bool sound() const { return faults.empty(); }
};

// path as for DbOpen (GBK, "EDB" appended when it has no extension).
DbCheckResult CheckRecordDb(const std::string& path);

}  // namespace mv
