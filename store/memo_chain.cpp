// Memo chains written: a value in place of an old chain with block reuse, the free list and
// the trim of free blocks at the end; and the free list rebuilt from the chains in use.
//
// Bytes on disk are not trusted. A chain is followed only while each link is in 1..B-1, was
// not met before, and (when writing) the block points back to the block it came from and is
// in use; a free-list block is taken only when it is really free. Whatever fails these checks
// is left alone rather than overwritten: a damaged file may leak blocks, but one value is
// never written into another's blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "store/db_internal.h"
#include "store/record_db.h"
#include "store/record_format.h"

namespace mv::edb {
namespace {

struct BlockHead {
  std::int32_t prev = 0;
  std::int32_t next = 0;
  std::int32_t length = 0;
};

BlockHead HeadOf(const unsigned char* raw) {
  return {GetI32(raw), GetI32(raw + 4), GetI32(raw + 8)};
}

// Blocks read at once by a scan of the whole memo file (64 KiB).
constexpr std::int32_t kScanSpanBlocks = 128;

// Hands visit(block number, its header) each block 1..B-1 in file order until visit returns
// false: read in spans under one lock of the whole file, or, while another open holds a lock
// on it, block by block under each block's lock. Returns 0 or a last-error code.
template <typename Visit>
int VisitBlockHeads(MemoFile& memo, Visit visit) {
  ScopedLock whole(memo.locks, 0, kWholeFile);
  if (whole.error() != FileError::kNone) {
    std::int32_t blocks = 0;
    int rc = PeekBlockCount(memo, &blocks);
    if (rc != dberr::kOk) return rc;
    for (std::int32_t b = 1; b < blocks; ++b) {
      ScopedLock lock(memo.locks, BlockOffset(b), 1);
      if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
      unsigned char raw[kBlockHeaderSize];
      FileError error = memo.file.ReadExact(BlockOffset(b), raw, sizeof raw);
      if (error == FileError::kEndOfFile) break;
      if (error != FileError::kNone) return dberr::kMemoAccess;
      if (!visit(b, HeadOf(raw))) break;
    }
    return dberr::kOk;
  }
  unsigned char header[kMemoHeaderSize];
  if (memo.file.ReadExact(0, header, sizeof header) != FileError::kNone) return dberr::kMemoAccess;
  std::int32_t blocks = GetI32(header + kMemoBlockCountOffset);
  if (blocks >= 1) memo.known_blocks = blocks;
  std::vector<unsigned char> span(static_cast<std::size_t>(kScanSpanBlocks) * kBlockSize);
  for (std::int32_t from = 1; from < blocks; from += kScanSpanBlocks) {
    std::int32_t count = std::min(kScanSpanBlocks, blocks - from);
    std::size_t done = 0;
    if (memo.file.Read(BlockOffset(from), span.data(),
                       static_cast<std::size_t>(count) * kBlockSize, &done) != FileError::kNone) {
      return dberr::kMemoAccess;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      std::size_t at = static_cast<std::size_t>(i) * kBlockSize;
      if (at + kBlockHeaderSize > done) return dberr::kOk;  // the file ends early
      if (!visit(from + i, HeadOf(span.data() + at))) return dberr::kOk;
    }
  }
  return dberr::kOk;
}

class MemoWriter {
 public:
  explicit MemoWriter(MemoFile& memo) : memo_(memo) {}
  ~MemoWriter() {
    if (loaded_) memo_.locks.Release(0, 1);
  }
  MemoWriter(const MemoWriter&) = delete;
  MemoWriter& operator=(const MemoWriter&) = delete;

  int Write(std::string_view value, std::int32_t old_first, std::int32_t* new_first);

 private:
  int LoadHeader();
  int StoreHeader();
  int ReadHead(std::int32_t b, BlockHead* head);
  int WriteHead(std::int32_t b, const BlockHead& head);
  int WriteBlock(std::int32_t b);
  int FindOwnChain(std::int32_t first);
  int FirstHeldByOthers(std::size_t* held);
  int TakeBlock(std::int32_t* f);
  int TakeFreeHead(std::int32_t* f, bool* taken);
  int RebuildFromChains();
  int FreeRest(bool* freed_last);
  int TrimTail();

  MemoFile& memo_;
  bool loaded_ = false;
  unsigned char header_[kMemoHeaderSize] = {};
  std::int32_t blocks_ = 0;
  std::int32_t free_count_ = 0;
  std::int32_t free_head_ = 0;
  std::vector<std::int32_t> own_;  // the old chain's blocks this write may reuse and free
  std::size_t own_next_ = 0;        // the next of them to reuse
  VisitedBlocks touched_;           // blocks this write has taken, freed or may free
  std::vector<std::int32_t> taken_;  // blocks this write has taken, in order
  std::array<unsigned char, kBlockSize> block_{};  // the pending block's image
};

int MemoWriter::LoadHeader() {
  if (loaded_) return dberr::kOk;
  FileError lock = memo_.locks.Acquire(0, 1);
  if (lock != FileError::kNone) return LockErrorCode(lock);
  if (memo_.file.ReadExact(0, header_, sizeof header_) != FileError::kNone) {
    memo_.locks.Release(0, 1);
    return dberr::kMemoAccess;
  }
  loaded_ = true;
  blocks_ = GetI32(header_ + kMemoBlockCountOffset);
  free_count_ = GetI32(header_ + kMemoFreeCountOffset);
  free_head_ = GetI32(header_ + kMemoFreeHeadOffset);
  if (blocks_ < 1) blocks_ = 1;
  // A free list that does not fit its own header is not followed.
  if (free_count_ < 0 || free_count_ >= blocks_ || free_head_ < 0 || free_head_ >= blocks_) {
    free_count_ = 0;
    free_head_ = 0;
  }
  return dberr::kOk;
}

int MemoWriter::StoreHeader() {
  PutI32(header_ + kMemoBlockCountOffset, blocks_);
  PutI32(header_ + kMemoFreeCountOffset, free_count_);
  PutI32(header_ + kMemoFreeHeadOffset, free_head_);
  if (memo_.file.Write(0, header_, sizeof header_) != FileError::kNone) return dberr::kMemoAccess;
  memo_.known_blocks = blocks_;
  return dberr::kOk;
}

// A block past the end of the file reads as a free block of zeros.
int MemoWriter::ReadHead(std::int32_t b, BlockHead* head) {
  ScopedLock lock(memo_.locks, BlockOffset(b), 1);
  if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
  unsigned char raw[kBlockHeaderSize] = {};
  std::size_t done = 0;
  if (memo_.file.Read(BlockOffset(b), raw, sizeof raw, &done) != FileError::kNone) {
    return dberr::kMemoAccess;
  }
  *head = HeadOf(raw);
  return dberr::kOk;
}

int MemoWriter::WriteHead(std::int32_t b, const BlockHead& head) {
  ScopedLock lock(memo_.locks, BlockOffset(b), 1);
  if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
  unsigned char raw[kBlockHeaderSize];
  PutI32(raw, head.prev);
  PutI32(raw + 4, head.next);
  PutI32(raw + 8, head.length);
  if (memo_.file.Write(BlockOffset(b), raw, sizeof raw) != FileError::kNone) {
    return dberr::kMemoAccess;
  }
  return dberr::kOk;
}

int MemoWriter::WriteBlock(std::int32_t b) {
  ScopedLock lock(memo_.locks, BlockOffset(b), 1);
  if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
  if (memo_.file.Write(BlockOffset(b), block_.data(), block_.size()) != FileError::kNone) {
    return dberr::kMemoAccess;
  }
  return dberr::kOk;
}

// The old chain from its first block, as far as this write may reuse and free it: while each
// link is in range, not met before, its block points back to the block it came from and holds
// 1..500 bytes, and no other value's chain may run into it. Whatever fails is left alone.
int MemoWriter::FindOwnChain(std::int32_t first) {
  own_.clear();
  own_next_ = 0;
  VisitedBlocks seen;
  std::int32_t prev = 0;
  for (std::int32_t b = first; BlockInRange(memo_, b) && seen.Add(b);) {
    BlockHead head;
    int rc = ReadHead(b, &head);
    if (rc != dberr::kOk) return rc;
    if (head.prev != prev || head.length < 1 || head.length > kBlockData) break;
    own_.push_back(b);
    prev = b;
    b = head.next;
  }
  if (own_.size() >= 2) {
    // A link and its back link can both be damaged into another value's chain.
    std::size_t held = own_.size();
    int rc = FirstHeldByOthers(&held);
    if (rc != dberr::kOk) return rc;
    own_.resize(held);
  }
  for (std::int32_t b : own_) touched_.Add(b);
  return dberr::kOk;
}

// The position in own_ (from 1) of its first block that another value's chain may run into:
// one that another record's field starts at, or that a block other than its own predecessor
// links to (a reader follows any block of 0..500 bytes, used or not). Only the links into a
// block tell whose it is, and the format keeps no link back that can be trusted, so this
// reads every record's first blocks and every block's header: the time grows with the files,
// the memory does not (one chunk of records, then one span of blocks, and own_ sorted).
int MemoWriter::FirstHeldByOthers(std::size_t* held) {
  std::vector<std::pair<std::int32_t, std::size_t>> index;  // (block, position), from 1
  for (std::size_t i = 1; i < own_.size(); ++i) index.emplace_back(own_[i], i);
  std::sort(index.begin(), index.end());
  auto position_of = [&index](std::int32_t b) {
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(b, std::size_t{0}));
    return it != index.end() && it->first == b ? it->second : SIZE_MAX;
  };
  // A chain two records share is not reused (the records see to that): every record holding
  // the old first block is this value's.
  auto started_at = [&](std::int32_t f) {
    if (f != own_.front()) *held = std::min(*held, position_of(f));
    return *held > 1;
  };
  if (!memo_.visit_chain_firsts) return dberr::kMemoAccess;
  int rc = memo_.visit_chain_firsts(started_at);
  if (rc != dberr::kOk) return rc;
  for (std::int32_t f : memo_.held_firsts) started_at(f);
  if (*held <= 1) return dberr::kOk;
  return VisitBlockHeads(memo_, [&](std::int32_t b, const BlockHead& head) {
    if (head.length < 0 || head.length > kBlockData) return true;
    std::size_t at = position_of(head.next);
    if (at < *held && b != own_[at - 1]) *held = at;
    return *held > 1;
  });
}

// The next block for the value: the old chain's next block, else the free list's head while
// it is really free, else a new block at the end.
int MemoWriter::TakeBlock(std::int32_t* f) {
  if (own_next_ < own_.size()) {
    *f = own_[own_next_++];
    taken_.push_back(*f);
    return dberr::kOk;
  }
  int rc = LoadHeader();
  if (rc != dberr::kOk) return rc;
  if (free_count_ > 0) {
    bool taken = false;
    rc = TakeFreeHead(f, &taken);
    if (rc != dberr::kOk || taken) return rc;
    // The free list leads into a used or missing block: a crash came between a block's write
    // and the header's. Rebuild it from the chains in use, then take from it again; when that
    // cannot be done, drop it rather than overwrite anything.
    rc = RebuildFromChains();
    if (rc == dberr::kOk && free_count_ > 0) {
      rc = TakeFreeHead(f, &taken);
      if (rc != dberr::kOk || taken) return rc;
    }
    free_count_ = 0;
    free_head_ = 0;
  }
  if (blocks_ == INT32_MAX) return dberr::kMemoAccess;
  *f = blocks_;
  blocks_ += 1;
  touched_.Add(*f);
  taken_.push_back(*f);
  return dberr::kOk;
}

// The free list's head when it is really free (length 0, not used by this write).
int MemoWriter::TakeFreeHead(std::int32_t* f, bool* taken) {
  *taken = false;
  std::int32_t candidate = free_head_;
  if (candidate < 1 || candidate >= blocks_) return dberr::kOk;
  BlockHead head;
  int rc = ReadHead(candidate, &head);
  if (rc != dberr::kOk) return rc;
  if (head.length != 0 || !touched_.Add(candidate)) return dberr::kOk;
  *f = candidate;
  free_head_ = head.next;
  free_count_ -= 1;
  taken_.push_back(candidate);
  *taken = true;
  return dberr::kOk;
}

// In use: the chains the records hold on disk, the chains written for a record not yet on
// disk, the rest of the old chain this write is replacing, and the blocks it took already.
int MemoWriter::RebuildFromChains() {
  if (!memo_.visit_chain_firsts) return dberr::kMemoAccess;
  std::vector<std::int32_t> firsts;
  int rc = memo_.visit_chain_firsts([&firsts](std::int32_t f) {
    firsts.push_back(f);
    return true;
  });
  if (rc != dberr::kOk) return rc;
  firsts.insert(firsts.end(), memo_.held_firsts.begin(), memo_.held_firsts.end());
  std::vector<std::int32_t> in_use = taken_;
  in_use.insert(in_use.end(), own_.begin() + static_cast<std::ptrdiff_t>(own_next_), own_.end());
  return RebuildFreeList(memo_, blocks_, firsts, in_use, &free_head_, &free_count_);
}

// Frees what is left of the old chain; it becomes the front of the free list.
int MemoWriter::FreeRest(bool* freed_last) {
  *freed_last = false;
  std::vector<std::int32_t> chain(own_.begin() + static_cast<std::ptrdiff_t>(own_next_),
                                  own_.end());
  own_next_ = own_.size();
  if (chain.empty()) return dberr::kOk;
  int rc = LoadHeader();
  if (rc != dberr::kOk) return rc;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    block_.fill(0);
    PutI32(block_.data(), i == 0 ? 0 : chain[i - 1]);
    PutI32(block_.data() + 4, i + 1 < chain.size() ? chain[i + 1] : free_head_);
    rc = WriteBlock(chain[i]);
    if (rc != dberr::kOk) return rc;
    if (chain[i] == blocks_ - 1) *freed_last = true;
  }
  if (free_head_ > 0) {
    BlockHead head;
    rc = ReadHead(free_head_, &head);
    if (rc != dberr::kOk) return rc;
    if (head.length == 0) {
      head.prev = chain.back();
      rc = WriteHead(free_head_, head);
      if (rc != dberr::kOk) return rc;
    }
  }
  free_head_ = chain.front();
  free_count_ += static_cast<std::int32_t>(chain.size());
  if (free_count_ >= blocks_) free_count_ = blocks_ - 1;
  return dberr::kOk;
}

// Cuts every free block off the end of the file, unlinking each from the free list.
int MemoWriter::TrimTail() {
  std::int32_t j = blocks_ - 1;
  for (; j >= 1; --j) {
    BlockHead head;
    int rc = ReadHead(j, &head);
    if (rc != dberr::kOk) return rc;
    if (head.length != 0) break;
    bool was_head = j == free_head_;
    bool linked = was_head;
    if (was_head) {
      free_head_ = head.next;
    } else if (head.prev >= 1 && head.prev < blocks_) {
      BlockHead before;
      rc = ReadHead(head.prev, &before);
      if (rc != dberr::kOk) return rc;
      if (before.length == 0 && before.next == j) {
        before.next = head.next;
        rc = WriteHead(head.prev, before);
        if (rc != dberr::kOk) return rc;
        linked = true;
      }
    }
    if (linked && head.next >= 1 && head.next < blocks_) {
      BlockHead after;
      rc = ReadHead(head.next, &after);
      if (rc != dberr::kOk) return rc;
      if (after.length == 0 && after.prev == j) {
        after.prev = was_head ? 0 : head.prev;
        rc = WriteHead(head.next, after);
        if (rc != dberr::kOk) return rc;
      }
    }
    if (linked && free_count_ > 0) free_count_ -= 1;
  }
  std::int32_t blocks = j + 1;
  if (free_head_ >= blocks || free_head_ < 0) {
    // Only a damaged list can still lead past the new end.
    free_head_ = 0;
    free_count_ = 0;
  }
  if (free_count_ >= blocks) free_count_ = blocks - 1;
  if (blocks != blocks_) {
    blocks_ = blocks;
    if (memo_.file.Resize(BlockOffset(blocks_)) != FileError::kNone) return dberr::kMemoAccess;
  }
  return dberr::kOk;
}

int MemoWriter::Write(std::string_view value, std::int32_t old_first, std::int32_t* new_first) {
  *new_first = 0;
  // The old chain is known before the header is locked: finding it may lock the whole file.
  if (old_first > 0) {
    int rc = FindOwnChain(old_first);
    if (rc != dberr::kOk) return rc;
  }
  std::int32_t first = 0;
  std::int32_t pending = 0;
  std::size_t at = 0;
  while (at < value.size()) {
    std::int32_t f = 0;
    int rc = TakeBlock(&f);
    if (rc != dberr::kOk) return rc;
    if (first == 0) first = f;
    if (pending > 0) {
      PutI32(block_.data() + 4, f);
      rc = WriteBlock(pending);
      if (rc != dberr::kOk) return rc;
    }
    std::size_t n = std::min<std::size_t>(kBlockData, value.size() - at);
    block_.fill(0);
    PutI32(block_.data(), pending);
    PutI32(block_.data() + 8, static_cast<std::int32_t>(n));
    std::memcpy(block_.data() + kBlockHeaderSize, value.data() + at, n);
    at += n;
    pending = f;
  }
  if (pending > 0) {
    int rc = WriteBlock(pending);
    if (rc != dberr::kOk) return rc;
  }
  if (own_next_ < own_.size()) {
    bool freed_last = false;
    int rc = FreeRest(&freed_last);
    if (rc != dberr::kOk) return rc;
    if (freed_last) {
      rc = TrimTail();
      if (rc != dberr::kOk) return rc;
    }
  }
  if (loaded_) {
    int rc = StoreHeader();
    if (rc != dberr::kOk) return rc;
  }
  // The chain is whole on the disk before any record that points to it is written.
  if (memo_.sync_each_value && (pending > 0 || loaded_) && memo_.file.Sync() != FileError::kNone) {
    return dberr::kMemoAccess;
  }
  *new_first = first;
  return dberr::kOk;
}

}  // namespace

int RebuildFreeList(MemoFile& memo, std::int32_t blocks, const std::vector<std::int32_t>& firsts,
                    const std::vector<std::int32_t>& in_use, std::int32_t* free_head,
                    std::int32_t* free_count) {
  if (blocks < 1) return dberr::kMemoAccess;
  std::vector<bool> used(static_cast<std::size_t>(blocks), false);
  used[0] = true;
  for (std::int32_t b : in_use) {
    if (b >= 1 && b < blocks) used[static_cast<std::size_t>(b)] = true;
  }
  auto head_of = [&memo](std::int32_t b, BlockHead* head) {
    ScopedLock lock(memo.locks, BlockOffset(b), 1);
    if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
    unsigned char raw[kBlockHeaderSize] = {};
    std::size_t done = 0;
    if (memo.file.Read(BlockOffset(b), raw, sizeof raw, &done) != FileError::kNone) {
      return dberr::kMemoAccess;
    }
    *head = HeadOf(raw);
    return dberr::kOk;
  };
  for (std::int32_t b : firsts) {
    while (b >= 1 && b < blocks && !used[static_cast<std::size_t>(b)]) {
      BlockHead head;
      int rc = head_of(b, &head);
      if (rc != dberr::kOk) return rc;
      if (head.length < 1 || head.length > kBlockData) break;
      used[static_cast<std::size_t>(b)] = true;
      b = head.next;
    }
  }
  std::vector<std::int32_t> free_blocks;
  for (std::int32_t b = 1; b < blocks; ++b) {
    if (!used[static_cast<std::size_t>(b)]) free_blocks.push_back(b);
  }
  for (std::size_t i = 0; i < free_blocks.size(); ++i) {
    std::int32_t b = free_blocks[i];
    BlockHead want{i == 0 ? 0 : free_blocks[i - 1],
                   i + 1 < free_blocks.size() ? free_blocks[i + 1] : 0, 0};
    BlockHead head;
    int rc = head_of(b, &head);
    if (rc != dberr::kOk) return rc;
    if (head.prev == want.prev && head.next == want.next && head.length == 0) continue;
    ScopedLock lock(memo.locks, BlockOffset(b), 1);
    if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
    unsigned char raw[kBlockHeaderSize];
    PutI32(raw, want.prev);
    PutI32(raw + 4, want.next);
    PutI32(raw + 8, 0);
    if (memo.file.Write(BlockOffset(b), raw, sizeof raw) != FileError::kNone) {
      return dberr::kMemoAccess;
    }
  }
  *free_head = free_blocks.empty() ? 0 : free_blocks.front();
  *free_count = static_cast<std::int32_t>(free_blocks.size());
  return dberr::kOk;
}

int WriteMemoChain(MemoFile& memo, std::string_view value, std::int32_t old_first,
                   std::int32_t* new_first) {
  MemoWriter writer(memo);
  return writer.Write(value, old_first, new_first);
}

}  // namespace mv::edb
