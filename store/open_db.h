// An open record database and the pieces the record database's source files share. The
// files divide the record database by what they hold:
//   db_registry.cpp  the open databases, the current one, the last error, paths, open and close
//   db_header.cpp    the data file's header and descriptors, the memo header, the checks and
//                    mends of an open
//   value_codec.cpp  field values to and from their bytes in a record
//   db_read.cpp      the counters, counting, going to a record, reading one and reading all
//   db_write.cpp     create, modify, append (one record or many) and the free list's rebuild
//   db_purge.cpp     delete, purge, and taking back a purge or a delete that failed
//   db_errors.cpp    the last-error codes' texts
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/db_internal.h"
#include "store/record_db.h"

namespace mv::edb {

struct Field {
  std::string name;
  int type = 0;
  int offset = 0;
  int length_setting = 0;
  int width = 0;
};

struct OpenDb {
  std::string alias;
  std::string path;  // full path of the data file
  bool read_only = false;
  DbFile data;
  LockTable data_locks{data};
  bool has_memo = false;
  MemoFile memo;
  std::vector<Field> fields;
  std::int32_t version = 0;
  std::int32_t record_length = 0;
  std::int64_t data_start = 0;
  std::int64_t current = 1;
  // A read-only open of a data file shorter than its count: every count is cut to the records
  // the file holds then, which is what a read-write open would mend the count to.
  bool short_data = false;
  // The record the last delete marked and its serial, for taking the mark back (UndoDelete).
  std::int64_t marked_record = 0;
  std::int32_t marked_serial = 0;
};

// The registry (db_registry.cpp). Fail and Succeed set the last-error code and return false
// and true; Fail also records where it was called (DbLastErrorWhere). Current is the current
// database, or nullptr with the last error set.
// (__builtin_FILE and __builtin_LINE: std::source_location is missing from clang 14 with
// this standard library, which the fuzz build uses.)
bool Fail(int code, const char* file = __builtin_FILE(), int line = __builtin_LINE());
bool Succeed();
OpenDb* Current();
OpenDb* FindOpen(const std::string& full_path);
// A write barrier on the data file: the writes before it are on the disk before any after
// it. Returns 0 or a last-error code.
int Barrier(DbFile& file);

// The counters (db_read.cpp).
FileError LockCounters(OpenDb& db, bool wait);
bool ReadCounters(OpenDb& db, std::int32_t* count, std::int32_t* serial);
std::int64_t RecordOffset(const OpenDb& db, std::int64_t k);

// Field values (value_codec.cpp).
bool IsTextType(int type);
DbValue EmptyValueOf(int type);
std::string CutAtZero(std::string text);
DbValue DecodeFixed(const Field& field, const unsigned char* p);
bool KindFits(const Field& field, DbValue::Kind kind);
void EncodeFixed(const Field& field, const DbValue& value, unsigned char* p);

// Headers (db_header.cpp).
std::vector<unsigned char> NewDataHeader(const std::vector<DbField>& fields, double created);
std::vector<unsigned char> NewMemoHeader(double created);
int CheckFieldList(const std::vector<DbField>& fields);
int CheckAndRepair(OpenDb& db, const std::string& data_path);

// Writes (db_write.cpp).
// Hands visit(first block) the first memo block of each memo field of records 1..N (of live
// records only, or of all), read in chunks as the purge reads them, until visit returns false.
// Memory stays at one chunk whatever N is. Returns 0 or a last-error code.
int VisitChainFirsts(OpenDb& db, bool live_only, const std::function<bool(std::int32_t)>& visit);
int ReadChainFirsts(OpenDb& db, bool live_only, std::vector<std::int32_t>* firsts);

}  // namespace mv::edb
