// The headers of the two files: new ones, and the checks and mends of an open.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "store/open_db.h"
#include "store/record_format.h"

namespace mv::edb {

// The header of a new data file: header, field count, descriptors.
std::vector<unsigned char> NewDataHeader(const std::vector<DbField>& fields, double created) {
  std::size_t n = fields.size();
  std::vector<unsigned char> image(edb::kDescriptorsOffset + edb::kDescriptorSize * n, 0);
  std::memcpy(image.data(), edb::kDataMagic, 4);
  PutI32(image.data() + 4, edb::kVersion);
  PutF64(image.data() + 8, created);
  PutI32(image.data() + edb::kCountersOffset, 0);
  PutI32(image.data() + edb::kCountersOffset + 4, 1);
  int offset = 4;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char* d = image.data() + edb::kDescriptorsOffset + edb::kDescriptorSize * i;
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    int setting = TypeOf(fields[i].type) == FieldType::kFixedText ? fields[i].length_setting : 0;
    PutI32(d + edb::kDescTypeOffset, fields[i].type);
    PutI32(d + edb::kDescFieldOffset, offset);
    PutI32(d + edb::kDescLengthOffset, setting);
    offset += edb::FieldWidth(fields[i].type, setting);
  }
  PutI32(image.data() + edb::kRecordLengthOffset, offset);
  PutI32(image.data() + edb::kFieldCountOffset, static_cast<std::int32_t>(n));
  return image;
}

std::vector<unsigned char> NewMemoHeader(double created) {
  std::vector<unsigned char> image(edb::kBlockSize, 0);
  std::memcpy(image.data(), edb::kMemoMagic, 4);
  PutI32(image.data() + 4, edb::kVersion);
  PutF64(image.data() + 8, created);
  PutI32(image.data() + edb::kMemoBlockCountOffset, 1);
  return image;
}

int CheckFieldList(const std::vector<DbField>& fields) {
  if (fields.empty()) return dberr::kNoFields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const DbField& f = fields[i];
    if (f.name.size() > edb::kMaxNameBytes || !edb::IsValidName(f.name)) {
      return dberr::kBadFieldName;
    }
    if (f.type < kFirstType || f.type > kLastType) return dberr::kBadFieldType;
    if (TypeOf(f.type) == FieldType::kFixedText &&
        (f.length_setting < 1 || f.length_setting > edb::kMaxFixedText)) {
      return dberr::kBadFieldSize;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (edb::NamesEqualIgnoringCase(fields[j].name, f.name)) return dberr::kDuplicateField;
    }
  }
  return dberr::kOk;
}

// Reads and checks the header and descriptors of a data file (whole-file lock held).
int ReadDataHeader(OpenDb& db, std::int32_t* count, std::int64_t* size) {
  unsigned char header[edb::kHeaderSize];
  FileError error = db.data.ReadExact(0, header, sizeof header);
  if (error == FileError::kEndOfFile) return dberr::kNotDatabase;
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  if (std::memcmp(header, edb::kDataMagic, 4) != 0) return dberr::kNotDatabase;
  db.version = GetI32(header + 4);
  *count = GetI32(header + edb::kCountersOffset);
  std::int32_t serial = GetI32(header + edb::kCountersOffset + 4);
  db.record_length = GetI32(header + edb::kRecordLengthOffset);
  if (db.record_length <= 0 || *count < 0 || serial < 1) return dberr::kNotDatabase;
  if (db.version > edb::kVersion) return dberr::kVersionTooNew;

  unsigned char raw_n[4];
  error = db.data.ReadExact(edb::kFieldCountOffset, raw_n, sizeof raw_n);
  if (error == FileError::kEndOfFile) return dberr::kNotDatabase;
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  std::int32_t n = GetI32(raw_n);
  if (n <= 0) return dberr::kNotDatabase;
  error = db.data.Size(size);
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  std::int64_t descriptors = static_cast<std::int64_t>(edb::kDescriptorSize) * n;
  if (*size < edb::kDescriptorsOffset + descriptors) return dberr::kNotDatabase;
  // A record longer than the widest that a valid field list gives is damage; refusing it
  // also keeps record images small.
  if (db.record_length > 4 + static_cast<std::int64_t>(edb::kMaxFixedText) * n) {
    return dberr::kNotDatabase;
  }
  std::vector<unsigned char> raw(static_cast<std::size_t>(descriptors));
  error = db.data.ReadExact(edb::kDescriptorsOffset, raw.data(), raw.size());
  if (error != FileError::kNone) return dberr::kNotDatabase;

  db.fields.clear();
  for (std::int32_t i = 0; i < n; ++i) {
    const unsigned char* d = raw.data() + static_cast<std::ptrdiff_t>(edb::kDescriptorSize) * i;
    const void* zero = std::memchr(d, 0, edb::kNameSlot);
    if (zero == nullptr) return dberr::kNotDatabase;
    Field f;
    f.name.assign(reinterpret_cast<const char*>(d),
                  static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - d));
    f.type = GetI32(d + edb::kDescTypeOffset);
    f.offset = GetI32(d + edb::kDescFieldOffset);
    f.length_setting = GetI32(d + edb::kDescLengthOffset);
    if (f.offset < 0 || f.type < kFirstType || f.type > kLastType) return dberr::kNotDatabase;
    // Wider fixed text than a valid field list allows is damage.
    if (TypeOf(f.type) == FieldType::kFixedText &&
        (f.length_setting <= 0 || f.length_setting > edb::kMaxFixedText)) {
      return dberr::kNotDatabase;
    }
    f.width = edb::FieldWidth(f.type, f.length_setting);
    // A field reaching outside its record would read and write its neighbours.
    if (f.offset < 4 || static_cast<std::int64_t>(f.offset) + f.width > db.record_length) {
      return dberr::kNotDatabase;
    }
    if (edb::IsMemoType(f.type)) db.has_memo = true;
    db.fields.push_back(std::move(f));
  }
  db.data_start = edb::kDescriptorsOffset + descriptors;
  return dberr::kOk;
}

// The checked memo header, and the block count a read-write open repairs it to (-1: none).
struct MemoState {
  unsigned char header[edb::kMemoHeaderSize] = {};
  std::int32_t repaired_blocks = -1;
};

int ReadMemoHeader(OpenDb& db, MemoState* state) {
  unsigned char* h = state->header;
  if (db.memo.file.ReadExact(0, h, edb::kMemoHeaderSize) != FileError::kNone) {
    return dberr::kMemoReadFailed;
  }
  std::int32_t blocks = GetI32(h + edb::kMemoBlockCountOffset);
  std::int32_t free_count = GetI32(h + edb::kMemoFreeCountOffset);
  std::int32_t free_head = GetI32(h + edb::kMemoFreeHeadOffset);
  if (std::memcmp(h, edb::kMemoMagic, 4) != 0 || blocks < 1 || free_count < 0 ||
      free_count >= blocks || free_head < 0 || free_head >= blocks) {
    return dberr::kMemoReadFailed;
  }
  if (GetI32(h + 4) != db.version) return dberr::kMemoVersion;
  std::int64_t size = 0;
  FileError error = db.memo.file.Size(&size);
  if (error != FileError::kNone) return dberr::kMemoReadFailed;
  std::int64_t whole = size / edb::kBlockSize;
  // Read-only, the blocks past the end read as the end of their chains.
  if (whole < blocks && !db.read_only) {
    state->repaired_blocks = static_cast<std::int32_t>(std::max<std::int64_t>(whole, 1));
  }
  db.memo.known_blocks = blocks;
  return dberr::kOk;
}

// A memo file cut short: the block count becomes what the file holds (at least the header
// block), and a free list that now leads past the end is emptied.
int RepairMemo(OpenDb& db, MemoState& state) {
  std::int32_t blocks = state.repaired_blocks;
  unsigned char* h = state.header;
  std::int64_t size = 0;
  FileError error = db.memo.file.Size(&size);
  if (error == FileError::kNone && size < edb::kBlockSize)
    error = db.memo.file.Resize(edb::kBlockSize);
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  PutI32(h + edb::kMemoBlockCountOffset, blocks);
  if (GetI32(h + edb::kMemoFreeHeadOffset) >= blocks ||
      GetI32(h + edb::kMemoFreeCountOffset) >= blocks) {
    PutI32(h + edb::kMemoFreeCountOffset, 0);
    PutI32(h + edb::kMemoFreeHeadOffset, 0);
  }
  error = db.memo.file.Write(0, h, edb::kMemoHeaderSize);
  if (error == FileError::kNone) error = db.memo.file.Sync();
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  db.memo.known_blocks = blocks;
  return dberr::kOk;
}

// Checks both files and, for a read-write open, repairs short ones: every check comes before
// any repair, so a refused file is left as it was.
int CheckAndRepair(OpenDb& db, const std::string& data_path) {
  std::int32_t count = 0;
  std::int64_t size = 0;
  int rc = ReadDataHeader(db, &count, &size);
  if (rc != dberr::kOk) return rc;
  std::int64_t capacity = size < db.data_start ? 0 : (size - db.data_start) / db.record_length;
  // Read-only, a short file is read as far as it goes: the list shows every phrase that can be
  // read, and the next read-write open mends the file.
  db.short_data = capacity < count && db.read_only;

  MemoState memo_state;
  if (db.has_memo) {
    FileMode mode = db.read_only ? FileMode::kRead : FileMode::kReadWrite;
    if (db.memo.file.Open(MemoFilePath(data_path), mode) != FileError::kNone) {
      return dberr::kMemoReadFailed;
    }
    ScopedLock memo_lock(db.memo.locks, 0, edb::kWholeFile);
    if (memo_lock.error() != FileError::kNone) return edb::LockErrorCode(memo_lock.error());
    rc = ReadMemoHeader(db, &memo_state);
    if (rc != dberr::kOk) return rc;
    if (memo_state.repaired_blocks >= 0) {
      rc = RepairMemo(db, memo_state);
      if (rc != dberr::kOk) return rc;
    }
  }
  if (db.read_only) return dberr::kOk;
  if (capacity < count) {
    count = static_cast<std::int32_t>(capacity);
    unsigned char raw[4];
    PutI32(raw, count);
    FileError error = db.data.Write(edb::kCountersOffset, raw, sizeof raw);
    if (error != FileError::kNone) return edb::FileErrorCode(error);
  }
  std::int64_t exact = db.data_start + static_cast<std::int64_t>(count) * db.record_length;
  if (size != exact) {
    FileError error = db.data.Resize(exact);
    if (error != FileError::kNone) return edb::FileErrorCode(error);
    return Barrier(db.data);
  }
  return dberr::kOk;
}

}  // namespace mv::edb
