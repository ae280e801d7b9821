// The full check of a record database's files.
#include "store/db_check.h"

#include <algorithm>
#include <cstring>

#include "store/db_internal.h"
#include "store/record_db.h"
#include "store/record_format.h"

namespace mv {
namespace {

using edb::DbFile;
using edb::GetI32;

constexpr std::size_t kMaxFaults = 200;

struct Checker {
  DbCheckResult result;
  std::size_t dropped = 0;

  void Fault(std::string text) {
    if (result.faults.size() < kMaxFaults) {
      result.faults.push_back(std::move(text));
    } else {
      ++dropped;
    }
  }
};

std::string Num(long long v) { return std::to_string(v); }

struct Field {
  int type = 0;
  int offset = 0;
  int width = 0;
};

struct BlockHead {
  std::int32_t prev = 0;
  std::int32_t next = 0;
  std::int32_t length = 0;
};

// Who holds each memo block: 0 nobody yet, -1 the free list, else 1 + the chain's index.
using Owners = std::vector<std::int64_t>;
constexpr std::int64_t kFree = -1;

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

std::string OwnerName(std::int64_t owner, std::int64_t fields) {
  if (owner == kFree) return "the free list";
  std::int64_t chain = owner - 1;
  return "record " + Num(chain / fields + 1) + " memo field " + Num(chain % fields + 1);
}

void CheckChain(Checker& c, DbFile& memo, Owners& owners, std::int64_t chain,
                std::int64_t fields, std::int32_t first) {
  std::string who = OwnerName(chain + 1, fields);
  std::int32_t b = first;
  std::int32_t prev = 0;
  auto blocks = static_cast<std::int32_t>(owners.size());
  while (b != 0) {
    if (b < 1 || b >= blocks) {
      c.Fault(who + ": link to block " + Num(b) + " outside 1.." + Num(blocks - 1));
      return;
    }
    auto index = static_cast<std::size_t>(b);
    if (owners[index] == chain + 1) {
      c.Fault(who + ": chain loops back to block " + Num(b));
      return;
    }
    if (owners[index] != 0) {
      c.Fault(who + ": block " + Num(b) + " is shared with " + OwnerName(owners[index], fields));
      return;
    }
    owners[index] = chain + 1;
    BlockHead head;
    if (!ReadHead(memo, b, &head)) {
      c.Fault(who + ": block " + Num(b) + " cannot be read");
      return;
    }
    if (head.prev != prev) {
      c.Fault(who + ": block " + Num(b) + " points back to " + Num(head.prev) + ", not " +
              Num(prev));
    }
    if (head.length < 1 || head.length > edb::kBlockData) {
      c.Fault(who + ": block " + Num(b) + " holds " + Num(head.length) + " bytes");
    } else if (head.next != 0 && head.length != edb::kBlockData) {
      c.Fault(who + ": block " + Num(b) + " holds " + Num(head.length) +
              " bytes but is not the last of its chain");
    }
    prev = b;
    b = head.next;
  }
}

void CheckFreeList(Checker& c, DbFile& memo, Owners& owners, std::int64_t fields,
                   std::int32_t free_head, std::int32_t free_count) {
  auto blocks = static_cast<std::int32_t>(owners.size());
  std::int32_t b = free_head;
  std::int32_t prev = 0;
  std::int32_t count = 0;
  while (b != 0) {
    if (b < 1 || b >= blocks) {
      c.Fault("free list: link to block " + Num(b) + " outside 1.." + Num(blocks - 1));
      break;
    }
    auto index = static_cast<std::size_t>(b);
    if (owners[index] == kFree) {
      c.Fault("free list: loops back to block " + Num(b));
      break;
    }
    if (owners[index] != 0) {
      c.Fault("free list: block " + Num(b) + " is used by " + OwnerName(owners[index], fields));
      break;
    }
    owners[index] = kFree;
    ++count;
    BlockHead head;
    if (!ReadHead(memo, b, &head)) {
      c.Fault("free list: block " + Num(b) + " cannot be read");
      break;
    }
    // The head's "previous" is not kept up to date when blocks are taken from the list.
    if (prev != 0 && head.prev != prev) {
      c.Fault("free list: block " + Num(b) + " points back to " + Num(head.prev) + ", not " +
              Num(prev));
    }
    if (head.length != 0) {
      c.Fault("free list: block " + Num(b) + " holds " + Num(head.length) + " bytes");
    }
    prev = b;
    b = head.next;
  }
  if (count != free_count) {
    c.Fault("free count is " + Num(free_count) + " but the free list holds " + Num(count) +
            " blocks");
  }
}

void CheckUnaccounted(Checker& c, const Owners& owners) {
  std::size_t b = 1;
  while (b < owners.size()) {
    if (owners[b] != 0) {
      ++b;
      continue;
    }
    std::size_t end = b;
    while (end + 1 < owners.size() && owners[end + 1] == 0) ++end;
    std::string range = end == b ? "block " + Num(static_cast<long long>(b))
                                 : "blocks " + Num(static_cast<long long>(b)) + ".." +
                                       Num(static_cast<long long>(end));
    c.Fault(range + (end == b ? " is" : " are") + " neither used nor free");
    b = end + 1;
  }
}

// The data file: header, descriptors, records. Fills the fields and the memo chains' firsts.
bool CheckData(Checker& c, DbFile& data, std::int32_t* version, std::vector<Field>* fields,
               std::vector<std::int32_t>* firsts) {
  std::int64_t size = 0;
  data.Size(&size);
  unsigned char header[edb::kHeaderSize];
  if (data.ReadExact(0, header, sizeof header) != FileError::kNone) {
    c.Fault("data file: shorter than its 112-byte header");
    return false;
  }
  if (std::memcmp(header, edb::kDataMagic, 4) != 0) {
    c.Fault("data file: no WEDB magic, not a record database");
    return false;
  }
  *version = GetI32(header + 4);
  std::int32_t count = GetI32(header + edb::kCountersOffset);
  std::int32_t serial = GetI32(header + edb::kCountersOffset + 4);
  std::int32_t length = GetI32(header + edb::kRecordLengthOffset);
  c.result.records = count;
  if (*version > edb::kVersion) c.Fault("data file: version " + Num(*version) + " too new");
  if (count < 0) c.Fault("data file: record count " + Num(count) + " is negative");
  if (serial < 1) c.Fault("data file: next serial " + Num(serial) + " is below 1");
  if (length <= 0) {
    c.Fault("data file: record length " + Num(length) + " is not above 0");
    return false;
  }
  unsigned char raw_n[4];
  if (data.ReadExact(edb::kFieldCountOffset, raw_n, 4) != FileError::kNone) {
    c.Fault("data file: no field count");
    return false;
  }
  std::int32_t n = GetI32(raw_n);
  std::int64_t desc_bytes = static_cast<std::int64_t>(n) * edb::kDescriptorSize;
  if (n <= 0 || size < edb::kDescriptorsOffset + desc_bytes) {
    c.Fault("data file: field count " + Num(n) + " without its descriptors");
    return false;
  }
  std::vector<unsigned char> desc(static_cast<std::size_t>(desc_bytes));
  if (data.ReadExact(edb::kDescriptorsOffset, desc.data(), desc.size()) != FileError::kNone) {
    c.Fault("data file: descriptors cannot be read");
    return false;
  }
  bool usable = true;
  std::int64_t offset = 4;  // damaged widths can sum past any int
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < n; ++i) {
    const unsigned char* d = desc.data() + static_cast<std::ptrdiff_t>(i) * edb::kDescriptorSize;
    std::string where = "field " + Num(i + 1) + ": ";
    const void* zero = std::memchr(d, 0, edb::kNameSlot);
    std::string name;
    if (zero == nullptr) {
      c.Fault(where + "name has no ending zero byte");
      usable = false;
    } else {
      name.assign(reinterpret_cast<const char*>(d),
                  static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - d));
      if (!edb::IsValidName(name)) c.Fault(where + "invalid name");
      for (const std::string& other : names) {
        if (edb::NamesEqualIgnoringCase(other, name)) c.Fault(where + "name used twice");
      }
      names.push_back(name);
    }
    Field f;
    f.type = GetI32(d + edb::kDescTypeOffset);
    f.offset = GetI32(d + edb::kDescFieldOffset);
    std::int32_t setting = GetI32(d + edb::kDescLengthOffset);
    if (f.type < 1 || f.type > 12) {
      c.Fault(where + "type code " + Num(f.type) + " outside 1..12");
      usable = false;
      continue;
    }
    if (f.type == 10 ? (setting < 1 || setting > edb::kMaxFixedText) : setting != 0) {
      c.Fault(where + "length setting " + Num(setting) + " wrong for type " + Num(f.type));
      if (f.type == 10) usable = false;
    }
    f.width = edb::FieldWidth(f.type, setting);
    if (f.offset != offset) {
      c.Fault(where + "offset " + Num(f.offset) + ", expected " + Num(offset));
    }
    if (f.offset < 4 || static_cast<std::int64_t>(f.offset) + f.width > length) {
      c.Fault(where + "lies outside the record");
      usable = false;
    }
    offset += f.width;
    fields->push_back(f);
  }
  if (offset != length) {
    c.Fault("data file: record length " + Num(length) + ", the fields make " + Num(offset));
  }
  // The open refuses such a file; its records are not read (nor a buffer of that size made).
  if (length > 4 + static_cast<std::int64_t>(edb::kMaxFixedText) * n) return false;
  if (!usable || count < 0) return false;
  std::int64_t start = edb::kDescriptorsOffset + desc_bytes;
  std::int64_t expected = start + static_cast<std::int64_t>(count) * length;
  std::int64_t present = count;
  if (size < expected) {
    present = (size - start) / length;
    c.Fault("data file: " + Num(size) + " bytes hold " + Num(present) + " of its " + Num(count) +
            " records");
  } else if (size > expected) {
    c.Fault("data file: " + Num(size - expected) + " bytes after the last record");
  }
  std::vector<unsigned char> record(static_cast<std::size_t>(length));
  for (std::int64_t k = 0; k < present; ++k) {
    if (data.ReadExact(start + k * length, record.data(), record.size()) != FileError::kNone) {
      c.Fault("record " + Num(k + 1) + ": cannot be read");
      return false;
    }
    std::int32_t s = GetI32(record.data());
    std::string where = "record " + Num(k + 1) + ": ";
    if (s == 0) c.Fault(where + "serial 0");
    if (s < 0) c.Fault(where + "marked deleted but not purged");
    if (s != INT32_MIN && (s < 0 ? -s : s) >= serial) {
      c.Fault(where + "serial " + Num(s) + " not below the next serial " + Num(serial));
    }
    for (const Field& f : *fields) {
      if (edb::IsMemoType(f.type)) firsts->push_back(GetI32(record.data() + f.offset));
    }
  }
  return true;
}

}  // namespace

DbCheckResult CheckRecordDb(const std::string& path) {
  Checker c;
  std::string data_path = DataFilePath(path);
  DbFile data;
  FileError error = data.Open(data_path, FileMode::kRead);
  if (error != FileError::kNone) {
    c.Fault("data file cannot be opened (error " + Num(edb::FileErrorCode(error)) + ")");
    return c.result;
  }
  edb::LockTable data_locks(data);
  if (data_locks.Acquire(0, edb::kWholeFile) != FileError::kNone) {
    c.Fault("data file is locked by another program");
    return c.result;
  }
  std::int32_t version = 0;
  std::vector<Field> fields;
  std::vector<std::int32_t> firsts;
  bool records_read = CheckData(c, data, &version, &fields, &firsts);
  bool has_memo = false;
  for (const Field& f : fields) has_memo = has_memo || edb::IsMemoType(f.type);
  if (!has_memo) return c.result;

  DbFile memo;
  if (memo.Open(MemoFilePath(data_path), FileMode::kRead) != FileError::kNone) {
    c.Fault("memo file cannot be opened");
    return c.result;
  }
  edb::LockTable memo_locks(memo);
  if (memo_locks.Acquire(0, edb::kWholeFile) != FileError::kNone) {
    c.Fault("memo file is locked by another program");
    return c.result;
  }
  unsigned char header[edb::kMemoHeaderSize];
  if (memo.ReadExact(0, header, sizeof header) != FileError::kNone) {
    c.Fault("memo file: shorter than its header");
    return c.result;
  }
  if (std::memcmp(header, edb::kMemoMagic, 4) != 0) c.Fault("memo file: no WEDT magic");
  if (GetI32(header + 4) != version) c.Fault("memo file: version differs from the data file's");
  std::int32_t blocks = GetI32(header + edb::kMemoBlockCountOffset);
  std::int32_t free_count = GetI32(header + edb::kMemoFreeCountOffset);
  std::int32_t free_head = GetI32(header + edb::kMemoFreeHeadOffset);
  c.result.blocks = blocks;
  c.result.free_blocks = free_count;
  if (blocks < 1) {
    c.Fault("memo file: block count " + Num(blocks) + " is below 1");
    return c.result;
  }
  if (free_count < 0 || free_count >= blocks) {
    c.Fault("memo file: free count " + Num(free_count) + " outside 0.." + Num(blocks - 1));
  }
  if (free_head < 0 || free_head >= blocks) {
    c.Fault("memo file: free head " + Num(free_head) + " outside 0.." + Num(blocks - 1));
  }
  std::int64_t size = 0;
  memo.Size(&size);
  if (size < static_cast<std::int64_t>(blocks) * edb::kBlockSize) {
    c.Fault("memo file: " + Num(size) + " bytes, less than its " + Num(blocks) + " blocks");
  }
  if (!records_read) return c.result;

  // A header may claim far more blocks than the file holds: only those present are followed
  // (links past them count as out of range), so a hostile count costs no memory.
  std::int64_t present = std::max<std::int64_t>(1, size / edb::kBlockSize);
  Owners owners(static_cast<std::size_t>(std::min<std::int64_t>(blocks, present)), 0);
  std::int64_t memo_fields = 0;
  for (const Field& f : fields) memo_fields += edb::IsMemoType(f.type) ? 1 : 0;
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    CheckChain(c, memo, owners, static_cast<std::int64_t>(i), memo_fields, firsts[i]);
  }
  CheckFreeList(c, memo, owners, memo_fields, free_head, free_count);
  CheckUnaccounted(c, owners);
  if (c.dropped > 0) c.result.faults.push_back("... and " + Num(static_cast<long long>(c.dropped)) + " more faults");
  return c.result;
}

}  // namespace mv
