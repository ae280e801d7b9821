// The record database operations over the two files (layout in store/record_format.h).
#include "store/record_db.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>

#include "store/db_internal.h"
#include "store/record_format.h"

namespace mv {
namespace {

using edb::DbFile;
using edb::GetF64;
using edb::GetI32;
using edb::LockTable;
using edb::MemoFile;
using edb::PutF64;
using edb::PutI32;
using edb::ScopedLock;

// A field as its descriptor gives it: a type code from 1 to 12, the byte offset inside the record,
// the stored length setting, and the width that edb::FieldWidth derives from type and setting.
struct Field {
  std::string name;
  int type = 0;
  int offset = 0;
  int length_setting = 0;
  int width = 0;
};

// One open database: the data file with its lock table, the memo file when any field is a memo
// type, the fields from the header, the record length, where record 1 starts, and the current
// record that reads, modify and delete work on.
struct OpenDb {
  std::string alias;
  std::string path;  // full path of the data file
  bool read_only = false;
  DbFile data;
  LockTable data_locks{data};
  bool has_memo = false;
  MemoFile memo;
  std::vector<Field> fields;
  std::int32_t version = 0;
  std::int32_t record_length = 0;
  std::int64_t data_start = 0;
  // Records are numbered from 1, matching RecordOffset.
  std::int64_t current = 1;
};

// Owns every open database. Each OpenDb lives behind a unique_ptr, so its address stays fixed
// while the vector grows; the memo callback set in DbOpen depends on that.
std::vector<std::unique_ptr<OpenDb>> g_open;
OpenDb* g_current = nullptr;
// The code that the last call set through Fail or Succeed; DbLastError returns it.
int g_last_error = 0;

// Lets a bool function record its code and return false in one statement.
bool Fail(int code) {
  g_last_error = code;
  return false;
}

bool Succeed() {
  g_last_error = dberr::kOk;
  return true;
}

// How long counting waits for the counters' lock held by someone else.
constexpr std::int64_t kCountWaitMs = 2000;

// Locks the counters at offset 16, waiting for another holder up to kCountWaitMs when asked.
FileError LockCounters(OpenDb& db, bool wait) {
  // The deadline is fixed once before the loop, so all tries and sleeps together stay within
  // kCountWaitMs. With wait false there is exactly one try.
  std::int64_t deadline = MonotonicMs() + kCountWaitMs;
  for (;;) {
    FileError error = db.data_locks.Acquire(edb::kCountersOffset, 1);
    // Only a lock conflict is retried. Success or any other error returns at once.
    if (error != FileError::kLockConflict || !wait || MonotonicMs() >= deadline) return error;
    // Sleeps between 20 and 39 ms, varying with the clock, so two waiting processes are less
    // likely to retry in step.
    SleepMs(20 + static_cast<int>(MonotonicMs() % 20));
  }
}

// Reads N and the next serial; the caller holds the counters' lock.
bool ReadCounters(OpenDb& db, std::int32_t* count, std::int32_t* serial) {
  // The counters are two 32-bit values at kCountersOffset: the record count N, then the next
  // serial.
  unsigned char raw[8];
  FileError error = db.data.ReadExact(edb::kCountersOffset, raw, sizeof raw);
  if (error != FileError::kNone) return Fail(dberr::kCountFailed);
  *count = GetI32(raw);
  *serial = GetI32(raw + 4);
  return true;
}

// N now, counting a negative count as 0; false when the counters cannot be read.
bool CountRecords(OpenDb& db, std::int32_t* count) {
  *count = 0;
  // The lock covers only this read. The count can be out of date as soon as this returns.
  FileError lock = LockCounters(db, true);
  if (lock != FileError::kNone) return Fail(edb::LockErrorCode(lock));
  std::int32_t n = 0;
  std::int32_t serial = 0;
  bool ok = ReadCounters(db, &n, &serial);
  // The release comes before ok is checked, so a failed read never leaves the lock held.
  db.data_locks.Release(edb::kCountersOffset, 1);
  if (!ok) return false;
  *count = std::max(n, 0);
  return true;
}

// Example: data_start 200 and record_length 36 put record 3 at 200 + 2 * 36 = 272. k below 1 gives
// an offset before the records.
std::int64_t RecordOffset(const OpenDb& db, std::int64_t k) {
  return db.data_start + (k - 1) * db.record_length;
}

// Text and type 12 memo values read back as text; a type 11 memo reads back as bytes.
bool IsTextType(int type) { return type == 10 || type == 12; }

// The value that a failed or absent read gives. Its kind is the same as a successful read of that
// type gives.
DbValue EmptyValueOf(int type) {
  switch (type) {
    case 5: case 6: case 8: return DbValue::Float(0);
    case 7: return DbValue::Bool(false);
    case 10: case 12: return DbValue::Text({});
    case 11: return DbValue::Bytes({});
    default: return DbValue::Integer(0);
  }
}

// Text stops at its first zero byte: "ab\0cd" becomes "ab". This also strips the zero padding that
// EncodeFixed writes into fixed text.
std::string CutAtZero(std::string text) {
  std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// The value of a fixed-width field from its bytes in a record.
DbValue DecodeFixed(const Field& field, const unsigned char* p) {
  // Types 2, 4 and 5 are copied in the host's byte order; types 3, 9, 6 and 8 go through GetI32
  // and GetF64. Type 1 reads as an unsigned byte from 0 to 255.
  switch (field.type) {
    case 1: return DbValue::Integer(p[0]);
    case 2: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return DbValue::Integer(v);
    }
    case 3: case 9: return DbValue::Integer(GetI32(p));
    case 4: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      return DbValue::Integer(v);
    }
    case 5: {
      float v;
      std::memcpy(&v, p, 4);
      return DbValue::Float(v);
    }
    case 6: return DbValue::Float(GetF64(p));
    case 7: return DbValue::Bool(p[0] != 0);
    case 8: {
      double v = GetF64(p);
      // A NaN reads as 0, and any other value is clamped to the range on the next line, so a
      // damaged type 8 value never leaves it.
      if (std::isnan(v)) v = 0;
      return DbValue::Float(std::clamp(v, -657434.0, 2958465.0));
    }
    case 10:
      return DbValue::Text(CutAtZero(
          std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(field.width))));
    // Memo types land here with their empty value, because callers read memo chains before they
    // get this far.
    default: return EmptyValueOf(field.type);
  }
}

// A kNone value fits any field, and PutValues then leaves that field's bytes as they are. Text
// fields take only text, type 11 takes only bytes, and every other type takes an integer, float or
// bool.
bool KindFits(const Field& field, DbValue::Kind kind) {
  if (kind == DbValue::Kind::kNone) return true;
  switch (field.type) {
    case 10: case 12: return kind == DbValue::Kind::kText;
    case 11: return kind == DbValue::Kind::kBytes;
    default:
      return kind == DbValue::Kind::kInteger || kind == DbValue::Kind::kFloat ||
             kind == DbValue::Kind::kBool;
  }
}

// Only the float kind uses number; every other kind is read through its integer member.
double AsDouble(const DbValue& v) {
  return v.kind == DbValue::Kind::kFloat ? v.number : static_cast<double>(v.integer);
}

// Whole numbers out of a double, saturating instead of overflowing.
long long AsInteger(const DbValue& v) {
  // Integer and bool kinds return their integer unchanged.
  if (v.kind != DbValue::Kind::kFloat) return v.integer;
  if (std::isnan(v.number)) return 0;
  // 9.2e18 lies just under 2^63, so the cast stays in range. For example, -1e30 becomes -9.2e18.
  constexpr double kMax = 9.2e18;
  return static_cast<long long>(std::clamp(v.number, -kMax, kMax));
}

// Puts a fixed-width value into its place in a record image (integers keep their low bytes).
void EncodeFixed(const Field& field, const DbValue& value, unsigned char* p) {
  // n holds the two's-complement bits, so the masks below keep low bytes. For example, 300 in a
  // type 1 field stores 44, and -1 in a type 2 field stores 0xFFFF.
  auto n = static_cast<unsigned long long>(AsInteger(value));
  switch (field.type) {
    case 1: p[0] = static_cast<unsigned char>(n & 0xFF); break;
    case 2: {
      auto v = static_cast<std::uint16_t>(n & 0xFFFF);
      std::memcpy(p, &v, 2);
      break;
    }
    case 3: case 9: {
      auto v = static_cast<std::uint32_t>(n & 0xFFFFFFFFu);
      std::memcpy(p, &v, 4);
      break;
    }
    case 4: std::memcpy(p, &n, 8); break;
    case 5: {
      auto v = static_cast<float>(AsDouble(value));
      std::memcpy(p, &v, 4);
      break;
    }
    case 6: case 8: PutF64(p, AsDouble(value)); break;
    // Floats are truncated first, so 0.5 stores 0 and 1.5 stores 1.
    case 7: p[0] = AsInteger(value) != 0 ? 1 : 0; break;
    // Text longer than the width is cut. Shorter text is padded with zeros, which CutAtZero drops
    // again on read.
    case 10: {
      auto width = static_cast<std::size_t>(field.width);
      std::memset(p, 0, width);
      std::memcpy(p, value.bytes.data(), std::min(width, value.bytes.size()));
      break;
    }
    // Memo types never reach here, because PutValues sends them through the memo file. Any other
    // type gets nothing written.
    default: break;
  }
}

// When there is a current database, g_last_error is left as it was; each caller sets it
// afterwards.
OpenDb* Current() {
  if (g_current == nullptr) Fail(dberr::kNoCurrentDb);
  return g_current;
}

// The first memo blocks that records 1..N hold now (of live records only, or of all),
// read in chunks as the purge reads them. Returns 0 or a last-error code.
int ReadChainFirsts(OpenDb& db, bool live_only, std::vector<std::int32_t>* firsts) {
  // The counters are read here without taking their lock, so the caller decides what lock covers
  // this read.
  firsts->clear();
  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(db, &count, &serial)) return dberr::kCountFailed;
  const std::int64_t length = db.record_length;
  // No larger than the records need: this runs for every memo value changed.
  const std::int64_t per_chunk = std::clamp<std::int64_t>(edb::kPurgeChunkBytes / length, 1,
                                                          std::max<std::int32_t>(count, 1));
  std::vector<unsigned char> chunk(static_cast<std::size_t>(per_chunk * length));
  // A file shorter than N records yields only the whole records that were read. The partial one is
  // dropped by the integer division, and the loop stops.
  for (std::int64_t k = 0; k < count; k += per_chunk) {
    std::int64_t want = std::min<std::int64_t>(per_chunk, count - k);
    std::size_t done = 0;
    FileError error = db.data.Read(db.data_start + k * length, chunk.data(),
                                   static_cast<std::size_t>(want * length), &done);
    if (error != FileError::kNone) return edb::FileErrorCode(error);
    std::int64_t got = static_cast<std::int64_t>(done) / length;
    for (std::int64_t r = 0; r < got; ++r) {
      const unsigned char* record = chunk.data() + r * length;
      // A negative serial in the first four bytes marks a record deleted (DbDelete negates it).
      // live_only skips such records.
      if (live_only && GetI32(record) < 0) continue;
      for (const Field& f : db.fields) {
        // One entry for each memo field of each record, in record order, whatever value that field
        // holds.
        if (edb::IsMemoType(f.type)) firsts->push_back(GetI32(record + f.offset));
      }
    }
    if (got < want) break;
  }
  return dberr::kOk;
}

// Whether another record's field starts its chain at block first too (a purge cut short by a
// crash leaves such copies): such a chain is not the record's own to reuse or free.
bool SharedChain(OpenDb& db, std::int32_t first) {
  // Reads every record, deleted ones included, so the cost grows with the file. If the read fails,
  // the chain counts as not shared.
  std::vector<std::int32_t> firsts;
  if (ReadChainFirsts(db, false, &firsts) != dberr::kOk) return false;
  // The record's own field accounts for one copy, so a count above one means another holder.
  return std::count(firsts.begin(), firsts.end(), first) > 1;
}

// Writes the values into a record image, the memo values through the memo file.
int PutValues(OpenDb& db, const std::vector<DbValue>& values, unsigned char* image) {
  // Values beyond the field count are ignored. Fields beyond the values keep the bytes already in
  // the image.
  std::size_t count = std::min(values.size(), db.fields.size());
  // Clears memo.held_firsts whenever PutValues returns, error returns included. Until then it
  // collects each chain this call writes.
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
      // A shared chain is not handed over for reuse. Passing 0 writes a fresh chain and leaves the
      // shared one as it is.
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

// Checks every value before anything is written, so a mismatch in a later field stops the whole
// call.
bool ValuesFit(const OpenDb& db, const std::vector<DbValue>& values) {
  std::size_t count = std::min(values.size(), db.fields.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!KindFits(db.fields[i], values[i].kind)) return false;
  }
  return true;
}

// Paths are GBK on Windows, where '\\' and '/' separate and a double-byte character's trail
// byte can equal '\\'; elsewhere they are the system's bytes and only '/' separates.
#ifdef _WIN32
constexpr bool kGbkPaths = true;
#else
constexpr bool kGbkPaths = false;
#endif

// The start of the file name part of a path, and the position of the last '.' in it (npos
// when none).
void SplitFileName(const std::string& path, std::size_t* name, std::size_t* dot) {
  *name = 0;
  *dot = std::string::npos;
  // On Windows, a byte from 0x81 to 0xFE and the byte after it are skipped as one character, so
  // its trail byte is never taken as '\\' or '.'.
  std::size_t i = 0;
  while (i < path.size()) {
    auto c = static_cast<unsigned char>(path[i]);
    if (kGbkPaths && c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    // Each separator resets the dot, so a dot in a directory name does not count: "dir.x/file" has
    // no extension dot.
    if (c == '/' || (kGbkPaths && c == '\\')) {
      *name = i + 1;
      *dot = std::string::npos;
    }
    // The last dot wins: in "a.b.c", dot points at the second '.'.
    if (c == '.') *dot = i;
    i += 1;
  }
}

// The position of the extension's dot, or npos when the file name has none.
std::size_t ExtensionDot(const std::string& path) {
  std::size_t name = 0;
  std::size_t dot = 0;
  SplitFileName(path, &name, &dot);
  return dot;
}

std::string FileNameOf(const std::string& path) {
  std::size_t name = 0;
  std::size_t dot = 0;
  SplitFileName(path, &name, &dot);
  return path.substr(name);
}

// Compared with SamePath, so two spellings of one file find the same open database.
OpenDb* FindOpen(const std::string& full_path) {
  for (auto& db : g_open) {
    if (SamePath(db->path, full_path)) return db.get();
  }
  return nullptr;
}

// The header of a new data file: header, field count, descriptors.
std::vector<unsigned char> NewDataHeader(const std::vector<DbField>& fields, double created) {
  // Field offsets start at 4 because each record's first four bytes hold its serial. The record
  // length ends as 4 plus the sum of every field's width.
  std::size_t n = fields.size();
  std::vector<unsigned char> image(edb::kDescriptorsOffset + edb::kDescriptorSize * n, 0);
  std::memcpy(image.data(), edb::kDataMagic, 4);
  PutI32(image.data() + 4, edb::kVersion);
  PutF64(image.data() + 8, created);
  // A new file has N = 0 and next serial 1. ReadDataHeader refuses a serial below 1.
  PutI32(image.data() + edb::kCountersOffset, 0);
  PutI32(image.data() + edb::kCountersOffset + 4, 1);
  int offset = 4;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char* d = image.data() + edb::kDescriptorsOffset + edb::kDescriptorSize * i;
    // The image is zero-filled, so a name shorter than its slot is followed by zero bytes.
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    // Only type 10 keeps its length setting; every other type stores 0.
    int setting = fields[i].type == 10 ? fields[i].length_setting : 0;
    PutI32(d + edb::kDescTypeOffset, fields[i].type);
    PutI32(d + edb::kDescFieldOffset, offset);
    PutI32(d + edb::kDescLengthOffset, setting);
    offset += edb::FieldWidth(fields[i].type, setting);
  }
  PutI32(image.data() + edb::kRecordLengthOffset, offset);
  PutI32(image.data() + edb::kFieldCountOffset, static_cast<std::int32_t>(n));
  return image;
}

// A new memo file is one block, the header block. The free count and free head stay 0 from the
// zero fill.
std::vector<unsigned char> NewMemoHeader(double created) {
  std::vector<unsigned char> image(edb::kBlockSize, 0);
  std::memcpy(image.data(), edb::kMemoMagic, 4);
  PutI32(image.data() + 4, edb::kVersion);
  PutF64(image.data() + 8, created);
  PutI32(image.data() + edb::kMemoBlockCountOffset, 1);
  return image;
}

// Fields are checked in order, so the first bad field decides the code. Each name is compared,
// ignoring case, with every earlier name.
int CheckFieldList(const std::vector<DbField>& fields) {
  if (fields.empty()) return dberr::kNoFields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const DbField& f = fields[i];
    if (f.name.size() > edb::kMaxNameBytes || !edb::IsValidName(f.name)) {
      return dberr::kBadFieldName;
    }
    if (f.type < 1 || f.type > 12) return dberr::kBadFieldType;
    if (f.type == 10 && (f.length_setting < 1 || f.length_setting > edb::kMaxFixedText)) {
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
  // A file too short for a header is reported as not a database rather than as a read error.
  if (error == FileError::kEndOfFile) return dberr::kNotDatabase;
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  if (std::memcmp(header, edb::kDataMagic, 4) != 0) return dberr::kNotDatabase;
  db.version = GetI32(header + 4);
  *count = GetI32(header + edb::kCountersOffset);
  std::int32_t serial = GetI32(header + edb::kCountersOffset + 4);
  db.record_length = GetI32(header + edb::kRecordLengthOffset);
  // These damage checks come before the version check, so a damaged header reports kNotDatabase.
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
  // The file must hold every descriptor.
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
    // A name must end with a zero byte inside its slot.
    const void* zero = std::memchr(d, 0, edb::kNameSlot);
    if (zero == nullptr) return dberr::kNotDatabase;
    Field f;
    f.name.assign(reinterpret_cast<const char*>(d),
                  static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - d));
    f.type = GetI32(d + edb::kDescTypeOffset);
    f.offset = GetI32(d + edb::kDescFieldOffset);
    f.length_setting = GetI32(d + edb::kDescLengthOffset);
    if (f.offset < 0 || f.type < 1 || f.type > 12) return dberr::kNotDatabase;
    // Wider fixed text than a valid field list allows is damage.
    if (f.type == 10 && (f.length_setting <= 0 || f.length_setting > edb::kMaxFixedText)) {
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
  // Record 1 starts right after the last descriptor.
  db.data_start = edb::kDescriptorsOffset + descriptors;
  return dberr::kOk;
}

// The checked memo header, and the block count a read-write open repairs it to (-1: none).
struct MemoState {
  // Kept between ReadMemoHeader and RepairMemo so the repair rewrites the header that was already
  // checked.
  unsigned char header[edb::kMemoHeaderSize] = {};
  std::int32_t repaired_blocks = -1;
};

// The checks need free_count below blocks and free_head inside 0..blocks-1. RepairMemo writes 0
// for both when it empties the free list.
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
  // Example: the header says 10 blocks but the file holds 7.5 blocks' worth. whole is 7, and a
  // read-write open repairs the count to 7 while a read-only open is refused. A file without even
  // one whole block repairs to 1.
  std::int64_t whole = size / edb::kBlockSize;
  if (whole < blocks) {
    if (db.read_only) return dberr::kMemoDamaged;
    state->repaired_blocks = static_cast<std::int32_t>(std::max<std::int64_t>(whole, 1));
  }
  // Set only after every check has passed.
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
  // A file shorter than one block is grown to one, so the header has somewhere to go.
  if (error == FileError::kNone && size < edb::kBlockSize) error = db.memo.file.Resize(edb::kBlockSize);
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  PutI32(h + edb::kMemoBlockCountOffset, blocks);
  // The free list is not walked. If its head or count reaches past the new block count, it is
  // emptied whole, and DbRebuildFreeList can rebuild it later.
  if (GetI32(h + edb::kMemoFreeHeadOffset) >= blocks ||
      GetI32(h + edb::kMemoFreeCountOffset) >= blocks) {
    PutI32(h + edb::kMemoFreeCountOffset, 0);
    PutI32(h + edb::kMemoFreeHeadOffset, 0);
  }
  error = db.memo.file.Write(0, h, edb::kMemoHeaderSize);
  if (error != FileError::kNone) return edb::FileErrorCode(error);
  db.memo.known_blocks = blocks;
  return dberr::kOk;
}

// Checks both files and, for a read-write open, repairs short ones: every check comes before
// any repair, so a refused file is left as it was.
int CheckAndRepair(OpenDb& db, const std::string& data_path) {
  // The caller holds the data file's whole-file lock.
  std::int32_t count = 0;
  std::int64_t size = 0;
  int rc = ReadDataHeader(db, &count, &size);
  if (rc != dberr::kOk) return rc;
  // Whole records after data_start. Example: data_start 200, length 36 and size 300 give (300 -
  // 200) / 36 = 2.
  std::int64_t capacity =
      size < db.data_start ? 0 : (size - db.data_start) / db.record_length;
  // A read-only open refuses a file holding fewer than N records. A read-write open lowers N
  // further down instead.
  if (capacity < count && db.read_only) return dberr::kDataSize;

  MemoState memo_state;
  if (db.has_memo) {
    FileMode mode = db.read_only ? FileMode::kRead : FileMode::kReadWrite;
    if (db.memo.file.Open(MemoFilePath(data_path), mode) != FileError::kNone) {
      return dberr::kMemoReadFailed;
    }
    // The memo lock lasts only to the end of this block.
    ScopedLock memo_lock(db.memo.locks, 0, edb::kWholeFile);
    if (memo_lock.error() != FileError::kNone) return edb::LockErrorCode(memo_lock.error());
    rc = ReadMemoHeader(db, &memo_state);
    if (rc != dberr::kOk) return rc;
    if (memo_state.repaired_blocks >= 0) {
      rc = RepairMemo(db, memo_state);
      if (rc != dberr::kOk) return rc;
    }
  }
  // A read-only open stops here, before any write to the data file.
  if (db.read_only) return dberr::kOk;
  // Only N is rewritten; the next serial is kept.
  if (capacity < count) {
    count = static_cast<std::int32_t>(capacity);
    unsigned char raw[4];
    PutI32(raw, count);
    FileError error = db.data.Write(edb::kCountersOffset, raw, sizeof raw);
    if (error != FileError::kNone) return edb::FileErrorCode(error);
  }
  // The file is cut or grown to exactly N records. With size 300 and N = 2, exact is 272 and the
  // partial record is dropped.
  std::int64_t exact = db.data_start + static_cast<std::int64_t>(count) * db.record_length;
  if (size != exact) {
    FileError error = db.data.Resize(exact);
    if (error != FileError::kNone) return edb::FileErrorCode(error);
  }
  return dberr::kOk;
}

void CloseDb(OpenDb* db) {
  // g_current is cleared before the OpenDb is destroyed, so it never points at freed memory.
  if (db == g_current) g_current = nullptr;
  auto it = std::find_if(g_open.begin(), g_open.end(),
                         [db](const std::unique_ptr<OpenDb>& p) { return p.get() == db; });
  if (it != g_open.end()) g_open.erase(it);  // the locks go before the files
}

// Field numbers start at 1; 0 or a number past the last field gives nullptr.
const Field* FindField(const OpenDb& db, int number) {
  if (number < 1 || static_cast<std::size_t>(number) > db.fields.size()) return nullptr;
  return &db.fields[static_cast<std::size_t>(number - 1)];
}

// Locks the first byte of the current record, the same byte that DbModify and DbDelete lock.
DbValue ReadField(OpenDb& db, const Field& field) {
  DbValue empty = EmptyValueOf(field.type);
  std::int64_t at = RecordOffset(db, db.current);
  ScopedLock lock(db.data_locks, at, 1);
  if (lock.error() != FileError::kNone) {
    Fail(edb::LockErrorCode(lock.error()));
    return empty;
  }
  // The buffer holds the widest fixed text, and a memo field's stored first block fits as well.
  unsigned char raw[edb::kMaxFixedText] = {};
  std::size_t width = static_cast<std::size_t>(std::min(field.width, edb::kMaxFixedText));
  std::size_t done = 0;
  FileError error = db.data.Read(at + field.offset, raw, width, &done);
  if (error != FileError::kNone) {
    Fail(edb::FileErrorCode(error));
    return empty;
  }
  // A current record past the end of the file reads short and is reported as kSeekFailed.
  if (done < width) {
    Fail(dberr::kSeekFailed);  // past the end of the data file: no such record
    return empty;
  }
  if (!edb::IsMemoType(field.type)) {
    Succeed();
    return DecodeFixed(field, raw);
  }
  std::string value;
  // The memo value is the chain that starts at the first block stored in the record. Text memos
  // are cut at a zero like fixed text.
  int rc = edb::ReadMemoChain(db.memo, GetI32(raw), &value);
  if (rc != dberr::kOk) {
    Fail(rc);
    return empty;
  }
  Succeed();
  if (IsTextType(field.type)) return DbValue::Text(CutAtZero(std::move(value)));
  return DbValue::Bytes(std::move(value));
}

// Bytes of the data file taken in per positioned read when every record is read.
constexpr std::int64_t kReadAllChunkBytes = 1 << 20;

// The field of records 1..N from records read in large chunks; *unread gets the first record
// whose field is not whole in the file (0: none). Returns the first blocks of a memo field.
bool ReadColumn(OpenDb& db, const Field& field, std::int32_t count, std::vector<DbValue>* values,
                std::vector<std::int32_t>* firsts, std::int64_t* unread) {
  // values must already have count entries. For a memo field, firsts gets one entry per readable
  // record, in record order, and values is left for the caller.
  const bool memo = edb::IsMemoType(field.type);
  const std::int64_t length = db.record_length;
  const std::int64_t per_chunk = std::max<std::int64_t>(1, kReadAllChunkBytes / length);
  std::vector<unsigned char> chunk(
      static_cast<std::size_t>(std::min<std::int64_t>(per_chunk, count) * length));
  std::int64_t readable = 0;
  for (std::int64_t k = 0; k < count; k += per_chunk) {
    std::int64_t want = std::min<std::int64_t>(per_chunk, count - k);
    std::size_t done = 0;
    FileError error = db.data.Read(RecordOffset(db, k + 1), chunk.data(),
                                   static_cast<std::size_t>(want * length), &done);
    if (error != FileError::kNone) return false;
    std::int64_t r = 0;
    for (; r < want; ++r) {
      // Stops at the first record whose field is not whole in what was read. Example: length 36,
      // offset 8, width 4 and done 100 read three records, since the fourth would need 3 * 36 + 12
      // = 120 bytes.
      if (r * length + field.offset + field.width > static_cast<std::int64_t>(done)) break;
      const unsigned char* p = chunk.data() + r * length + field.offset;
      if (memo) {
        firsts->push_back(GetI32(p));
      } else {
        (*values)[static_cast<std::size_t>(k + r)] = DecodeFixed(field, p);
      }
    }
    readable += r;
    if (r < want) break;
  }
  *unread = readable < count ? readable + 1 : 0;
  return true;
}

// Every record's field, read while one whole-file lock on each file keeps writers of other
// opens out, so the records and chains are one consistent state. False when a lock cannot be
// had or a read fails: the caller then reads record by record, which gives exactly what the
// records read one by one give in every such case. *unread as for ReadColumn.
bool ReadAllAtOnce(OpenDb& db, const Field& field, std::vector<DbValue>* values,
                   std::int64_t* unread) {
  // This fails whenever another open holds any lock on the file. The caller then falls back to
  // one-by-one reads.
  ScopedLock data_lock(db.data_locks, 0, edb::kWholeFile);
  if (data_lock.error() != FileError::kNone) return false;
  const bool memo = edb::IsMemoType(field.type);
  std::optional<ScopedLock> memo_lock;
  if (memo) {
    memo_lock.emplace(db.memo.locks, 0, edb::kWholeFile);
    if (memo_lock->error() != FileError::kNone) return false;
  }
  // The counters' own lock lies inside the whole-file lock held now.
  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(db, &count, &serial)) return false;
  count = std::max(count, 0);
  // Prefilled with empty values, so records past the readable ones stay empty.
  values->assign(static_cast<std::size_t>(count), EmptyValueOf(field.type));
  std::vector<std::int32_t> firsts;
  if (!ReadColumn(db, field, count, values, &firsts, unread)) return false;
  if (memo) {
    unsigned char header[edb::kMemoHeaderSize];
    // The block count is read again because other opens may have grown the file. A header value
    // below 1 keeps the count already known.
    if (db.memo.file.ReadExact(0, header, sizeof header) != FileError::kNone) return false;
    std::int32_t blocks = GetI32(header + edb::kMemoBlockCountOffset);
    if (blocks >= 1) db.memo.known_blocks = blocks;
    std::vector<std::string> chains;
    if (edb::ReadMemoChains(db.memo, db.memo.known_blocks, firsts, &chains) != dberr::kOk) {
      return false;
    }
    // There are only as many chains as readable records; later entries keep their empty values.
    for (std::size_t i = 0; i < chains.size(); ++i) {
      (*values)[i] = IsTextType(field.type) ? DbValue::Text(CutAtZero(std::move(chains[i])))
                                            : DbValue::Bytes(std::move(chains[i]));
    }
  }
  // Leaves the current record where reading one by one leaves it, on record N.
  if (count > 0) db.current = count;
  return true;
}

// The records one by one, each with its own locks.
bool ReadAllOneByOne(int field, std::vector<DbValue>* values, int* unread) {
  // Goes through DbRecordCount, DbGoTo and DbRead so each record takes its own locks. Later
  // records are still read after an error, and the first error and its record are what get
  // reported.
  values->clear();
  int count = DbRecordCount();
  int first_error = DbLastError();
  int first_unread = 0;
  values->reserve(static_cast<std::size_t>(count));
  for (int k = 1; k <= count; ++k) {
    DbGoTo(k);
    values->push_back(DbRead(field));
    if (DbLastError() != dberr::kOk && first_error == dberr::kOk) {
      first_error = DbLastError();
      first_unread = k;
    }
  }
  if (unread != nullptr) *unread = first_unread;
  if (first_error != dberr::kOk) return Fail(first_error);
  return Succeed();
}

}  // namespace

// "a/b" becomes "a/b.EDB", and "a/b.dat" stays as it is. "x.d/b" becomes "x.d/b.EDB", because a
// dot in a directory name is not an extension.
std::string DataFilePath(const std::string& path) {
  if (ExtensionDot(path) == std::string::npos) return path + ".EDB";
  return path;
}

// Swaps the extension: "a/b.EDB" becomes "a/b.EDT", and a path without one just gains ".EDT".
std::string MemoFilePath(const std::string& data_path) {
  std::size_t dot = ExtensionDot(data_path);
  return (dot == std::string::npos ? data_path : data_path.substr(0, dot)) + ".EDT";
}

// The field list ends at the first empty name. With names "A", "", "B", only A is created.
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
    // The data file object goes out of scope before the memo file is made.
    DbFile data;
    FileError error = data.Open(data_path, FileMode::kCreate);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
    std::vector<unsigned char> image = NewDataHeader(list, created);
    if (data.Write(0, image.data(), image.size()) != FileError::kNone) {
      return Fail(dberr::kCreateFailed);
    }
  }
  // A memo file is made only when some field has a memo type. If making it fails, the data file
  // has already been created.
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

bool DbOpen(const std::string& path, const std::string& alias, bool read_only) {
  if (path.empty()) return Fail(dberr::kFileNotFound);
  // An alias follows the field-name rules and is refused with kBadFieldName.
  if (!alias.empty() && !edb::IsValidName(alias)) return Fail(dberr::kBadFieldName);
  std::string data_path = DataFilePath(path);
  std::string full = FullPath(data_path);
  // A file already open in this process cannot be opened again.
  if (FindOpen(full) != nullptr) return Fail(dberr::kAlreadyOpen);

  auto db = std::make_unique<OpenDb>();
  db->alias = alias;
  db->path = full;
  db->read_only = read_only;
  FileError error = db->data.Open(data_path, read_only ? FileMode::kRead : FileMode::kReadWrite);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  {
    // The whole-file lock holds while the files are checked and repaired, and is released at the
    // end of this block.
    ScopedLock whole(db->data_locks, 0, edb::kWholeFile);
    if (whole.error() != FileError::kNone) return Fail(edb::LockErrorCode(whole.error()));
    int rc = CheckAndRepair(*db, data_path);
    if (rc != dberr::kOk) return Fail(rc);
  }
  db->current = 1;
  if (db->has_memo) {
    // The callback keeps a raw pointer to its own OpenDb. That pointer stays valid because the
    // callback lives inside that same object.
    db->memo.chain_firsts = [open = db.get()](std::vector<std::int32_t>* firsts) {
      return ReadChainFirsts(*open, false, firsts);
    };
  }
  // A newly opened database becomes the current one.
  g_current = db.get();
  g_open.push_back(std::move(db));
  return Succeed();
}

// An empty name closes the current database. Otherwise an alias match wins, newest open first,
// then a match on file name or full path. A name that matches nothing closes nothing and still
// reports kOk.
void DbClose(const std::string& name) {
  OpenDb* target = nullptr;
  if (name.empty()) {
    target = g_current;
  } else {
    for (auto it = g_open.rbegin(); it != g_open.rend() && target == nullptr; ++it) {
      if (!(*it)->alias.empty() && edb::NamesEqualIgnoringCase((*it)->alias, name)) {
        target = it->get();
      }
    }
    for (auto it = g_open.rbegin(); it != g_open.rend() && target == nullptr; ++it) {
      std::string file = FileNameOf((*it)->path);
      if (edb::NamesEqualIgnoringCase(file, name) || SamePath((*it)->path, FullPath(name))) {
        target = it->get();
      }
    }
  }
  if (target != nullptr) CloseDb(target);
  g_last_error = dberr::kOk;
}

void DbCloseAll() {
  g_current = nullptr;
  while (!g_open.empty()) g_open.pop_back();
  g_last_error = dberr::kOk;
}

// Returns 0 both for an empty database and on failure; DbLastError tells them apart.
int DbRecordCount() {
  OpenDb* db = Current();
  if (db == nullptr) return 0;
  std::int32_t count = 0;
  if (!CountRecords(*db, &count)) return 0;
  Succeed();
  return count;
}

bool DbGoTo(int n) {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  std::int32_t count = 0;
  // A failed count is taken as 0. The move then still goes to record 1 and reports success.
  CountRecords(*db, &count);
  // Clamped: below 1, or an empty database, gives record 1. Past N gives N, so with N = 5,
  // DbGoTo(9) lands on 5.
  if (n < 1 || count == 0) {
    db->current = 1;
  } else {
    db->current = std::min<std::int64_t>(n, count);
  }
  return Succeed();
}

// An unknown field number gives kBadFieldName and a default DbValue, not a typed empty value.
DbValue DbRead(int field) {
  OpenDb* db = Current();
  if (db == nullptr) return {};
  const Field* f = FindField(*db, field);
  if (f == nullptr) {
    Fail(dberr::kBadFieldName);
    return {};
  }
  return ReadField(*db, *f);
}

// Names match ignoring case, and the first matching field is read.
DbValue DbRead(std::string_view field_name) {
  OpenDb* db = Current();
  if (db == nullptr) return {};
  for (const Field& f : db->fields) {
    if (edb::NamesEqualIgnoringCase(f.name, field_name)) return ReadField(*db, f);
  }
  Fail(dberr::kBadFieldName);
  return {};
}

bool DbReadAll(int field, std::vector<DbValue>* values, int* unread) {
  values->clear();
  if (unread != nullptr) *unread = 0;
  OpenDb* db = Current();
  if (db == nullptr) return false;
  const Field* f = FindField(*db, field);
  if (f == nullptr) return Fail(dberr::kBadFieldName);
  std::int64_t past_end = 0;
  // The fallback sets its own error and unread record.
  if (!ReadAllAtOnce(*db, *f, values, &past_end)) return ReadAllOneByOne(field, values, unread);
  if (past_end == 0) return Succeed();
  if (unread != nullptr) *unread = static_cast<int>(past_end);
  return Fail(dberr::kSeekFailed);  // as a read of a record past the end of the file fails
}

// The whole current record is read first, so fields without values keep their old bytes. The
// read-only check comes after this read, so a missing record reports kNoCurrentRecord first.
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
  // Memo chains go into the memo file before the record is written. A failed record write leaves
  // them written.
  int rc = PutValues(*db, values, image.data());
  if (rc != dberr::kOk) return Fail(rc);
  // The serial is never rewritten: another open may have marked the record meanwhile.
  error = db->data.Write(at + 4, image.data() + 4, image.size() - 4);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  return Succeed();
}

bool DbAppend(const std::vector<DbValue>& values) {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  if (!ValuesFit(*db, values)) return Fail(dberr::kBadFieldType);
  if (db->read_only) return Fail(dberr::kAccessDenied);
  // Unlike counting, an append does not wait: a held counters' lock fails at once.
  FileError lock = LockCounters(*db, false);
  if (lock != FileError::kNone) return Fail(edb::LockErrorCode(lock));
  // Releases the counters' lock on every return below.
  struct Unlock {
    OpenDb& db;
    ~Unlock() { db.data_locks.Release(edb::kCountersOffset, 1); }
  } unlock{*db};

  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(*db, &count, &serial)) return false;
  count = std::max(count, 0);
  serial = std::max(serial, 1);
  // At the largest 32-bit value, the append is refused before anything is written.
  if (count == std::numeric_limits<std::int32_t>::max() ||
      serial == std::numeric_limits<std::int32_t>::max()) {
    return Fail(dberr::kDiskFull);
  }
  // Zeroed, so fields without a value store zeros.
  std::vector<unsigned char> image(static_cast<std::size_t>(db->record_length), 0);
  PutI32(image.data(), serial);
  int rc = PutValues(*db, values, image.data());
  if (rc != dberr::kOk) return Fail(rc);

  // The new record goes after the last: with N = 4 it is record 5.
  std::int64_t at = RecordOffset(*db, static_cast<std::int64_t>(count) + 1);
  {
    ScopedLock slot(db->data_locks, at, 1);
    if (slot.error() != FileError::kNone) return Fail(edb::LockErrorCode(slot.error()));
    FileError error = db->data.Write(at, image.data(), image.size());
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  }
  // The counters are written after the record. If a crash falls between the two, the extra record
  // lies past N, and the next read-write open cuts it off.
  unsigned char counters[8];
  PutI32(counters, count + 1);
  PutI32(counters + 4, serial + 1);
  FileError error = db->data.Write(edb::kCountersOffset, counters, sizeof counters);
  if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  // The appended record becomes the current one.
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
  // A record already deleted succeeds without a write, even when read-only. Only DbPurge takes its
  // space back.
  if (serial > 0) {
    if (db->read_only) return Fail(dberr::kAccessDenied);
    PutI32(raw, -serial);
    error = db->data.Write(at, raw, sizeof raw);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  }
  return Succeed();
}

bool DbPurge() {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  // Reset to record 1 before anything else, even when the purge then fails.
  db->current = 1;
  ScopedLock whole(db->data_locks, 0, edb::kWholeFile);
  if (whole.error() != FileError::kNone) return Fail(edb::LockErrorCode(whole.error()));
  std::int32_t count = 0;
  std::int32_t serial = 0;
  if (!ReadCounters(*db, &count, &serial)) return false;
  count = std::max(count, 0);

  const std::int64_t length = db->record_length;
  const std::int64_t per_chunk = std::clamp<std::int64_t>(edb::kPurgeChunkBytes / length, 1,
                                                          std::max<std::int32_t>(count, 1));
  std::vector<unsigned char> chunk(static_cast<std::size_t>(per_chunk * length));
  std::int64_t read_index = 0;
  std::int64_t kept = 0;
  std::int64_t dropped = 0;
  // Chains that live records start too are not freed with a dropped record (copies that a
  // purge cut short by a crash leaves behind share them).
  std::unordered_set<std::int32_t> live_firsts;
  bool live_read = false;
  // Compacts in place. Each chunk's kept records slide to its front and are written at position
  // kept, which is never past read_index, so no unread record is overwritten.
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
        // The ranges can overlap, hence memmove.
        if (out != r) std::memmove(chunk.data() + out * length, record, static_cast<std::size_t>(length));
        ++out;
        continue;
      }
      // A read-only open fails only once there is a deleted record to drop.
      if (db->read_only) return Fail(dberr::kAccessDenied);
      // Live first blocks are read once, when the first deleted record is met, before any chain is
      // given up.
      if (!live_read) {
        std::vector<std::int32_t> firsts;
        int rc = ReadChainFirsts(*db, true, &firsts);
        if (rc != dberr::kOk) return Fail(rc);
        live_firsts.insert(firsts.begin(), firsts.end());
        live_read = true;
      }
      for (const Field& f : db->fields) {
        // Only a memo field is four bytes wide; a narrower one may end the record.
        if (!edb::IsMemoType(f.type)) continue;
        std::int32_t first = GetI32(record + f.offset);
        // A first block of 0 or less has no chain to give up.
        if (first <= 0 || live_firsts.count(first) != 0) continue;
        std::int32_t none = 0;
        // Writing an empty value over the chain is how a dropped record gives up its blocks.
        int rc = edb::WriteMemoChain(db->memo, {}, first, &none);
        if (rc != dberr::kOk) return Fail(rc);
      }
      ++dropped;
    }
    // Nothing is rewritten before the first dropped record, so those chunks stay where they were.
    if (dropped > 0 && out > 0) {
      error = db->data.Write(db->data_start + kept * length, chunk.data(),
                             static_cast<std::size_t>(out * length));
      if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
    }
    kept += out;
    read_index += got;
    if (got < want) break;
  }
  if (dropped > 0) {
    unsigned char raw[4];
    PutI32(raw, static_cast<std::int32_t>(kept));
    // N is lowered before the file is cut to the kept records.
    FileError error = db->data.Write(edb::kCountersOffset, raw, sizeof raw);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
    error = db->data.Resize(db->data_start + kept * length);
    if (error != FileError::kNone) return Fail(edb::FileErrorCode(error));
  }
  return Succeed();
}

bool DbRebuildFreeList() {
  OpenDb* db = Current();
  if (db == nullptr) return false;
  // Refused when read-only even if there is no memo file.
  if (db->read_only) return Fail(dberr::kAccessDenied);
  if (!db->has_memo) return Succeed();
  ScopedLock whole(db->data_locks, 0, edb::kWholeFile);
  if (whole.error() != FileError::kNone) return Fail(edb::LockErrorCode(whole.error()));
  // Only the memo header's first byte is locked, together with the whole data file.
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
  // The free list is worked out from the header's block count and the chains of all records,
  // deleted ones included.
  rc = edb::RebuildFreeList(db->memo, GetI32(header + edb::kMemoBlockCountOffset), firsts, {},
                            &head, &count);
  if (rc != dberr::kOk) return Fail(rc);
  // The header is written only if the head or count has changed.
  if (GetI32(header + edb::kMemoFreeHeadOffset) == head &&
      GetI32(header + edb::kMemoFreeCountOffset) == count) {
    return Succeed();
  }
  PutI32(header + edb::kMemoFreeHeadOffset, head);
  PutI32(header + edb::kMemoFreeCountOffset, count);
  if (db->memo.file.Write(0, header, sizeof header) != FileError::kNone) {
    return Fail(dberr::kMemoAccess);
  }
  return Succeed();
}

int DbCurrentRecord() {
  // 0 when no database is current. The last error is left alone.
  return g_current == nullptr ? 0 : static_cast<int>(g_current->current);
}

int DbLastError() { return g_last_error; }

std::string DbErrorText(int code) {
  struct Entry {
    int code;
    const char* text;
  };
  // GBK texts.
  static constexpr Entry kTexts[] = {
      {-2, "\xB4\xB4\xBD\xA8\xCA\xFD\xBE\xDD\xBF\xE2\xCA\xA7\xB0\xDC"},  // 创建数据库失败
      {-3, "\xD6\xB8\xB6\xA8\xCE\xC4\xBC\xFE\xCE\xB4\xD5\xD2\xB5\xBD"},  // 指定文件未找到
      {-4, "\xCE\xDE\xD0\xA7\xB5\xC4\xC2\xB7\xBE\xB6"},  // 无效的路径
      {-5, "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xB9\xFD\xB6\xE0"},  // 打开文件过多
      {-6, "\xD6\xB8\xB6\xA8\xCE\xC4\xBC\xFE\xB2\xBB\xC4\xDC\xB1\xBB\xB7\xC3\xCE\xCA"},  // 指定文件不能被访问
      {-7, "\xCE\xDE\xD0\xA7\xB5\xC4\xCE\xC4\xBC\xFE\xBA\xC5"},  // 无效的文件号
      {-8, "\xB2\xBB\xC4\xDC\xC9\xBE\xB3\xFD\xCF\xD6\xD0\xD0\xB9\xA4\xD7\xF7\xC4\xBF\xC2\xBC"},  // 不能删除现行工作目录
      {-9, "\xB4\xB4\xBD\xA8\xC4\xBF\xC2\xBC\xB9\xFD\xB6\xE0"},  // 创建目录过多
      {-10, "\xCE\xC4\xBC\xFE\xD6\xB8\xD5\xEB\xB6\xA8\xCE\xBB\xCA\xA7\xB0\xDC"},  // 文件指针定位失败
      {-11, "\xB7\xC3\xCE\xCA\xCE\xC4\xBC\xFE\xCA\xB1\xD3\xB2\xBC\xFE\xB2\xFA\xC9\xFA\xB9\xCA\xD5\xCF"},  // 访问文件时硬件产生故障
      {-12, "\xB7\xC3\xCE\xCA\xCE\xC4\xBC\xFE\xCA\xB1\xB2\xFA\xC9\xFA\xB9\xB2\xCF\xED\xB3\xE5\xCD\xBB"},  // 访问文件时产生共享冲突
      {-13, "\xBC\xD3\xCB\xF8\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC"},  // 加锁文件失败
      {-14, "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xB9\xBB"},  // 磁盘空间不够
      {-15, "\xD2\xD1\xBE\xAD\xB5\xBD\xB4\xEF\xCE\xC4\xBC\xFE\xCE\xB2"},  // 已经到达文件尾
      {-16, "\xD7\xD6\xB6\xCE\xCA\xFD\xC4\xBF\xB1\xD8\xD0\xEB\xB4\xF3\xD3\xDA 0 "},  // 字段数目必须大于 0
      {-17, "\xCE\xDE\xD0\xA7\xB5\xC4\xD7\xD6\xB6\xCE\xC0\xE0\xD0\xCD"},  // 无效的字段类型
      // 无效的字段名称。名称首字符必须为全半角字母或汉字，其他字符必须为全半角字母、全半角数字或汉字。名称长度必须小于 16 字符
      {-18, "\xCE\xDE\xD0\xA7\xB5\xC4\xD7\xD6\xB6\xCE\xC3\xFB\xB3\xC6\xA1\xA3\xC3\xFB\xB3\xC6\xCA\xD7"
            "\xD7\xD6\xB7\xFB\xB1\xD8\xD0\xEB\xCE\xAA\xC8\xAB\xB0\xEB\xBD\xC7\xD7\xD6\xC4\xB8\xBB\xF2"
            "\xBA\xBA\xD7\xD6\xA3\xAC\xC6\xE4\xCB\xFB\xD7\xD6\xB7\xFB\xB1\xD8\xD0\xEB\xCE\xAA\xC8\xAB"
            "\xB0\xEB\xBD\xC7\xD7\xD6\xC4\xB8\xA1\xA2\xC8\xAB\xB0\xEB\xBD\xC7\xCA\xFD\xD7\xD6\xBB\xF2"
            "\xBA\xBA\xD7\xD6\xA1\xA3\xC3\xFB\xB3\xC6\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD0\xA1\xD3\xDA"
            " 16 \xD7\xD6\xB7\xFB"},
      {-19, "\xCE\xDE\xD0\xA7\xB5\xC4\xD7\xD6\xB6\xCE\xB3\xDF\xB4\xE7"},  // 无效的字段尺寸
      {-20, "\xB4\xE6\xD4\xDA\xD6\xD8\xB8\xB4\xB5\xC4\xD7\xD6\xB6\xCE\xC3\xFB\xB3\xC6"},  // 存在重复的字段名称
      {-22, "\xD6\xB8\xB6\xA8\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7\xCA\xFD\xBE\xDD\xBF\xE2\xCE\xC4\xBC\xFE"},  // 指定文件不是数据库文件
      // 指定数据库文件版本太高，无法读入，请升级系统软件
      {-23, "\xD6\xB8\xB6\xA8\xCA\xFD\xBE\xDD\xBF\xE2\xCE\xC4\xBC\xFE\xB0\xE6\xB1\xBE\xCC\xAB\xB8\xDF"
            "\xA3\xAC\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xEB\xA3\xAC\xC7\xEB\xC9\xFD\xBC\xB6\xCF\xB5\xCD\xB3"
            "\xC8\xED\xBC\xFE"},
      {-28, "\xBC\xD3\xCB\xF8\xCA\xA7\xB0\xDC"},  // 加锁失败
      {-35, "\xB6\xC1\xC8\xEB\xCA\xFD\xBE\xDD\xBF\xE2\xB8\xA8\xD6\xFA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC"},  // 读入数据库辅助文件失败
      // 数据库辅助文件的版本与数据库本身不一致
      {-36, "\xCA\xFD\xBE\xDD\xBF\xE2\xB8\xA8\xD6\xFA\xCE\xC4\xBC\xFE\xB5\xC4\xB0\xE6\xB1\xBE\xD3\xEB"
            "\xCA\xFD\xBE\xDD\xBF\xE2\xB1\xBE\xC9\xED\xB2\xBB\xD2\xBB\xD6\xC2"},
      // 指定文件不是数据库辅助文件或已被损坏
      {-37, "\xD6\xB8\xB6\xA8\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7\xCA\xFD\xBE\xDD\xBF\xE2\xB8\xA8\xD6\xFA"
            "\xCE\xC4\xBC\xFE\xBB\xF2\xD2\xD1\xB1\xBB\xCB\xF0\xBB\xB5"},
      {-38, "\xD6\xB8\xB6\xA8\xCA\xFD\xBE\xDD\xBF\xE2\xD2\xD1\xBE\xAD\xB1\xBB\xB4\xF2\xBF\xAA"},  // 指定数据库已经被打开
      {-48, "\xCA\xFD\xBE\xDD\xBF\xE2\xCE\xC4\xBC\xFE\xB3\xDF\xB4\xE7\xB4\xED\xCE\xF3"},  // 数据库文件尺寸错误
      {-50, "\xB4\xB4\xBD\xA8\xCA\xFD\xBE\xDD\xBF\xE2\xB8\xA8\xD6\xFA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC"},  // 创建数据库辅助文件失败
      {-59, "\xB7\xC3\xCE\xCA\xCA\xFD\xBE\xDD\xBF\xE2\xB5\xC4\xB8\xA8\xD6\xFA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC"},  // 访问数据库的辅助文件失败
      {-60, "\xCF\xD6\xD0\xD0\xBC\xC7\xC2\xBC\xB2\xBB\xB4\xE6\xD4\xDA"},  // 现行记录不存在
      {-65, "\xC8\xA1\xCA\xFD\xBE\xDD\xBF\xE2\xBC\xC7\xC2\xBC\xCA\xFD\xCA\xA7\xB0\xDC"},  // 取数据库记录数失败
      {-67, "\xCE\xB4\xC9\xE8\xD6\xC3\xB5\xB1\xC7\xB0\xCA\xFD\xBE\xDD\xBF\xE2"},  // 未设置当前数据库
  };
  // Codes are matched exactly in this table. A code not listed gets an empty string.
  for (const Entry& e : kTexts) {
    if (e.code == code) return e.text;
  }
  return {};
}

}  // namespace mv
