// The two files of a record database, byte for byte. Both files are read and written by
// programs already in users' hands, so nothing here may change.
//
// All integers are little-endian two's complement; 32-bit fields are signed. Names are GBK.
//
// Data file (e.g. Mv.edb):
//   offset          size              content
//   0               112               header (below)
//   112             4                 field count n (at least 1)
//   116             72 * n            field descriptors, in field order
//   116 + 72 * n    recLen * N        records 1..N; this offset is the "data start"
//
// Data file header:
//   0    4   magic "WEDB" (57 45 44 42)
//   4    4   version 0x00010000; a file of a higher version is refused
//   8    8   created: double, days since 1899-12-30 00:00 local time, whole seconds
//   16   4   record count N, deleted-marked records included      \ the "counters": always
//   20   4   next serial: given to the next appended record (>= 1)  / read from disk, locked
//   24   4   record length: 4 + the sum of the field widths
//   28   84  zero
//
// Field descriptor (72 bytes):
//   0    17  name: at most 16 bytes and a zero byte; unused bytes zero
//   17   3   zero
//   20   4   type code 1..12 (see FieldWidth)
//   24   4   offset of the field inside a record: 4 for the first, then packed
//   28   4   length setting: 1..1024 for code 10, 0 otherwise
//   32   40  zero
//
// Record (record length bytes; record k at data start + (k - 1) * recLen):
//   0    4   serial: positive while live, negated once marked deleted
//   4    ..  the fields at their offsets. Codes 11 and 12 hold the first memo block of the
//            value (0 for the empty value).
//
// Memo file (same path, extension "EDT"): 512-byte blocks, block b at 512 * b.
// Block 0, the memo header:
//   0    4   magic "WEDT" (57 45 44 54)
//   4    4   version: must equal the data file's
//   8    8   created, as in the data file
//   16   4   block count B, block 0 included
//   20   4   free count F
//   24   4   free head: first block of the free list, 0 when empty
//   28   484 zero
// Every other block:
//   0    4   previous: the block before in the value's chain (0 in the first), or in the
//            free list
//   4    4   next: the next block of the chain or free list, 0 in the last
//   8    4   length: data bytes used, 1..500 in a used block, 0 in a free block
//   12   500 data, zero after the used bytes
// A value of L bytes takes ceil(L / 500) blocks, all but the last full.
//
// Invariants of a sound pair: 1 <= B; 0 <= F < B; 0 <= free head < B; the data file is at
// least data start + N * recLen long (a read-write open cuts it to exactly that); the memo
// file holds at least B * 512 bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mv::edb {

static_assert(std::endian::native == std::endian::little, "the files are little-endian");

inline constexpr char kDataMagic[4] = {'W', 'E', 'D', 'B'};
inline constexpr char kMemoMagic[4] = {'W', 'E', 'D', 'T'};
inline constexpr std::int32_t kVersion = 0x00010000;

inline constexpr int kHeaderSize = 112;
inline constexpr int kFieldCountOffset = 112;
inline constexpr int kDescriptorsOffset = 116;
inline constexpr int kDescriptorSize = 72;
inline constexpr int kCountersOffset = 16;  // N, then the next serial
inline constexpr int kRecordLengthOffset = 24;
inline constexpr int kMaxNameBytes = 16;
inline constexpr int kNameSlot = 17;
inline constexpr int kDescTypeOffset = 20;
inline constexpr int kDescFieldOffset = 24;
inline constexpr int kDescLengthOffset = 28;
inline constexpr int kMaxFixedText = 1024;

inline constexpr int kBlockSize = 512;
inline constexpr int kBlockHeaderSize = 12;
inline constexpr int kBlockData = 500;
inline constexpr int kMemoHeaderSize = 32;
inline constexpr int kMemoBlockCountOffset = 16;
inline constexpr int kMemoFreeCountOffset = 20;
inline constexpr int kMemoFreeHeadOffset = 24;

// The whole-file lock range.
inline constexpr std::int64_t kWholeFile = 0x7FFFFFFF;
// Bytes moved per read and write during a purge.
inline constexpr int kPurgeChunkBytes = 163840;

inline std::int32_t GetI32(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void PutI32(unsigned char* p, std::int32_t v) { std::memcpy(p, &v, 4); }
inline double GetF64(const unsigned char* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void PutF64(unsigned char* p, double v) { std::memcpy(p, &v, 8); }

// Field type codes (a descriptor's "type code", offset 20) and what a field of each holds:
enum class FieldType : std::int32_t {
  kUInt8 = 1,       // 1 byte
  kInt16 = 2,       // 2 bytes
  kInt32 = 3,       // 4 bytes
  kInt64 = 4,       // 8 bytes
  kFloat32 = 5,     // 4 bytes
  kFloat64 = 6,     // 8 bytes
  kBool = 7,        // 1 byte, 0 or 1
  kDateTime = 8,    // 8 bytes: a double, days since 1899-12-30; read clamped (kMin/kMaxDays)
  kValue32 = 9,     // 4 bytes, not used by this system
  kFixedText = 10,  // the length setting's bytes (1..1024), read up to the first zero byte
  kBytes = 11,      // 4 bytes: the first memo block of the value
  kText = 12,       // 4 bytes: the first memo block; read up to the first zero byte
};
inline constexpr std::int32_t kFirstType = 1;
inline constexpr std::int32_t kLastType = 12;
inline constexpr double kMinDays = -657434.0;
inline constexpr double kMaxDays = 2958465.0;

inline FieldType TypeOf(int code) { return static_cast<FieldType>(code); }

// Bytes a field of the type code takes in a record; 0 for an unknown code.
inline int FieldWidth(int type, int length_setting) {
  switch (TypeOf(type)) {
    case FieldType::kUInt8:
    case FieldType::kBool:
      return 1;
    case FieldType::kInt16:
      return 2;
    case FieldType::kInt32:
    case FieldType::kFloat32:
    case FieldType::kValue32:
    case FieldType::kBytes:
    case FieldType::kText:
      return 4;
    case FieldType::kInt64:
    case FieldType::kFloat64:
    case FieldType::kDateTime:
      return 8;
    case FieldType::kFixedText:
      return length_setting;
  }
  return 0;
}

inline bool IsMemoType(int type) {
  return TypeOf(type) == FieldType::kBytes || TypeOf(type) == FieldType::kText;
}

}  // namespace mv::edb
