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

bool HasFault(const DbCheckResult& check, const char* text) {
  for (const std::string& f : check.faults) {
    if (f.find(text) != std::string::npos) return true;
  }
  return false;
}

// (record, memo field) of every chain the check found at fault, both counted from 1.
std::set<std::pair<int, int>> DamagedChains(const DbCheckResult& check) {
  std::set<std::pair<int, int>> out;
  for (const std::string& f : check.faults) {
    int record = 0;
    int field = 0;
    if (std::sscanf(f.c_str(), "record %d memo field %d:", &record, &field) == 2) {
      out.insert({record, field});
    }
  }
  return out;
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

}  // namespace

DbRepairResult RepairRecordDb(const std::string& path) {
  DbRepairResult result;
  result.after = CheckRecordDb(path);
  if (result.after.sound()) {
    result.opened = true;
    return result;
  }
  if (!DbOpen(path, kAlias, false)) {
    result.actions.push_back("cannot be opened read-write (error " + std::to_string(DbLastError()) +
                             "); nothing changed");
    return result;
  }
  result.opened = true;
  if (HasFault(result.after, "marked deleted")) {
    DbPurge();
    result.actions.push_back("finished the purge of the records marked deleted");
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

  std::set<std::pair<int, int>> damaged = DamagedChains(CheckRecordDb(path));
  std::vector<int> memo_fields = MemoFields(path);
  if (DbOpen(path, kAlias, false)) {
    for (const auto& [record, field] : damaged) {
      if (field < 1 || field > static_cast<int>(memo_fields.size())) continue;
      int number = memo_fields[static_cast<std::size_t>(field - 1)];
      DbGoTo(record);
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
