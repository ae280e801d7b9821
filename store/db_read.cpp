// Counting, going to a record, and reading one record or all of them.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/diag_log.h"
#include "store/open_db.h"
#include "store/record_format.h"

namespace mv::edb {

constexpr std::int64_t kCountWaitMs = kDbLockWaitMs;

// Locks the counters at offset 16, waiting for another holder up to kCountWaitMs when asked.
FileError LockCounters(OpenDb& db, bool wait) {
  std::int64_t deadline = MonotonicMs() + kCountWaitMs;
  for (;;) {
    FileError error = db.data_locks.Acquire(edb::kCountersOffset, 1);
    if (error != FileError::kLockConflict || !wait) return error;
    if (MonotonicMs() >= deadline) {
      // The user sees only phrases that did not come; the log keeps why.
      DiagLog("phrase database: the record count stayed locked by another program for " +
              std::to_string(kCountWaitMs) + " ms; gave up");
      return error;
    }
    SleepMs(20 + static_cast<int>(MonotonicMs() % 20));
  }
}

// Reads N and the next serial; the caller holds the counters' lock.
bool ReadCounters(OpenDb& db, std::int32_t* count, std::int32_t* serial) {
  unsigned char raw[8];
  FileError error = db.data.ReadExact(edb::kCountersOffset, raw, sizeof raw);
  if (error != FileError::kNone) return Fail(dberr::kCountFailed);
  *count = GetI32(raw);
  *serial = GetI32(raw + 4);
  return true;
}

// The whole records the data file holds, for an open that found it short; else no limit.
std::int32_t RecordsPresent(OpenDb& db) {
  if (!db.short_data) return std::numeric_limits<std::int32_t>::max();
  std::int64_t size = 0;
  if (db.data.Size(&size) != FileError::kNone || size < db.data_start) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(
      (size - db.data_start) / db.record_length, std::numeric_limits<std::int32_t>::max()));
}

// N now, counting a negative count as 0; false when the counters cannot be read.
bool CountRecords(OpenDb& db, std::int32_t* count) {
  *count = 0;
  FileError lock = LockCounters(db, true);
  if (lock != FileError::kNone) return Fail(edb::LockErrorCode(lock));
  std::int32_t n = 0;
  std::int32_t serial = 0;
  bool ok = ReadCounters(db, &n, &serial);
  db.data_locks.Release(edb::kCountersOffset, 1);
  if (!ok) return false;
  *count = std::min(std::max(n, 0), RecordsPresent(db));
  return true;
}

std::int64_t RecordOffset(const OpenDb& db, std::int64_t k) {
  return db.data_start + (k - 1) * db.record_length;
}

const Field* FindField(const OpenDb& db, int number) {
  if (number < 1 || static_cast<std::size_t>(number) > db.fields.size()) return nullptr;
  return &db.fields[static_cast<std::size_t>(number - 1)];
}

DbValue ReadField(OpenDb& db, const Field& field) {
  DbValue empty = EmptyValueOf(field.type);
  std::int64_t at = RecordOffset(db, db.current);
  ScopedLock lock(db.data_locks, at, 1);
  if (lock.error() != FileError::kNone) {
    Fail(edb::LockErrorCode(lock.error()));
    return empty;
  }
  unsigned char raw[edb::kMaxFixedText] = {};
  std::size_t width = static_cast<std::size_t>(std::min(field.width, edb::kMaxFixedText));
  std::size_t done = 0;
  FileError error = db.data.Read(at + field.offset, raw, width, &done);
  if (error != FileError::kNone) {
    Fail(edb::FileErrorCode(error));
    return empty;
  }
  if (done < width) {
    Fail(dberr::kSeekFailed);  // past the end of the data file: no such record
    return empty;
  }
  if (!edb::IsMemoType(field.type)) {
    Succeed();
    return DecodeFixed(field, raw);
  }
  std::string value;
  int rc = edb::ReadMemoChain(db.memo, GetI32(raw), &value);
  if (rc != dberr::kOk) {
    Fail(rc);
    return empty;
  }
  Succeed();
  if (IsTextType(field.type)) return DbValue::Text(CutAtZero(std::move(value)));
  return DbValue::Bytes(std::move(value));
}

// Bytes of the data file taken in per positioned read when every record is read.
constexpr std::int64_t kReadAllChunkBytes = 1 << 20;

// The field of records 1..N from records read in large chunks; *unread gets the first record
// whose field is not whole in the file (0: none). Returns the first blocks of a memo field.
bool ReadColumn(OpenDb& db, const Field& field, std::int32_t count, std::vector<DbValue>* values,
                std::vector<std::int32_t>* firsts, std::int64_t* unread) {
  const bool memo = edb::IsMemoType(field.type);
  const std::int64_t length = db.record_length;
  const std::int64_t per_chunk = std::max<std::int64_t>(1, kReadAllChunkBytes / length);
  std::vector<unsigned char> chunk(
      static_cast<std::size_t>(std::min<std::int64_t>(per_chunk, count) * length));
  std::int64_t readable = 0;
  for (std::int64_t k = 0; k < count; k += per_chunk) {
    std::int64_t want = std::min<std::int64_t>(per_chunk, count - k);
    std::size_t done = 0;
    FileError error = db.data.Read(RecordOffset(db, k + 1), chunk.data(),
                                   static_cast<std::size_t>(want * length), &done);
    if (error != FileError::kNone) return false;
    std::int64_t r = 0;
    for (; r < want; ++r) {
      if (r * length + field.offset + field.width > static_cast<std::int64_t>(done)) break;
      const unsigned char* p = chunk.data() + r * length + field.offset;
      if (memo) {
        firsts->push_back(GetI32(p));
      } else {
        (*values)[static_cast<std::size_t>(k + r)] = DecodeFixed(field, p);
      }
    }
    readable += r;
    if (r < want) break;
  }
  *unread = readable < count ? readable + 1 : 0;
  return true;
}

// Every record's field, read while one whole-file lock on each file keeps writers of other
// opens out, so the records and chains are one consistent state. Returns 0, the lock error when
// a lock cannot be had, or the error of a read that failed: DbReadAll then reads record by
// record, which gives exactly what the records read one by one give in every such case.
// *unread as for ReadColumn.
int ReadAllAtOnce(OpenDb& db, const Field& field, std::vector<DbValue>* values,
                  std::int64_t* unread) {
  ScopedLock data_lock(db.data_locks, 0, edb::kWholeFile);
  if (data_lock.error() != FileError::kNone) return LockErrorCode(data_lock.error());
  const bool memo = edb::IsMemoType(field.type);
  std::optional<ScopedLock> memo_lock;
  if (memo) {
    memo_lock.emplace(db.memo.locks, 0, edb::kWholeFile);
    if (memo_lock->error() != FileError::kNone) return LockErrorCode(memo_lock->error());
  }
  // The counters' own lock lies inside the whole-file lock held now.
  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(db, &count, &serial)) return dberr::kCountFailed;
  count = std::min(std::max(count, 0), RecordsPresent(db));
  values->assign(static_cast<std::size_t>(count), EmptyValueOf(field.type));
  std::vector<std::int32_t> firsts;
  if (!ReadColumn(db, field, count, values, &firsts, unread)) return dberr::kHardware;
  if (memo) {
    unsigned char header[edb::kMemoHeaderSize];
    if (db.memo.file.ReadExact(0, header, sizeof header) != FileError::kNone) {
      return dberr::kMemoReadFailed;
    }
    std::int32_t blocks = GetI32(header + edb::kMemoBlockCountOffset);
    if (blocks >= 1) db.memo.known_blocks = blocks;
    std::vector<std::string> chains;
    int rc = edb::ReadMemoChains(db.memo, db.memo.known_blocks, firsts, &chains);
    if (rc != dberr::kOk) return rc;
    for (std::size_t i = 0; i < chains.size(); ++i) {
      (*values)[i] = IsTextType(field.type) ? DbValue::Text(CutAtZero(std::move(chains[i])))
                                            : DbValue::Bytes(std::move(chains[i]));
    }
  }
  if (count > 0) db.current = count;
  return dberr::kOk;
}

// The records one by one, each with its own locks.
bool ReadAllOneByOne(int field, std::vector<DbValue>* values, int* unread) {
  values->clear();
  int count = DbRecordCount();
  int first_error = DbLastError();
  int first_unread = 0;
  values->reserve(static_cast<std::size_t>(count));
  for (int k = 1; k <= count; ++k) {
    DbGoTo(k);
    values->push_back(DbRead(field));
    if (DbLastError() != dberr::kOk && first_error == dberr::kOk) {
      first_error = DbLastError();
      first_unread = k;
    }
  }
  if (unread != nullptr) *unread = first_unread;
  if (first_error != dberr::kOk) return Fail(first_error);
  return Succeed();
}

}  // namespace mv::edb

namespace mv {

using namespace edb;

int DbRecordCount() {
  OpenDb* db = Current();
  if (db == nullptr) return 0;
  std::int32_t count = 0;
  if (!CountRecords(*db, &count)) return 0;
  Succeed();
  return count;
}

bool DbGoTo(int n) {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  std::int32_t count = 0;
  // Without the count no record is known to be the one asked for: the current record stays
  // as it was and the caller hears of the failure.
  if (!CountRecords(*db, &count)) return false;
  if (n < 1 || count == 0) {
    db->current = 1;
  } else {
    db->current = std::min<std::int64_t>(n, count);
  }
  return Succeed();
}

DbValue DbRead(int field) {
  OpenDb* db = Current();
  if (db == nullptr) return {};
  const Field* f = FindField(*db, field);
  if (f == nullptr) {
    Fail(dberr::kBadFieldName);
    return {};
  }
  return ReadField(*db, *f);
}

DbValue DbRead(std::string_view field_name) {
  OpenDb* db = Current();
  if (db == nullptr) return {};
  for (const Field& f : db->fields) {
    if (edb::NamesEqualIgnoringCase(f.name, field_name)) return ReadField(*db, f);
  }
  Fail(dberr::kBadFieldName);
  return {};
}

namespace {

// The whole column under the files' whole-file locks; when that cannot be had, record by
// record if one_by_one allows, else the failure.
bool ReadWholeColumn(int field, std::vector<DbValue>* values, int* unread, bool one_by_one) {
  values->clear();
  if (unread != nullptr) *unread = 0;
  OpenDb* db = Current();
  if (db == nullptr) return false;
  const Field* f = FindField(*db, field);
  if (f == nullptr) return Fail(dberr::kBadFieldName);
  std::int64_t past_end = 0;
  const int rc = ReadAllAtOnce(*db, *f, values, &past_end);
  if (rc != dberr::kOk) {
    if (one_by_one) return ReadAllOneByOne(field, values, unread);
    values->clear();
    return Fail(rc);
  }
  if (past_end == 0) return Succeed();
  if (unread != nullptr) *unread = static_cast<int>(past_end);
  return Fail(dberr::kSeekFailed);  // as a read of a record past the end of the file fails
}

}  // namespace

bool DbReadAll(int field, std::vector<DbValue>* values, int* unread) {
  return ReadWholeColumn(field, values, unread, true);
}

bool DbReadAllAtOnce(int field, std::vector<DbValue>* values, int* unread) {
  return ReadWholeColumn(field, values, unread, false);
}

}  // namespace mv
