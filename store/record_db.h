// The record database: a data file of fixed-length records and a memo file of 512-byte block
// chains for values of any length (layout in store/record_format.h). The operations act on
// the current database, the one opened last, and its current record; every operation reads
// from and writes to the files before it returns, nothing is cached between operations.
//
// The open databases, the current one and the last error belong to the calling thread: each
// thread opens, uses and closes its own, and an open database is never handed to another
// thread. Byte-range locks keep other processes, other threads and other opens of the same
// files apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv {

// One field of a new database: its name (GBK, at most 16 bytes), type code 1..12 and length
// setting (meaningful for code 10 only).
struct DbField {
  std::string name;
  int type = 0;
  int length_setting = 0;
};

// A value read from or written to a field. kNone in DbModify leaves that field as it is.
struct DbValue {
  enum class Kind { kNone, kInteger, kFloat, kBool, kText, kBytes };
  Kind kind = Kind::kNone;
  long long integer = 0;  // kInteger, kBool (0 or 1)
  double number = 0;      // kFloat
  std::string bytes;      // kText, kBytes (GBK for text)

  static DbValue Integer(long long v) { return {Kind::kInteger, v, 0, {}}; }
  static DbValue Float(double v) { return {Kind::kFloat, 0, v, {}}; }
  static DbValue Bool(bool v) { return {Kind::kBool, v ? 1 : 0, 0, {}}; }
  static DbValue Text(std::string v) { return {Kind::kText, 0, 0, std::move(v)}; }
  static DbValue Bytes(std::string v) { return {Kind::kBytes, 0, 0, std::move(v)}; }
};

// How long an operation waits for a lock that another open holds before it gives up: counting
// waits this long for the counters.
inline constexpr int kDbLockWaitMs = 2000;

// Last-error codes; DbErrorText gives their GBK texts.
namespace dberr {
inline constexpr int kOk = 0;
inline constexpr int kCreateFailed = -2;
inline constexpr int kFileNotFound = -3;
inline constexpr int kBadPath = -4;
inline constexpr int kTooManyOpen = -5;
inline constexpr int kAccessDenied = -6;
inline constexpr int kBadHandle = -7;
inline constexpr int kSeekFailed = -10;
inline constexpr int kHardware = -11;
inline constexpr int kSharing = -12;
inline constexpr int kLockConflict = -13;
inline constexpr int kDiskFull = -14;
inline constexpr int kEndOfFile = -15;
inline constexpr int kNoFields = -16;
inline constexpr int kBadFieldType = -17;
inline constexpr int kBadFieldName = -18;
inline constexpr int kBadFieldSize = -19;
inline constexpr int kDuplicateField = -20;
inline constexpr int kNotDatabase = -22;
inline constexpr int kVersionTooNew = -23;
inline constexpr int kLockFailed = -28;
inline constexpr int kMemoReadFailed = -35;
inline constexpr int kMemoVersion = -36;
inline constexpr int kMemoDamaged = -37;
inline constexpr int kAlreadyOpen = -38;
inline constexpr int kDataSize = -48;
inline constexpr int kMemoCreateFailed = -50;
inline constexpr int kMemoAccess = -59;
inline constexpr int kNoCurrentRecord = -60;
inline constexpr int kCountFailed = -65;
inline constexpr int kNoCurrentDb = -67;
}  // namespace dberr

// Writes a new empty database at path ("EDB" appended when it has no extension) and, when a
// field has code 11 or 12, its memo file; replaces files of those names. Not left open. The
// field list ends at the first field with an empty name.
bool DbCreate(const std::string& path, const std::vector<DbField>& fields);
// Opens the database and makes it current with record 1 current. A read-write open repairs
// a data file shorter than its record count and a memo file shorter than its block count.
bool DbOpen(const std::string& path, const std::string& alias, bool read_only = false);
// Closes the database named by its alias, else its file name or full path; "" the current.
void DbClose(const std::string& name);
// Closes every open database (the exit clean-up).
void DbCloseAll();
// A thread that used the databases ends: closes what it left open and frees its set. Every
// thread but the program's main one calls it last.
void DbEndThread();
// The record count N read from the data file now; 0 without a current database.
int DbRecordCount();
// Makes record n current, clamped to 1..N (record 1's empty position when N is 0). False, with
// the current record left as it was, when N cannot be read (its lock held by another program
// for longer than counting waits).
bool DbGoTo(int n);
// The field (numbered from 1, or named, ignoring case) of the current record; the empty value
// of the field's kind when the record does not exist or cannot be read, and a kNone value
// with no bytes when there is no current database or no such field.
DbValue DbRead(int field);
DbValue DbRead(std::string_view field_name);
// Field `field` of every record 1..N: the values that DbGoTo(k) and DbRead(field) give for
// k = 1..N one after the other, read under one lock on each file instead of a few locks per
// record (each lock can cost a round trip to the system). While another open holds a lock on
// either file, the records are read one by one instead, with the same result. Record N is
// current afterwards, as after reading them one by one; nothing is written. False without a
// current database or such a field, when the count cannot be read, or when a record cannot be
// read (its value is then the empty one): DbLastError gives the first failure's code and
// *unread (when given) the number of the first record that failed (0 when the count failed).
bool DbReadAll(int field, std::vector<DbValue>* values, int* unread = nullptr);
// DbReadAll's read under one lock on each file, and only that: never record by record, which
// costs a few round trips a record on a network share. A lock held by another open fails it at
// once with kLockConflict (the caller waits and tries again, up to kDbLockWaitMs), as does any
// read that fails (its code); values is then empty.
bool DbReadAllAtOnce(int field, std::vector<DbValue>* values, int* unread = nullptr);
// Writes values into fields 1, 2, ... of the current record (kNone and surplus values are
// left out). Fails, writing nothing, when the record does not exist or a kind does not fit.
// Advances the next serial afterwards, so that every change shows in the data file's header.
bool DbModify(const std::vector<DbValue>& values);
// Adds a record after the last with the values (zero or empty for the others); it becomes
// current.
bool DbAppend(const std::vector<DbValue>& values);
// Adds the records after the last, in order, all or none: on a failure nothing is appended and
// what was written for them is taken back. One barrier per step for all of them (the chains,
// the records, the count) instead of one per record; the last becomes current.
bool DbAppendMany(const std::vector<std::vector<DbValue>>& records);
// Marks the current record deleted.
bool DbDelete();
// Removes every marked record, closing up the rest; record 1 becomes current.
bool DbPurge();

// Rebuilds the memo file's free list of the current database from the chains its records
// hold: every block no chain uses becomes free (leaked blocks and a stale free list after a
// crash). For repairs; normal operation never needs it.
bool DbRebuildFreeList();

// The current record number (1-based) of the current database, 0 without one.
int DbCurrentRecord();
// The last-error code of the last operation (0 for success) and the GBK text of a code.
int DbLastError();
// Where in the record database's source the last error was raised ("db_write.cpp:123"), for
// reports that must say more than the code; "" after a success.
std::string DbLastErrorWhere();
std::string DbErrorText(int code);

// The data file path for a given path ("EDB" appended when it has no extension) and the memo
// file path beside it (extension replaced by "EDT"). On Windows paths are GBK and '\' and '/'
// both separate; elsewhere only '/' does.
std::string DataFilePath(const std::string& path);
std::string MemoFilePath(const std::string& data_path);

}  // namespace mv
