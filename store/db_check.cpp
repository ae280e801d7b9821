// The full check of a record database's files.
#include "store/db_check.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "store/db_internal.h"
#include "store/record_db.h"
#include "store/record_format.h"

namespace mv {
namespace {

using edb::DbFile;
using edb::GetI32;

// Every check below appends its faults to result in the order it finds them.
struct Checker {
  DbCheckResult result;

  void Add(DbFault fault) { result.faults.push_back(std::move(fault)); }
  // A header fault carries only its text, which DbFaultText returns unchanged.
  void Header(std::string detail) {
    DbFault f;
    f.kind = DbFaultKind::kHeader;
    f.detail = std::move(detail);
    Add(std::move(f));
  }
};

std::string Num(long long v) { return std::to_string(v); }

// Describes a record field as its descriptor gives it: the type code, the byte offset inside the
// record, and the width in bytes.
struct Field {
  int type = 0;
  int offset = 0;
  int width = 0;
};

// Holds the first three 32-bit values of a memo block: the links to the previous and next blocks
// of its list, and the count of data bytes the block holds.
struct BlockHead {
  std::int32_t prev = 0;
  std::int32_t next = 0;
  std::int32_t length = 0;
};

// Who holds each memo block: 0 nobody yet, -1 the free list, else 1 + the chain's index.
using Owners = std::vector<std::int64_t>;
constexpr std::int64_t kFree = -1;

// Block b starts at b * kBlockSize. Any read error, including a short read, makes this return
// false.
bool ReadHead(DbFile& memo, std::int32_t b, BlockHead* head) {
  unsigned char raw[edb::kBlockHeaderSize];
  if (memo.ReadExact(static_cast<std::int64_t>(b) * edb::kBlockSize, raw, sizeof raw) !=
      FileError::kNone) {
    return false;
  }
  head->prev = GetI32(raw);
  head->next = GetI32(raw + 4);
  head->length = GetI32(raw + 8);
  return true;
}

// A fault of the chain `owner` (as in Owners) at block b.
DbFault At(DbFaultKind kind, std::int64_t owner, std::int64_t fields, std::int64_t b) {
  DbFault f;
  f.kind = kind;
  if (owner != kFree) {
    f.record = (owner - 1) / fields + 1;
    f.field = (owner - 1) % fields + 1;
  }
  f.block = b;
  return f;
}

// value is what the file holds; expected is what the check wanted.
DbFault Between(DbFault f, std::int64_t value, std::int64_t expected) {
  f.value = value;
  f.expected = expected;
  return f;
}

// Follows the chain (owner 1 + its index) or the free list (kFree) from block first, marking
// each block's owner. Returns the number of blocks it holds.
std::int32_t CheckList(Checker& c, DbFile& memo, Owners& owners, std::int64_t owner,
                       std::int64_t fields, std::int32_t first) {
  const bool free_list = owner == kFree;
  // Links are checked against the blocks actually tracked in owners, which may be fewer than the
  // header counts.
  auto blocks = static_cast<std::int32_t>(owners.size());
  std::int32_t b = first;
  std::int32_t prev = 0;
  std::int32_t count = 0;
  // Block 0 ends a list, so a first block of 0 is an empty chain and the count is 0. A link out of
  // range, a loop, a shared block or an unreadable head ends the walk, because the next link can
  // no longer be followed. Back-link and length faults are recorded and the walk goes on.
  while (b != 0) {
    if (b < 1 || b >= blocks) {
      c.Add(Between(At(DbFaultKind::kLinkOutOfRange, owner, fields, b), b, blocks - 1));
      break;
    }
    auto index = static_cast<std::size_t>(b);
    // Meeting a block that this same list already claimed means its links loop back on themselves.
    if (owners[index] == owner) {
      c.Add(At(DbFaultKind::kChainLoop, owner, fields, b));
      break;
    }
    // The block stays with its first owner. The fault names that owner unless it is the free list.
    if (owners[index] != 0) {
      DbFault f = At(DbFaultKind::kBlockShared, owner, fields, b);
      if (owners[index] != kFree) {
        f.other_record = (owners[index] - 1) / fields + 1;
        f.other_field = (owners[index] - 1) % fields + 1;
      }
      c.Add(std::move(f));
      break;
    }
    // A block is counted as soon as it is marked, even if its head then cannot be read.
    owners[index] = owner;
    ++count;
    BlockHead head;
    if (!ReadHead(memo, b, &head)) {
      c.Add(At(DbFaultKind::kBlockUnreadable, owner, fields, b));
      break;
    }
    // The free list head's "previous" is not kept up to date when blocks are taken from it.
    if (head.prev != prev && (!free_list || prev != 0)) {
      c.Add(Between(At(DbFaultKind::kBackLink, owner, fields, b), head.prev, prev));
    }
    // Free-list blocks must hold 0 bytes. A chain block must hold 1 to kBlockData bytes, and every
    // block that has a successor must be full. For a chain of block 3 then block 7 where block 3
    // holds 10 bytes, block 3 gets kShortBlockInside.
    if (free_list ? head.length != 0 : head.length < 1 || head.length > edb::kBlockData) {
      c.Add(Between(At(DbFaultKind::kBlockLength, owner, fields, b), head.length, 0));
    } else if (!free_list && head.next != 0 && head.length != edb::kBlockData) {
      c.Add(Between(At(DbFaultKind::kShortBlockInside, owner, fields, b), head.length, 0));
    }
    prev = b;
    b = head.next;
  }
  return count;
}

// This must run after every chain and the free list have been marked. Each run of unowned blocks,
// skipping block 0, becomes one fault: owners {x, 1, 0, 0, -1, 0} give blocks 2..3 and block 5.
void CheckUnaccounted(Checker& c, const Owners& owners) {
  std::size_t b = 1;
  while (b < owners.size()) {
    if (owners[b] != 0) {
      ++b;
      continue;
    }
    std::size_t end = b;
    while (end + 1 < owners.size() && owners[end + 1] == 0) ++end;
    DbFault f;
    f.kind = DbFaultKind::kLeakedBlocks;
    f.block = static_cast<std::int64_t>(b);
    f.last_block = static_cast<std::int64_t>(end);
    c.Add(std::move(f));
    b = end + 1;
  }
}

// Builds a fault tied to a record number, or to no record when record is 0.
DbFault Fault(DbFaultKind kind, std::int64_t record = 0) {
  DbFault f;
  f.kind = kind;
  f.record = record;
  return f;
}

// The data file: header, descriptors, records. Fills the fields and the memo chains' firsts.
bool CheckData(Checker& c, DbFile& data, std::int32_t* version, std::vector<Field>* fields,
               std::vector<std::int32_t>* firsts) {
  std::int64_t size = 0;
  data.Size(&size);
  unsigned char header[edb::kHeaderSize];
  if (data.ReadExact(0, header, sizeof header) != FileError::kNone) {
    c.Header("data file: shorter than its 112-byte header");
    return false;
  }
  if (std::memcmp(header, edb::kDataMagic, 4) != 0) {
    c.Header("data file: no WEDB magic, not a record database");
    return false;
  }
  *version = GetI32(header + 4);
  std::int32_t count = GetI32(header + edb::kCountersOffset);
  std::int32_t serial = GetI32(header + edb::kCountersOffset + 4);
  std::int32_t length = GetI32(header + edb::kRecordLengthOffset);
  c.result.records = count;
  // Version, count and serial faults are reported and the check goes on. Only a record length that
  // is not above 0 stops it, because later steps divide by that length.
  if (*version > edb::kVersion) c.Header("data file: version " + Num(*version) + " too new");
  if (count < 0) c.Header("data file: record count " + Num(count) + " is negative");
  if (serial < 1) c.Header("data file: next serial " + Num(serial) + " is below 1");
  if (length <= 0) {
    c.Header("data file: record length " + Num(length) + " is not above 0");
    return false;
  }
  unsigned char raw_n[4];
  if (data.ReadExact(edb::kFieldCountOffset, raw_n, 4) != FileError::kNone) {
    c.Header("data file: no field count");
    return false;
  }
  std::int32_t n = GetI32(raw_n);
  std::int64_t desc_bytes = static_cast<std::int64_t>(n) * edb::kDescriptorSize;
  // A field count that is not positive, or a descriptor table that runs past the end of the file,
  // stops the check here.
  if (n <= 0 || size < edb::kDescriptorsOffset + desc_bytes) {
    c.Header("data file: field count " + Num(n) + " without its descriptors");
    return false;
  }
  std::vector<unsigned char> desc(static_cast<std::size_t>(desc_bytes));
  if (data.ReadExact(edb::kDescriptorsOffset, desc.data(), desc.size()) != FileError::kNone) {
    c.Header("data file: descriptors cannot be read");
    return false;
  }
  bool usable = true;
  // Record bytes 0 to 3 hold the serial, so the first field is expected at offset 4 and each later
  // field right after the one before it.
  std::int64_t offset = 4;  // damaged widths can sum past any int
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < n; ++i) {
    const unsigned char* d = desc.data() + static_cast<std::ptrdiff_t>(i) * edb::kDescriptorSize;
    std::string where = "field " + Num(i + 1) + ": ";
    // The name fills its slot up to a zero byte. A slot with no zero byte gives no name, and the
    // records are then not read. Each name is compared to the earlier ones ignoring case.
    const void* zero = std::memchr(d, 0, edb::kNameSlot);
    std::string name;
    if (zero == nullptr) {
      c.Header(where + "name has no ending zero byte");
      usable = false;
    } else {
      name.assign(reinterpret_cast<const char*>(d),
                  static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - d));
      if (!edb::IsValidName(name)) c.Header(where + "invalid name");
      for (const std::string& other : names) {
        if (edb::NamesEqualIgnoringCase(other, name)) c.Header(where + "name used twice");
      }
      names.push_back(name);
    }
    Field f;
    f.type = GetI32(d + edb::kDescTypeOffset);
    f.offset = GetI32(d + edb::kDescFieldOffset);
    std::int32_t setting = GetI32(d + edb::kDescLengthOffset);
    if (f.type < edb::kFirstType || f.type > edb::kLastType) {
      c.Header(where + "type code " + Num(f.type) + " outside 1..12");
      usable = false;
      // An unknown type has no width, so the field is left out of fields entirely.
      continue;
    }
    // Only fixed text takes a length setting, from 1 to kMaxFixedText; every other type must have
    // 0. A bad setting on fixed text leaves its width unknown, so only that case gives up the
    // records.
    if (edb::TypeOf(f.type) == edb::FieldType::kFixedText
            ? (setting < 1 || setting > edb::kMaxFixedText)
            : setting != 0) {
      c.Header(where + "length setting " + Num(setting) + " wrong for type " + Num(f.type));
      if (edb::TypeOf(f.type) == edb::FieldType::kFixedText) usable = false;
    }
    f.width = edb::FieldWidth(f.type, setting);
    // An unexpected offset is reported, but the field is still read where its descriptor puts it.
    // Only a field lying outside the record blocks the record pass.
    if (f.offset != offset) {
      c.Header(where + "offset " + Num(f.offset) + ", expected " + Num(offset));
    }
    if (f.offset < 4 || static_cast<std::int64_t>(f.offset) + f.width > length) {
      c.Header(where + "lies outside the record");
      usable = false;
    }
    offset += f.width;
    fields->push_back(f);
  }
  if (offset != length) {
    c.Header("data file: record length " + Num(length) + ", the fields make " + Num(offset));
  }
  // The open refuses such a file; its records are not read (nor a buffer of that size made).
  if (length > 4 + static_cast<std::int64_t>(edb::kMaxFixedText) * n) return false;
  if (!usable || count < 0) return false;
  std::int64_t start = edb::kDescriptorsOffset + desc_bytes;
  std::int64_t expected = start + static_cast<std::int64_t>(count) * length;
  std::int64_t present = count;
  // size is at least start here, because the descriptor check made sure of it. Take start 300,
  // length 50 and count 10: a size of 720 gives 8 of 10 records present, and a size of 830 gives
  // 30 tail bytes.
  if (size < expected) {
    present = (size - start) / length;
    DbFault f;
    f.kind = DbFaultKind::kDataShort;
    f.value = present;
    f.expected = count;
    f.last_block = size;  // the file's size, for the text
    c.Add(std::move(f));
  } else if (size > expected) {
    DbFault f;
    f.kind = DbFaultKind::kTailBytes;
    f.value = size - expected;
    c.Add(std::move(f));
  }
  // Records in chunks, as the purge reads them.
  const std::int64_t per_chunk = std::max<std::int64_t>(1, edb::kPurgeChunkBytes / length);
  std::vector<unsigned char> chunk(static_cast<std::size_t>(
      std::min<std::int64_t>(per_chunk, std::max<std::int64_t>(present, 1)) * length));
  for (std::int64_t k0 = 0; k0 < present; k0 += per_chunk) {
    std::int64_t want = std::min<std::int64_t>(per_chunk, present - k0);
    if (data.ReadExact(start + k0 * length, chunk.data(),
                       static_cast<std::size_t>(want * length)) != FileError::kNone) {
      // A failed read ends the pass and reports the chunk's first record.
      c.Add(Fault(DbFaultKind::kRecordUnreadable, k0 + 1));
      return false;
    }
    for (std::int64_t r = 0; r < want; ++r) {
      const unsigned char* record = chunk.data() + r * length;
      const std::int64_t k = k0 + r + 1;
      std::int32_t s = GetI32(record);
      if (s == 0) c.Add(Fault(DbFaultKind::kSerialZero, k));
      if (s < 0) c.Add(Fault(DbFaultKind::kMarkedDeleted, k));
      // INT32_MIN is skipped because negating it overflows int32. For any other serial, the
      // absolute value must be below the next serial: with a next serial of 10, both 10 and -12
      // are reported.
      if (s != INT32_MIN && (s < 0 ? -s : s) >= serial) {
        c.Add(Between(Fault(DbFaultKind::kSerialTooHigh, k), s, serial));
      }
      for (const Field& f : *fields) {
        // One first block is stored per memo field per record, in record order. That is the
        // numbering that At and CheckList use for owners.
        if (edb::IsMemoType(f.type)) firsts->push_back(GetI32(record + f.offset));
      }
    }
  }
  return true;
}

std::string ChainOwner(std::int64_t record, std::int64_t field) {
  if (record == 0) return "the free list";
  return "record " + Num(record) + " memo field " + Num(field);
}

}  // namespace

// Leaked blocks and tail bytes are the only faults that leave a database sound.
bool IsReclaimable(DbFaultKind kind) {
  return kind == DbFaultKind::kLeakedBlocks || kind == DbFaultKind::kTailBytes;
}

// True when every fault is reclaimable, including when there are no faults at all.
bool DbCheckResult::sound() const {
  return std::all_of(faults.begin(), faults.end(),
                     [](const DbFault& f) { return IsReclaimable(f.kind); });
}

// Record 0 marks the free list in chain faults. who and block are built for every kind, but only
// the block kinds use them.
std::string DbFaultText(const DbFault& f) {
  using K = DbFaultKind;
  const bool free_list = f.record == 0;
  const std::string who = free_list ? "free list: " : ChainOwner(f.record, f.field) + ": ";
  const std::string block = "block " + Num(f.block);
  const std::string record = "record " + Num(f.record) + ": ";
  switch (f.kind) {
    case K::kDataUnopened:
      return "data file cannot be opened (error " + Num(f.value) + ")";
    case K::kDataLocked:
      return "data file is locked by another program";
    case K::kMemoUnopened:
      return "memo file cannot be opened";
    case K::kMemoLocked:
      return "memo file is locked by another program";
    case K::kHeader:
      return f.detail;
    case K::kDataShort:
      return "data file: " + Num(f.last_block) + " bytes hold " + Num(f.value) + " of its " +
             Num(f.expected) + " records";
    case K::kTailBytes:
      return "data file: " + Num(f.value) +
             " bytes after the last record (left by an interrupted append; the next read-write "
             "open cuts them)";
    case K::kMemoShort:
      return "memo file: " + Num(f.value) + " bytes, less than its " + Num(f.expected) + " blocks";
    case K::kRecordUnreadable:
      return record + "cannot be read";
    case K::kSerialZero:
      return record + "serial 0";
    case K::kMarkedDeleted:
      return record + "marked deleted but not purged";
    case K::kSerialTooHigh:
      return record + "serial " + Num(f.value) + " not below the next serial " + Num(f.expected);
    case K::kLinkOutOfRange:
      return who + "link to block " + Num(f.block) + " outside 1.." + Num(f.expected);
    case K::kChainLoop:
      return who + (free_list ? "loops back to " : "chain loops back to ") + block;
    case K::kBlockShared:
      return who + block + (free_list ? " is used by " : " is shared with ") +
             ChainOwner(f.other_record, f.other_field);
    case K::kBlockUnreadable:
      return who + block + " cannot be read";
    case K::kBackLink:
      return who + block + " points back to " + Num(f.value) + ", not " + Num(f.expected);
    case K::kBlockLength:
      return who + block + " holds " + Num(f.value) + " bytes";
    case K::kShortBlockInside:
      return who + block + " holds " + Num(f.value) + " bytes but is not the last of its chain";
    case K::kFreeCount:
      return "free count is " + Num(f.value) + " but the free list holds " + Num(f.expected) +
             " blocks";
    case K::kLeakedBlocks:
      return (f.last_block == f.block
                  ? block + " is"
                  : "blocks " + Num(f.block) + ".." + Num(f.last_block) + " are") +
             " neither used nor free (leaked by an interrupted write; the repair reclaims " +
             (f.last_block == f.block ? "it)" : "them)");
  }
  // A kind value outside the listed ones yields an empty string.
  return {};
}

// Each return moves the result out: a member of a local is copied otherwise, every fault of a
// badly damaged file with it.
DbCheckResult CheckRecordDb(const std::string& path) {
  Checker c;
  std::string data_path = DataFilePath(path);
  DbFile data;
  // The data file, and the memo file below, are opened read-only.
  FileError error = data.Open(data_path, FileMode::kRead);
  if (error != FileError::kNone) {
    DbFault f;
    f.kind = DbFaultKind::kDataUnopened;
    f.value = edb::FileErrorCode(error);
    c.Add(std::move(f));
    return std::move(c.result);
  }
  edb::LockTable data_locks(data);
  // The whole data file must be locked before anything is read. If the lock is not acquired, the
  // result holds only kDataLocked.
  if (data_locks.Acquire(0, edb::kWholeFile) != FileError::kNone) {
    c.Add(Fault(DbFaultKind::kDataLocked));
    return std::move(c.result);
  }
  std::int32_t version = 0;
  std::vector<Field> fields;
  std::vector<std::int32_t> firsts;
  bool records_read = CheckData(c, data, &version, &fields, &firsts);
  bool has_memo = false;
  // has_memo looks only at fields that CheckData kept, so the memo header is checked whenever a
  // kept field is a memo, even when the records were not read.
  for (const Field& f : fields) has_memo = has_memo || edb::IsMemoType(f.type);
  if (!has_memo) return std::move(c.result);

  DbFile memo;
  if (memo.Open(MemoFilePath(data_path), FileMode::kRead) != FileError::kNone) {
    c.Add(Fault(DbFaultKind::kMemoUnopened));
    return std::move(c.result);
  }
  edb::LockTable memo_locks(memo);
  if (memo_locks.Acquire(0, edb::kWholeFile) != FileError::kNone) {
    c.Add(Fault(DbFaultKind::kMemoLocked));
    return std::move(c.result);
  }
  unsigned char header[edb::kMemoHeaderSize];
  if (memo.ReadExact(0, header, sizeof header) != FileError::kNone) {
    c.Header("memo file: shorter than its header");
    return std::move(c.result);
  }
  if (std::memcmp(header, edb::kMemoMagic, 4) != 0) c.Header("memo file: no WEDT magic");
  // A memo version that differs from the data file's is reported, and the check still continues.
  if (GetI32(header + 4) != version) c.Header("memo file: version differs from the data file's");
  std::int32_t blocks = GetI32(header + edb::kMemoBlockCountOffset);
  std::int32_t free_count = GetI32(header + edb::kMemoFreeCountOffset);
  std::int32_t free_head = GetI32(header + edb::kMemoFreeHeadOffset);
  c.result.blocks = blocks;
  c.result.free_blocks = free_count;
  // A block count below 1 leaves nothing to track, so the check ends here.
  if (blocks < 1) {
    c.Header("memo file: block count " + Num(blocks) + " is below 1");
    return std::move(c.result);
  }
  // A free count or free head outside its range is reported and the check continues. A free head
  // beyond the tracked blocks shows up again later as kLinkOutOfRange.
  if (free_count < 0 || free_count >= blocks) {
    c.Header("memo file: free count " + Num(free_count) + " outside 0.." + Num(blocks - 1));
  }
  if (free_head < 0 || free_head >= blocks) {
    c.Header("memo file: free head " + Num(free_head) + " outside 0.." + Num(blocks - 1));
  }
  std::int64_t size = 0;
  memo.Size(&size);
  // The memo file must hold every block the header counts. For example, 10 blocks need 10 *
  // kBlockSize bytes.
  if (size < static_cast<std::int64_t>(blocks) * edb::kBlockSize) {
    DbFault f;
    f.kind = DbFaultKind::kMemoShort;
    f.value = size;
    f.expected = blocks;
    c.Add(std::move(f));
  }
  // Without every record's first blocks, owners cannot be matched to records, so the chains are
  // not walked.
  if (!records_read) return std::move(c.result);

  // A header may claim far more blocks than the file holds: only those present are followed
  // (links past them count as out of range), so a hostile count costs no memory.
  std::int64_t present = std::max<std::int64_t>(1, size / edb::kBlockSize);
  // If the header claims 1,000,000 blocks but the file holds 40, owners has 40 entries and any
  // link to block 40 or beyond is out of range.
  Owners owners(static_cast<std::size_t>(std::min<std::int64_t>(blocks, present)), 0);
  std::int64_t memo_fields = 0;
  for (const Field& f : fields) memo_fields += edb::IsMemoType(f.type) ? 1 : 0;
  // All chains are walked before the free list. A block that is both in use and on the free list
  // is therefore charged to its chain, and the free list reports it as used by that record's memo
  // field.
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    CheckList(c, memo, owners, static_cast<std::int64_t>(i) + 1, memo_fields, firsts[i]);
  }
  std::int32_t listed = CheckList(c, memo, owners, kFree, memo_fields, free_head);
  // The free count from the header must equal the number of blocks actually found on the free
  // list.
  if (listed != free_count) {
    DbFault f;
    f.kind = DbFaultKind::kFreeCount;
    f.value = free_count;
    f.expected = listed;
    c.Add(std::move(f));
  }
  // Blocks that no chain and not the free list reached are reported last, as leaked runs.
  CheckUnaccounted(c, owners);
  return std::move(c.result);
}

}  // namespace mv
