// The repair of a record database's files, over the record database's own operations.
#include "store/db_repair.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "store/db_internal.h"
#include "store/record_db.h"
#include "store/record_format.h"

namespace mv {
namespace {

constexpr char kAlias[] = "mvrepair";

bool Has(const DbCheckResult& check, DbFaultKind kind) {
  return std::any_of(check.faults.begin(), check.faults.end(),
                     [kind](const DbFault& f) { return f.kind == kind; });
}

// (record, memo field) of every chain the check found at fault, both counted from 1.
std::set<std::pair<std::int64_t, std::int64_t>> DamagedChains(const DbCheckResult& check) {
  std::set<std::pair<std::int64_t, std::int64_t>> out;
  for (const DbFault& f : check.faults) {
    if (f.record > 0 && f.field > 0) out.insert({f.record, f.field});
  }
  return out;
}

// Copies one file through the store's file seam; false when it could not be done whole.
bool CopyFile(const std::string& from, const std::string& to) {
  edb::DbFile in;
  edb::DbFile out;
  if (in.Open(from, FileMode::kRead) != FileError::kNone) return false;
  if (out.Open(to, FileMode::kCreate) != FileError::kNone) return false;
  std::vector<unsigned char> chunk(1 << 20);
  std::int64_t at = 0;
  for (;;) {
    std::size_t done = 0;
    if (in.Read(at, chunk.data(), chunk.size(), &done) != FileError::kNone) return false;
    if (done == 0) break;
    if (out.Write(at, chunk.data(), done) != FileError::kNone) return false;
    at += static_cast<std::int64_t>(done);
  }
  return out.Sync() == FileError::kNone;
}

bool Exists(const std::string& path) {
  edb::DbFile file;
  return file.Open(path, FileMode::kRead) != FileError::kNotFound;
}

// Keeps a copy of both files beside them under a name no file has yet; the copy's data file
// path, or "" when no copy could be made.
std::string KeepCopy(const std::string& path) {
  const std::string data = DataFilePath(path);
  const std::string memo = MemoFilePath(data);
  std::size_t dot = data.rfind('.');
  const std::string stem = data.substr(0, dot);
  const std::string ext = data.substr(dot);
  for (int n = 1; n < 1000; ++n) {
    std::string name = stem + "-before-repair" + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
    std::string name_memo = MemoFilePath(name);
    if (Exists(name) || Exists(name_memo)) continue;
    if (!CopyFile(data, name)) return {};
    if (Exists(memo) && !CopyFile(memo, name_memo)) return {};
    return name;
  }
  return {};
}

// The field numbers (from 1) of the memo fields, in field order.
std::vector<int> MemoFields(const std::string& path) {
  std::vector<int> out;
  edb::DbFile data;
  if (data.Open(DataFilePath(path), FileMode::kRead) != FileError::kNone) return out;
  unsigned char raw[4];
  if (data.ReadExact(edb::kFieldCountOffset, raw, 4) != FileError::kNone) return out;
  std::int32_t n = edb::GetI32(raw);
  for (std::int32_t i = 0; i < n && i < 4096; ++i) {
    std::int64_t at = edb::kDescriptorsOffset +
                      static_cast<std::int64_t>(i) * edb::kDescriptorSize + edb::kDescTypeOffset;
    if (data.ReadExact(at, raw, 4) != FileError::kNone) break;
    if (edb::IsMemoType(edb::GetI32(raw))) out.push_back(i + 1);
  }
  return out;
}

// Records (numbered from 1) that repeat an earlier record byte for byte, serial included.
// Serials are unique, so such a record is a copy that a purge cut short left behind (the
// records were moved up, the new count not yet written); it shares the original's chains.
std::vector<int> CopiedRecords(const std::string& path) {
  std::vector<int> out;
  edb::DbFile data;
  if (data.Open(DataFilePath(path), FileMode::kRead) != FileError::kNone) return out;
  unsigned char header[edb::kHeaderSize + 4];
  std::int64_t size = 0;
  if (data.ReadExact(0, header, sizeof header) != FileError::kNone ||
      data.Size(&size) != FileError::kNone) {
    return out;
  }
  std::int32_t count = edb::GetI32(header + edb::kCountersOffset);
  std::int32_t length = edb::GetI32(header + edb::kRecordLengthOffset);
  std::int32_t fields = edb::GetI32(header + edb::kFieldCountOffset);
  std::int64_t start =
      edb::kDescriptorsOffset + static_cast<std::int64_t>(fields) * edb::kDescriptorSize;
  if (count <= 0 || length <= 0 || fields <= 0 || size < start) return out;
  std::int64_t present = std::min<std::int64_t>(count, (size - start) / length);
  if (present * length > 64 * 1024 * 1024) return out;
  std::string records(static_cast<std::size_t>(present * length), '\0');
  if (data.ReadExact(start, records.data(), records.size()) != FileError::kNone) return out;
  std::set<std::string> seen;
  for (std::int64_t k = 0; k < present; ++k) {
    std::string record =
        records.substr(static_cast<std::size_t>(k * length), static_cast<std::size_t>(length));
    bool live = edb::GetI32(reinterpret_cast<const unsigned char*>(record.data())) > 0;
    if (!seen.insert(record).second && live) out.push_back(static_cast<int>(k + 1));
  }
  return out;
}

// Gives every record with serial 0 a serial of its own and raises the next serial above every
// serial in use, so that serials are unique again; the values are not touched. Returns the
// number of records changed, or -1 when the file could not be read or written whole.
int RenumberSerials(const std::string& path) {
  edb::DbFile data;
  if (data.Open(DataFilePath(path), FileMode::kReadWrite) != FileError::kNone) return -1;
  edb::LockTable locks(data);
  if (locks.Acquire(0, edb::kWholeFile) != FileError::kNone) return -1;
  unsigned char header[edb::kHeaderSize + 4];
  std::int64_t size = 0;
  if (data.ReadExact(0, header, sizeof header) != FileError::kNone ||
      data.Size(&size) != FileError::kNone) {
    return -1;
  }
  const std::int32_t count = edb::GetI32(header + edb::kCountersOffset);
  const std::int32_t length = edb::GetI32(header + edb::kRecordLengthOffset);
  const std::int32_t fields = edb::GetI32(header + edb::kFieldCountOffset);
  const std::int64_t start =
      edb::kDescriptorsOffset + static_cast<std::int64_t>(fields) * edb::kDescriptorSize;
  if (count <= 0 || length < 4 || fields <= 0 || size < start) return 0;
  const std::int64_t present = std::min<std::int64_t>(count, (size - start) / length);
  std::int64_t next = std::max(edb::GetI32(header + edb::kCountersOffset + 4), 1);
  // Two passes in chunks: the highest serial first, then the zeros.
  const std::int64_t per_chunk = std::max<std::int64_t>(1, edb::kPurgeChunkBytes / length);
  std::vector<unsigned char> chunk(static_cast<std::size_t>(per_chunk * length));
  int changed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t k = 0; k < present; k += per_chunk) {
      const std::int64_t want = std::min<std::int64_t>(per_chunk, present - k);
      const std::int64_t at = start + k * length;
      const auto bytes = static_cast<std::size_t>(want * length);
      if (data.ReadExact(at, chunk.data(), bytes) != FileError::kNone) return -1;
      bool dirty = false;
      for (std::int64_t r = 0; r < want; ++r) {
        unsigned char* record = chunk.data() + r * length;
        const std::int64_t s = edb::GetI32(record);
        if (pass == 0) {
          next = std::max(next, (s < 0 ? -s : s) + 1);
        } else if (s == 0 && next < INT32_MAX) {
          edb::PutI32(record, static_cast<std::int32_t>(next++));
          dirty = true;
          ++changed;
        }
      }
      if (dirty && data.Write(at, chunk.data(), bytes) != FileError::kNone) return -1;
    }
  }
  if (next > INT32_MAX) next = INT32_MAX;
  unsigned char raw[4];
  edb::PutI32(raw, static_cast<std::int32_t>(next));
  if (next != edb::GetI32(header + edb::kCountersOffset + 4) &&
      data.Write(edb::kCountersOffset + 4, raw, sizeof raw) != FileError::kNone) {
    return -1;
  }
  return changed;
}

}  // namespace

DbRepairResult RepairRecordDb(const std::string& path) {
  DbRepairResult result;
  const DbCheckResult check = CheckRecordDb(path);
  result.after = check;
  if (check.clean()) {
    result.opened = true;
    return result;
  }
  if (!check.sound()) {
    result.kept_copy = KeepCopy(path);
    if (result.kept_copy.empty()) {
      result.actions.push_back("no copy of the files could be kept beside them; nothing changed");
      return result;
    }
    result.actions.push_back("kept a copy of both files as " + result.kept_copy);
  }
  if (!DbOpen(path, kAlias, false)) {
    result.actions.push_back("cannot be opened read-write (error " + std::to_string(DbLastError()) +
                             "); nothing changed");
    return result;
  }
  result.opened = true;
  if (Has(check, DbFaultKind::kTailBytes) || Has(check, DbFaultKind::kDataShort) ||
      Has(check, DbFaultKind::kMemoShort)) {
    result.actions.push_back("cut the data file to its records and the memo file to its blocks");
  }
  if (Has(check, DbFaultKind::kSerialZero) || Has(check, DbFaultKind::kSerialTooHigh)) {
    DbClose(kAlias);
    int renumbered = RenumberSerials(path);
    if (renumbered >= 0) {
      result.actions.push_back("gave " + std::to_string(renumbered) +
                               " record(s) with serial 0 serials of their own and raised the next "
                               "serial above every serial in use");
    }
    if (!DbOpen(path, kAlias, false)) return result;
  }
  if (Has(check, DbFaultKind::kMarkedDeleted)) {
    if (DbPurge()) {
      result.actions.push_back(
          "finished the purge of the records marked deleted (their phrases are in the copy)");
    }
  }
  DbClose(kAlias);

  std::vector<int> copies = CopiedRecords(path);
  if (!copies.empty() && DbOpen(path, kAlias, false)) {
    for (int k : copies) {
      DbGoTo(k);
      DbDelete();
      result.actions.push_back("removed record " + std::to_string(k) +
                               ", a copy of an earlier one left by an interrupted purge");
    }
    DbPurge();  // the copies' chains stay with the originals
    DbClose(kAlias);
  }

  // Records moved up by the purge above: the chains are found again.
  const bool moved = Has(check, DbFaultKind::kMarkedDeleted) || !copies.empty();
  std::set<std::pair<std::int64_t, std::int64_t>> damaged =
      DamagedChains(moved ? CheckRecordDb(path) : check);
  std::vector<int> memo_fields = MemoFields(path);
  if (DbOpen(path, kAlias, false)) {
    for (const auto& [record, field] : damaged) {
      if (field < 1 || field > static_cast<std::int64_t>(memo_fields.size())) continue;
      int number = memo_fields[static_cast<std::size_t>(field - 1)];
      if (!DbGoTo(static_cast<int>(record))) continue;
      std::vector<DbValue> values(static_cast<std::size_t>(number));
      values.back() = DbRead(number);
      if (DbModify(values)) {
        result.actions.push_back("wrote the value of record " + std::to_string(record) +
                                 " memo field " + std::to_string(field) + " anew, as it reads");
      }
    }
    if (DbRebuildFreeList()) {
      result.actions.push_back("rebuilt the free list from the chains in use");
    }
    DbClose(kAlias);
  }
  result.after = CheckRecordDb(path);
  return result;
}

}  // namespace mv
