// A full check of a record database's two files, for mvtool and the repair: every invariant
// of the layout (store/record_format.h), every memo chain and the free list. Reads only;
// takes the whole-file locks while it reads so it never sees half of a write.
//
// The check returns its findings as data; DbFaultText renders one as a line of text, and the
// repair works from the data alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

enum class DbFaultKind {
  // The files as a whole.
  kDataUnopened,  // the data file cannot be opened (value: the last-error code)
  kDataLocked,    // another program holds a lock on the data file
  kMemoUnopened,  // the memo file cannot be opened
  kMemoLocked,    // another program holds a lock on the memo file
  kHeader,        // a header or field descriptor fails its checks (detail says which)
  kDataShort,     // the data file holds `value` of its `expected` records
  kTailBytes,     // `value` bytes after the last record: an interrupted append's slot
  kMemoShort,     // the memo file holds `value` bytes, less than its `expected` blocks
  // One record (record) and, for a chain, one memo field (field, counted among the memo
  // fields from 1) at one block (block).
  kRecordUnreadable,
  kSerialZero,
  kMarkedDeleted,   // marked deleted but not purged: a purge was cut short
  kSerialTooHigh,   // serial `value` not below the next serial `expected`
  kLinkOutOfRange,  // a link to block `block` outside 1..`expected`
  kChainLoop,       // the chain comes back to block `block`
  kBlockShared,     // block `block` is already in the chain of other_record / other_field
                    // (other_record 0: the free list)
  kBlockUnreadable,
  kBackLink,          // block `block` points back to `value`, not `expected`
  kBlockLength,       // block `block` holds `value` bytes (not 1..500; 0 in the free list)
  kShortBlockInside,  // block `block` holds `value` bytes but is not the last of its chain
  // The free list (record and field 0).
  kFreeCount,  // the header says `value` free blocks, the list holds `expected`
  // Blocks `block`..`last_block` are neither in a chain nor free: leaked by a write that was
  // cut short, reclaimed by the repair.
  kLeakedBlocks,
};

struct DbFault {
  DbFaultKind kind = DbFaultKind::kHeader;
  std::int64_t record = 0;  // from 1; 0: not a record's
  std::int64_t field = 0;   // memo field from 1; 0: not a chain's
  std::int64_t block = 0;
  std::int64_t last_block = 0;
  std::int64_t value = 0;
  std::int64_t expected = 0;
  std::int64_t other_record = 0;
  std::int64_t other_field = 0;
  std::string detail;  // kHeader: what fails, plain ASCII
};

// Leftovers of a write that was cut short which lose nothing and are reclaimed (the tail
// bytes by the next read-write open, leaked blocks by the repair); every other kind is damage.
bool IsReclaimable(DbFaultKind kind);
// One line of plain ASCII text.
std::string DbFaultText(const DbFault& fault);

struct DbCheckResult {
  std::vector<DbFault> faults;  // every one found, in file order
  int records = 0;              // N
  int blocks = 0;               // B, 0 without a memo file
  int free_blocks = 0;          // F
  // No damage (leftovers to reclaim may remain).
  bool sound() const;
  // Neither damage nor leftovers.
  bool clean() const { return faults.empty(); }
};

// path as for DbOpen (GBK, "EDB" appended when it has no extension).
DbCheckResult CheckRecordDb(const std::string& path);

}  // namespace mv
