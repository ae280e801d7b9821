// The repair of a record database's files, over the record database's own operations.
#include "store/db_repair.h"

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
