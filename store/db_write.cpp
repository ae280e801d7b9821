// The record database's writes: create, modify, append (one record or many), free list rebuild.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/diag_log.h"
#include "store/open_db.h"
#include "store/record_format.h"

namespace mv::edb {

int VisitChainFirsts(OpenDb& db, bool live_only, const std::function<bool(std::int32_t)>& visit) {
  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(db, &count, &serial)) return dberr::kCountFailed;
  const std::int64_t length = db.record_length;
  const std::int64_t per_chunk =
      std::clamp<std::int64_t>(edb::kPurgeChunkBytes / length, 1, std::max<std::int32_t>(count, 1));
  std::vector<unsigned char> chunk(static_cast<std::size_t>(per_chunk * length));
  for (std::int64_t k = 0; k < count; k += per_chunk) {
    std::int64_t want = std::min<std::int64_t>(per_chunk, count - k);
    std::size_t done = 0;
    FileError error = db.data.Read(db.data_start + k * length, chunk.data(),
                                   static_cast<std::size_t>(want * length), &done);
    if (error != FileError::kNone) return edb::FileErrorCode(error);
    std::int64_t got = static_cast<std::int64_t>(done) / length;
    for (std::int64_t r = 0; r < got; ++r) {
      const unsigned char* record = chunk.data() + r * length;
      if (live_only && GetI32(record) < 0) continue;
      for (const Field& f : db.fields) {
        if (edb::IsMemoType(f.type) && !visit(GetI32(record + f.offset))) return dberr::kOk;
      }
    }
    if (got < want) break;
  }
  return dberr::kOk;
}

int ReadChainFirsts(OpenDb& db, bool live_only, std::vector<std::int32_t>* firsts) {
  firsts->clear();
  return VisitChainFirsts(db, live_only, [firsts](std::int32_t first) {
    firsts->push_back(first);
    return true;
  });
}

// Whether another record's field starts its chain at block first too (a purge cut short by a
// crash leaves such copies): such a chain is not the record's own to reuse or free. The scan
// stops at the second holder; it reads the data file only (8 bytes a phrase, 0.8 MB at
// 100,000 phrases) through one chunk.
bool SharedChain(OpenDb& db, std::int32_t first) {
  int holders = 0;
  if (VisitChainFirsts(db, false, [first, &holders](std::int32_t f) {
        if (f == first) ++holders;
        return holders < 2;
      }) != dberr::kOk) {
    return false;
  }
  return holders > 1;
}

// The chains written for records not on the disk yet (MemoFile::held_firsts), forgotten when
// the write that made them ends.
struct HeldChains {
  edb::MemoFile& memo;
  ~HeldChains() { memo.held_firsts.clear(); }
};

// Writes the values into a record image, the memo values through the memo file; the chains
// written are held (HeldChains) until the record is on the disk.
int PutValues(OpenDb& db, const std::vector<DbValue>& values, unsigned char* image) {
  std::size_t count = std::min(values.size(), db.fields.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Field& field = db.fields[i];
    const DbValue& value = values[i];
    if (value.kind == DbValue::Kind::kNone) continue;
    unsigned char* place = image + field.offset;
    if (edb::IsMemoType(field.type)) {
      std::int32_t first = 0;
      std::int32_t old_first = GetI32(place);
      if (old_first > 0 && SharedChain(db, old_first)) old_first = 0;
      int rc = edb::WriteMemoChain(db.memo, value.bytes, old_first, &first);
      if (rc != dberr::kOk) return rc;
      db.memo.held_firsts.push_back(first);
      PutI32(place, first);
    } else {
      EncodeFixed(field, value, place);
    }
  }
  return dberr::kOk;
}

// A value rewritten in its own blocks changes neither a count nor a block link, so nothing in
// the headers or the records would tell a reader that compares them alone (the team library's
// change check) that it changed: the next serial goes up by one after each modify. Serials only
// need to grow, so one skipped is harmless. Comes after the value is written, so that whoever
// sees the new serial reads the new value. The value is written whatever happens here: a
// serial that cannot be advanced (the counters held past counting's wait) is logged, not
// reported as a failed modify.
void AdvanceNextSerial(OpenDb& db) {
  if (LockCounters(db, true) != FileError::kNone) return;  // logged by the wait
  struct Unlock {
    OpenDb& db;
    ~Unlock() { db.data_locks.Release(edb::kCountersOffset, 1); }
  } unlock{db};
  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(db, &count, &serial) || serial >= std::numeric_limits<std::int32_t>::max()) {
    return;
  }
  unsigned char raw[4];
  PutI32(raw, std::max(serial, 0) + 1);
  if (db.data.Write(edb::kCountersOffset + 4, raw, sizeof raw) != FileError::kNone) {
    DiagLog("phrase database: a changed phrase's serial could not be advanced");
  }
}

bool ValuesFit(const OpenDb& db, const std::vector<DbValue>& values) {
  std::size_t count = std::min(values.size(), db.fields.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!KindFits(db.fields[i], values[i].kind)) return false;
  }
  return true;
}

}  // namespace mv::edb

namespace mv {

using namespace edb;

bool DbCreate(const std::string& path, const std::vector<DbField>& fields) {
  if (path.empty()) return Fail(dberr::kBadPath);
  std::vector<DbField> list;
  for (const DbField& f : fields) {
    if (f.name.empty()) break;
    list.push_back(f);
  }
  int rc = CheckFieldList(list);
  if (rc != dberr::kOk) return Fail(rc);
  std::string data_path = DataFilePath(path);
  // Emptying a file that this process has open would pull it from under that database.
  if (FindOpen(FullPath(data_path)) != nullptr) return Fail(dberr::kSharing);

  double created = edb::NowAsDays();
  bool memo = std::any_of(list.begin(), list.end(),
                          [](const DbField& f) { return edb::IsMemoType(f.type); });
  {
    DbFile data;
    FileError error = data.Open(data_path, FileMode::kCreate);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
    std::vector<unsigned char> image = NewDataHeader(list, created);
    if (data.Write(0, image.data(), image.size()) != FileError::kNone) {
      return Fail(dberr::kCreateFailed);
    }
  }
  if (memo) {
    DbFile memo_file;
    if (memo_file.Open(MemoFilePath(data_path), FileMode::kCreate) != FileError::kNone) {
      return Fail(dberr::kMemoCreateFailed);
    }
    std::vector<unsigned char> image = NewMemoHeader(created);
    if (memo_file.Write(0, image.data(), image.size()) != FileError::kNone) {
      return Fail(dberr::kMemoCreateFailed);
    }
  }
  return Succeed();
}

bool DbModify(const std::vector<DbValue>& values) {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  if (!ValuesFit(*db, values)) return Fail(dberr::kBadFieldType);
  std::int64_t at = RecordOffset(*db, db->current);
  ScopedLock lock(db->data_locks, at, 1);
  if (lock.error() != FileError::kNone) return Fail(edb::LockErrorCode(lock.error()));
  std::vector<unsigned char> image(static_cast<std::size_t>(db->record_length));
  std::size_t done = 0;
  FileError error = db->data.Read(at, image.data(), image.size(), &done);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  if (done < image.size()) return Fail(dberr::kNoCurrentRecord);
  if (db->read_only) return Fail(dberr::kAccessDenied);
  HeldChains held{db->memo};
  int rc = PutValues(*db, values, image.data());
  if (rc != dberr::kOk) return Fail(rc);
  // The serial is never rewritten: another open may have marked the record meanwhile.
  error = db->data.Write(at + 4, image.data() + 4, image.size() - 4);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  AdvanceNextSerial(*db);
  rc = Barrier(db->data);
  if (rc != dberr::kOk) return Fail(rc);
  return Succeed();
}

bool DbAppend(const std::vector<DbValue>& values) { return DbAppendMany({values}); }

bool DbAppendMany(const std::vector<std::vector<DbValue>>& records) {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  for (const std::vector<DbValue>& values : records) {
    if (!ValuesFit(*db, values)) return Fail(dberr::kBadFieldType);
  }
  if (db->read_only) return Fail(dberr::kAccessDenied);
  if (records.empty()) return Succeed();
  FileError lock = LockCounters(*db, false);
  if (lock != FileError::kNone) return Fail(edb::LockErrorCode(lock));
  struct Unlock {
    OpenDb& db;
    ~Unlock() { db.data_locks.Release(edb::kCountersOffset, 1); }
  } unlock{*db};

  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(*db, &count, &serial)) return false;
  count = std::max(count, 0);
  serial = std::max(serial, 1);
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const auto n = static_cast<std::int64_t>(records.size());
  if (n > kMax - count || n > kMax - serial) return Fail(dberr::kDiskFull);
  const std::int64_t length = db->record_length;
  std::vector<unsigned char> images(static_cast<std::size_t>(n * length), 0);
  HeldChains held{db->memo};
  // One barrier after all the chains instead of one after each.
  struct SyncAtEnd {
    edb::MemoFile& memo;
    ~SyncAtEnd() { memo.sync_each_value = true; }
  } sync_at_end{db->memo};
  db->memo.sync_each_value = false;
  // All or none: what a failure leaves written goes again, records past the count and the
  // chains made for them. (A crash leaves them as leftovers the same way.)
  auto fail = [&](int code, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    Fail(code, file, line);
    edb::KeepLastError failure;
    db->memo.sync_each_value = true;
    for (std::int32_t first : db->memo.held_firsts) {
      std::int32_t none = 0;
      if (first > 0) static_cast<void>(edb::WriteMemoChain(db->memo, {}, first, &none));
    }
    static_cast<void>(db->data.Resize(db->data_start + count * length));
    return false;
  };
  for (std::int64_t i = 0; i < n; ++i) {
    unsigned char* image = images.data() + i * length;
    PutI32(image, serial + static_cast<std::int32_t>(i));
    int rc = PutValues(*db, records[static_cast<std::size_t>(i)], image);
    if (rc != dberr::kOk) return fail(rc);
  }
  // The chains are on the disk before any record that points to them.
  const std::vector<std::int32_t>& chains = db->memo.held_firsts;
  if (std::any_of(chains.begin(), chains.end(), [](std::int32_t f) { return f > 0; }) &&
      db->memo.file.Sync() != FileError::kNone) {
    return fail(dberr::kMemoAccess);
  }
  std::int64_t at = RecordOffset(*db, static_cast<std::int64_t>(count) + 1);
  {
    // One range over the first byte of every new slot (just that byte for one record).
    ScopedLock slots(db->data_locks, at, (n - 1) * length + 1);
    if (slots.error() != FileError::kNone) return fail(edb::LockErrorCode(slots.error()));
    FileError error = db->data.Write(at, images.data(), images.size());
    if (error != FileError::kNone) return fail(edb::FileErrorCode(error));
  }
  // The records are on the disk before the count that makes them part of the file.
  int rc = Barrier(db->data);
  if (rc != dberr::kOk) return fail(rc);
  unsigned char counters[8];
  PutI32(counters, count + static_cast<std::int32_t>(n));
  PutI32(counters + 4, serial + static_cast<std::int32_t>(n));
  FileError error = db->data.Write(edb::kCountersOffset, counters, sizeof counters);
  if (error != FileError::kNone) return fail(edb::FileErrorCode(error));
  rc = Barrier(db->data);
  if (rc != dberr::kOk) {
    // The count may not last: taken back, so that no record stays that the caller was told of
    // as not appended.
    PutI32(counters, count);
    PutI32(counters + 4, serial);
    if (db->data.Write(edb::kCountersOffset, counters, sizeof counters) != FileError::kNone) {
      return Fail(rc);
    }
    return fail(rc);
  }
  db->current = static_cast<std::int64_t>(count) + n;
  return Succeed();
}

bool DbRebuildFreeList() {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  if (db->read_only) return Fail(dberr::kAccessDenied);
  if (!db->has_memo) return Succeed();
  ScopedLock whole(db->data_locks, 0, edb::kWholeFile);
  if (whole.error() != FileError::kNone) return Fail(edb::LockErrorCode(whole.error()));
  ScopedLock header_lock(db->memo.locks, 0, 1);
  if (header_lock.error() != FileError::kNone) {
    return Fail(edb::LockErrorCode(header_lock.error()));
  }
  unsigned char header[edb::kMemoHeaderSize];
  if (db->memo.file.ReadExact(0, header, sizeof header) != FileError::kNone) {
    return Fail(dberr::kMemoAccess);
  }
  std::vector<std::int32_t> firsts;
  int rc = ReadChainFirsts(*db, false, &firsts);
  if (rc != dberr::kOk) return Fail(rc);
  std::int32_t head = 0;
  std::int32_t count = 0;
  rc = edb::RebuildFreeList(db->memo, GetI32(header + edb::kMemoBlockCountOffset), firsts, {},
                            &head, &count);
  if (rc != dberr::kOk) return Fail(rc);
  if (GetI32(header + edb::kMemoFreeHeadOffset) == head &&
      GetI32(header + edb::kMemoFreeCountOffset) == count) {
    return Succeed();
  }
  PutI32(header + edb::kMemoFreeHeadOffset, head);
  PutI32(header + edb::kMemoFreeCountOffset, count);
  if (db->memo.file.Write(0, header, sizeof header) != FileError::kNone ||
      db->memo.file.Sync() != FileError::kNone) {
    return Fail(dberr::kMemoAccess);
  }
  return Succeed();
}

}  // namespace mv
