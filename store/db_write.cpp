// The record database's writes: create, modify, append, delete, purge, free list rebuild.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "store/open_db.h"
#include "store/record_format.h"

namespace mv::edb {

// Hands visit(first block) the first memo block of each memo field of records 1..N (of live
// records only, or of all), read in chunks as the purge reads them, until visit returns false.
// Memory stays at one chunk whatever N is. Returns 0 or a last-error code.
template <typename Visit>
int VisitChainFirsts(OpenDb& db, bool live_only, Visit visit) {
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

// Writes the values into a record image, the memo values through the memo file.
int PutValues(OpenDb& db, const std::vector<DbValue>& values, unsigned char* image) {
  std::size_t count = std::min(values.size(), db.fields.size());
  struct Held {
    edb::MemoFile& memo;
    ~Held() { memo.held_firsts.clear(); }
  } held{db.memo};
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
  int rc = PutValues(*db, values, image.data());
  if (rc != dberr::kOk) return Fail(rc);
  // The serial is never rewritten: another open may have marked the record meanwhile.
  error = db->data.Write(at + 4, image.data() + 4, image.size() - 4);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  rc = Barrier(db->data);
  if (rc != dberr::kOk) return Fail(rc);
  return Succeed();
}

bool DbAppend(const std::vector<DbValue>& values) {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  if (!ValuesFit(*db, values)) return Fail(dberr::kBadFieldType);
  if (db->read_only) return Fail(dberr::kAccessDenied);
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
  if (count == std::numeric_limits<std::int32_t>::max() ||
      serial == std::numeric_limits<std::int32_t>::max()) {
    return Fail(dberr::kDiskFull);
  }
  std::vector<unsigned char> image(static_cast<std::size_t>(db->record_length), 0);
  PutI32(image.data(), serial);
  int rc = PutValues(*db, values, image.data());
  if (rc != dberr::kOk) return Fail(rc);

  std::int64_t at = RecordOffset(*db, static_cast<std::int64_t>(count) + 1);
  {
    ScopedLock slot(db->data_locks, at, 1);
    if (slot.error() != FileError::kNone) return Fail(edb::LockErrorCode(slot.error()));
    FileError error = db->data.Write(at, image.data(), image.size());
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  }
  // The record is on the disk before the count that makes it part of the file.
  rc = Barrier(db->data);
  if (rc != dberr::kOk) return Fail(rc);
  unsigned char counters[8];
  PutI32(counters, count + 1);
  PutI32(counters + 4, serial + 1);
  FileError error = db->data.Write(edb::kCountersOffset, counters, sizeof counters);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  rc = Barrier(db->data);
  if (rc != dberr::kOk) return Fail(rc);
  db->current = static_cast<std::int64_t>(count) + 1;
  return Succeed();
}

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
  if (serial > 0) {
    if (db->read_only) return Fail(dberr::kAccessDenied);
    PutI32(raw, -serial);
    error = db->data.Write(at, raw, sizeof raw);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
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
  std::int64_t dropped = 0;
  // The chains of the dropped records, freed once the records are gone.
  std::vector<std::int32_t> dropped_firsts;
  while (read_index < count) {
    std::int64_t want = std::min<std::int64_t>(per_chunk, count - read_index);
    std::size_t done = 0;
    FileError error = db->data.Read(db->data_start + read_index * length, chunk.data(),
                                    static_cast<std::size_t>(want * length), &done);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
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
      if (db->read_only) return Fail(dberr::kAccessDenied);
      for (const Field& f : db->fields) {
        // Only a memo field is four bytes wide; a narrower one may end the record.
        if (!edb::IsMemoType(f.type)) continue;
        std::int32_t first = GetI32(record + f.offset);
        if (first > 0) dropped_firsts.push_back(first);
      }
      ++dropped;
    }
    if (dropped > 0 && out > 0) {
      error = db->data.Write(db->data_start + kept * length, chunk.data(),
                             static_cast<std::size_t>(out * length));
      if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
      // The next chunk's write covers records this one moved up: this one lands first.
      int rc = Barrier(db->data);
      if (rc != dberr::kOk) return Fail(rc);
    }
    kept += out;
    read_index += got;
    if (got < want) break;
  }
  if (dropped > 0) {
    unsigned char raw[4];
    PutI32(raw, static_cast<std::int32_t>(kept));
    FileError error = db->data.Write(edb::kCountersOffset, raw, sizeof raw);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
    int rc = Barrier(db->data);
    if (rc != dberr::kOk) return Fail(rc);
    error = db->data.Resize(db->data_start + kept * length);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
    rc = Barrier(db->data);
    if (rc != dberr::kOk) return Fail(rc);
    // Only now: a crash before this point leaves the dropped chains leaked (a leftover the
    // repair reclaims), never a record pointing into freed blocks. The records are purged
    // whatever becomes of this: a block that cannot be freed (another program reading it)
    // stays leaked the same way.
    std::vector<unsigned char>().swap(chunk);  // the scan below reads through a chunk of its own
    static_cast<void>(FreeDroppedChains(*db, &dropped_firsts));
  }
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
