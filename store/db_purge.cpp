// The record database's delete and purge, and how a failed purge and its delete are taken
// back: a purge that fails part-way puts the records it moved back where they were.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "store/open_db.h"
#include "store/record_format.h"

namespace mv::edb {
namespace {

// Frees the chains that dropped records held, but for those a record still in the file holds
// too (copies that a purge cut short by a crash leaves behind share them). One pass over the
// records through one chunk; memory grows with the number of dropped records only.
int FreeDroppedChains(OpenDb& db, std::vector<std::int32_t>* firsts) {
  std::sort(firsts->begin(), firsts->end());
  firsts->erase(std::unique(firsts->begin(), firsts->end()), firsts->end());
  std::vector<bool> held(firsts->size(), false);
  int rc = VisitChainFirsts(db, false, [firsts, &held](std::int32_t f) {
    auto it = std::lower_bound(firsts->begin(), firsts->end(), f);
    if (it != firsts->end() && *it == f)
      held[static_cast<std::size_t>(it - firsts->begin())] = true;
    return true;
  });
  if (rc != dberr::kOk) return rc;
  for (std::size_t i = 0; i < firsts->size(); ++i) {
    if (held[i]) continue;
    std::int32_t none = 0;
    rc = edb::WriteMemoChain(db.memo, {}, (*firsts)[i], &none);
    if (rc != dberr::kOk) return rc;
  }
  return dberr::kOk;
}

// What a purge has moved, so that one failing part-way can put every record back: the records
// it dropped, with their places (indexes from 0, ascending) and images.
struct PurgeLog {
  std::vector<std::int64_t> dropped_at;
  std::vector<unsigned char> dropped;

  std::int64_t DroppedBefore(std::int64_t i) const {
    return std::lower_bound(dropped_at.begin(), dropped_at.end(), i) - dropped_at.begin();
  }
};

// Lays records [lo, hi) out in chunk as they were before the purge, from their survivors
// packed at the front of chunk and the dropped records the log keeps.
void Unpack(const OpenDb& db, const PurgeLog& log, std::int64_t lo, std::int64_t hi,
            unsigned char* chunk) {
  const std::int64_t length = db.record_length;
  std::int64_t d = log.DroppedBefore(hi);
  std::int64_t survivors = (hi - lo) - (d - log.DroppedBefore(lo));
  for (std::int64_t i = hi - 1; i >= lo; --i) {
    unsigned char* to = chunk + (i - lo) * length;
    if (d > 0 && log.dropped_at[static_cast<std::size_t>(d - 1)] == i) {
      --d;
      std::memcpy(to, log.dropped.data() + d * length, static_cast<std::size_t>(length));
    } else {
      --survivors;  // never past `to`: the survivors only ever moved towards the front
      std::memmove(to, chunk + survivors * length, static_cast<std::size_t>(length));
    }
  }
}

// Puts back what a failed purge moved. Records [0, done) were read and their survivors written
// packed; the survivors of [done, read) are packed at the front of chunk (their write failed).
// The count goes back to `count` when the purge had written it. Working from the back, each
// survivor is read before anything is written over its packed place. Returns 0 or a last-error
// code.
int RestorePurged(OpenDb& db, const PurgeLog& log, std::int64_t done, std::int64_t read,
                  std::vector<unsigned char>& chunk, std::int32_t count, bool count_written) {
  const std::int64_t length = db.record_length;
  if (read > done) {
    Unpack(db, log, done, read, chunk.data());
    FileError error = db.data.Write(db.data_start + done * length, chunk.data(),
                                    static_cast<std::size_t>((read - done) * length));
    if (error != FileError::kNone) return edb::FileErrorCode(error);
  }
  const std::int64_t per_chunk = static_cast<std::int64_t>(chunk.size()) / length;
  const std::int64_t first = log.dropped_at.empty() ? done : log.dropped_at.front();
  for (std::int64_t hi = done; hi > first;) {
    std::int64_t lo = std::max(first, hi - per_chunk);
    std::int64_t from = lo - log.DroppedBefore(lo);
    std::int64_t to = hi - log.DroppedBefore(hi);
    FileError error = db.data.ReadExact(db.data_start + from * length, chunk.data(),
                                        static_cast<std::size_t>((to - from) * length));
    if (error != FileError::kNone) return edb::FileErrorCode(error);
    Unpack(db, log, lo, hi, chunk.data());
    error = db.data.Write(db.data_start + lo * length, chunk.data(),
                          static_cast<std::size_t>((hi - lo) * length));
    if (error != FileError::kNone) return edb::FileErrorCode(error);
    hi = lo;
  }
  int rc = Barrier(db.data);
  if (rc != dberr::kOk || !count_written) return rc;
  unsigned char raw[4];
  PutI32(raw, count);
  FileError error = db.data.Write(edb::kCountersOffset, raw, sizeof raw);
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  return Barrier(db.data);
}

}  // namespace
}  // namespace mv::edb

namespace mv {

using namespace edb;

bool DbDelete() {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  std::int64_t at = RecordOffset(*db, db->current);
  ScopedLock lock(db->data_locks, at, 1);
  if (lock.error() != FileError::kNone) return Fail(edb::LockErrorCode(lock.error()));
  unsigned char raw[4];
  FileError error = db->data.ReadExact(at, raw, sizeof raw);
  if (error == FileError::kEndOfFile) return Fail(dberr::kNoCurrentRecord);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  std::int32_t serial = GetI32(raw);
  db->marked_record = 0;
  if (serial > 0) {
    if (db->read_only) return Fail(dberr::kAccessDenied);
    PutI32(raw, -serial);
    error = db->data.Write(at, raw, sizeof raw);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
    db->marked_record = db->current;
    db->marked_serial = serial;
    int rc = Barrier(db->data);
    if (rc != dberr::kOk) return Fail(rc);
  }
  return Succeed();
}

bool DbPurge() {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  db->current = 1;
  ScopedLock whole(db->data_locks, 0, edb::kWholeFile);
  if (whole.error() != FileError::kNone) return Fail(edb::LockErrorCode(whole.error()));
  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(*db, &count, &serial)) return false;
  count = std::max(count, 0);

  const std::int64_t length = db->record_length;
  const std::int64_t per_chunk =
      std::clamp<std::int64_t>(edb::kPurgeChunkBytes / length, 1, std::max<std::int32_t>(count, 1));
  std::vector<unsigned char> chunk(static_cast<std::size_t>(per_chunk * length));
  std::int64_t read_index = 0;
  std::int64_t kept = 0;
  PurgeLog log;
  // A failure once records have moved puts them back; the purge's own error is the one told.
  auto fail = [&](int code, std::int64_t read_end, bool count_written,
                  const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!log.dropped_at.empty()) {
      static_cast<void>(
          RestorePurged(*db, log, read_index, read_end, chunk, count, count_written));
    }
    return Fail(code, file, line);
  };
  while (read_index < count) {
    std::int64_t want = std::min<std::int64_t>(per_chunk, count - read_index);
    std::size_t done = 0;
    FileError error = db->data.Read(db->data_start + read_index * length, chunk.data(),
                                    static_cast<std::size_t>(want * length), &done);
    if (error != FileError::kNone) return fail(edb::FileErrorCode(error), read_index, false);
    std::int64_t got = static_cast<std::int64_t>(done) / length;
    std::int64_t out = 0;
    for (std::int64_t r = 0; r < got; ++r) {
      unsigned char* record = chunk.data() + r * length;
      if (GetI32(record) >= 0) {
        if (out != r)
          std::memmove(chunk.data() + out * length, record, static_cast<std::size_t>(length));
        ++out;
        continue;
      }
      if (db->read_only) return fail(dberr::kAccessDenied, read_index, false);
      log.dropped_at.push_back(read_index + r);
      log.dropped.insert(log.dropped.end(), record, record + length);
    }
    if (!log.dropped_at.empty() && out > 0) {
      error = db->data.Write(db->data_start + kept * length, chunk.data(),
                             static_cast<std::size_t>(out * length));
      if (error != FileError::kNone) {
        return fail(edb::FileErrorCode(error), read_index + got, false);
      }
    }
    kept += out;
    read_index += got;
    if (!log.dropped_at.empty() && out > 0) {
      // The next chunk's write covers records this one moved up: this one lands first.
      int rc = Barrier(db->data);
      if (rc != dberr::kOk) return fail(rc, read_index, false);
    }
    if (got < want) break;
  }
  if (!log.dropped_at.empty()) {
    unsigned char raw[4];
    PutI32(raw, static_cast<std::int32_t>(kept));
    FileError error = db->data.Write(edb::kCountersOffset, raw, sizeof raw);
    if (error != FileError::kNone) return fail(edb::FileErrorCode(error), read_index, true);
    int rc = Barrier(db->data);
    if (rc != dberr::kOk) return fail(rc, read_index, true);
    error = db->data.Resize(db->data_start + kept * length);
    if (error != FileError::kNone) return fail(edb::FileErrorCode(error), read_index, true);
    rc = Barrier(db->data);
    if (rc != dberr::kOk) return fail(rc, read_index, true);
    // Only now: a crash before this point leaves the dropped chains leaked (a leftover the
    // repair reclaims), never a record pointing into freed blocks. The records are purged
    // whatever becomes of this: a block that cannot be freed (another program reading it)
    // stays leaked the same way.
    std::vector<std::int32_t> dropped_firsts;
    for (std::size_t i = 0; i < log.dropped_at.size(); ++i) {
      const unsigned char* record = log.dropped.data() + static_cast<std::int64_t>(i) * length;
      for (const Field& f : db->fields) {
        // Only a memo field is four bytes wide; a narrower one may end the record.
        if (!edb::IsMemoType(f.type)) continue;
        std::int32_t first = GetI32(record + f.offset);
        if (first > 0) dropped_firsts.push_back(first);
      }
    }
    std::vector<unsigned char>().swap(chunk);  // the scans below read through chunks of their own
    PurgeLog().dropped.swap(log.dropped);
    static_cast<void>(FreeDroppedChains(*db, &dropped_firsts));
  }
  db->marked_record = 0;
  return Succeed();
}

bool edb::UndoDelete(bool* mark_gone) {
  if (mark_gone != nullptr) *mark_gone = false;
  OpenDb* db = Current();
  if (db == nullptr) return false;
  if (db->marked_record < 1) return Succeed();
  std::int64_t at = RecordOffset(*db, db->marked_record);
  std::int32_t serial = db->marked_serial;
  db->marked_record = 0;
  // Waited for as counting waits: another program's purge holds the whole file for a moment,
  // and a mark left in place would be purged later although the delete said it failed.
  std::optional<ScopedLock> lock;
  const std::int64_t deadline = MonotonicMs() + kDbLockWaitMs;
  for (;;) {
    lock.emplace(db->data_locks, at, 1);
    if (lock->error() == FileError::kNone) break;
    if (lock->error() != FileError::kLockConflict || MonotonicMs() >= deadline) {
      return Fail(edb::LockErrorCode(lock->error()));
    }
    lock.reset();
    SleepMs(5);
  }
  unsigned char raw[4];
  FileError error = db->data.ReadExact(at, raw, sizeof raw);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  // Only the mark that delete set: a purge that could not put the records back may have left
  // another record in that place.
  if (GetI32(raw) != -serial) {
    if (mark_gone != nullptr) *mark_gone = true;
    return Succeed();
  }
  PutI32(raw, serial);
  error = db->data.Write(at, raw, sizeof raw);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  int rc = Barrier(db->data);
  if (rc != dberr::kOk) return Fail(rc);
  return Succeed();
}

}  // namespace mv
