// Mending a record database that a crash or a failed write left unsound, for `mvtool check
// --repair`: what reads stays as it reads, the files become sound where that can be done.
#pragma once

#include <string>
#include <vector>

#include "store/db_check.h"

namespace mv {

struct DbRepairResult {
  bool opened = false;               // false: the files could not be opened read-write
  std::vector<std::string> actions;  // what was done, one line each, plain ASCII
  DbCheckResult after;               // the full check afterwards
};

// Opens the database read-write (which mends short files and cuts surplus bytes), finishes
// an interrupted purge (records marked deleted, and copies of records it moved up), writes
// every value whose chain is damaged or shared anew as it reads now, and rebuilds the free
// list from the chains in use, reclaiming leaked blocks.
DbRepairResult RepairRecordDb(const std::string& path);

}  // namespace mv
