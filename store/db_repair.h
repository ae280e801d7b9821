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
  std::string kept_copy;             // the data file of the copy kept first ("" when none)
  DbCheckResult after;               // the full check afterwards
};

// Works from one full check, in one pass. Leftovers alone (leaked blocks, tail bytes) are
// reclaimed in place. For any damage a copy of both files is kept beside them first (named
// like "Mv-before-repair.edb", numbered when that exists), since finishing an interrupted purge
// or rewriting a damaged chain drops what could not be read; then the database is opened
// read-write (which mends short files and cuts surplus bytes), the interrupted purge is
// finished (records marked deleted, and copies of records it moved up), every value whose
// chain is damaged or shared is written anew as it reads now, and the free list is rebuilt
// from the chains in use.
DbRepairResult RepairRecordDb(const std::string& path);

}  // namespace mv
