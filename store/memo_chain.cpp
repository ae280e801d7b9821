// Memo chains: reading a value's chain of 512-byte blocks, and writing a value in place of
// an old chain with block reuse, the free list and the trim of free blocks at the end.
//
// Bytes on disk are not trusted. A chain is followed only while each link is in 1..B-1, was
// not met before, and (when writing) the block points back to the block it came from and is
// in use; a free-list block is taken only when it is really free. Whatever fails these checks
// is left alone rather than overwritten: a damaged file may leak blocks, but one value is
// never written into another's blocks.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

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

std::int64_t BlockOffset(std::int32_t b) { return static_cast<std::int64_t>(b) * kBlockSize; }

int MarkChainBlocks(MemoFile& memo, const std::vector<std::int32_t>& firsts,
                    std::vector<bool>* used);

// The block count in the memo header now, read under the header lock.
int PeekBlockCount(MemoFile& memo, std::int32_t* blocks) {
  ScopedLock lock(memo.locks, 0, 1);
  if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
  unsigned char header[kMemoHeaderSize];
  if (memo.file.ReadExact(0, header, sizeof header) != FileError::kNone) return dberr::kMemoAccess;
  *blocks = GetI32(header + kMemoBlockCountOffset);
  if (*blocks >= 1) memo.known_blocks = *blocks;
  return dberr::kOk;
}

// Whether b is a block number below the block count, reading the header again when b lies
// past the count seen last (another open may have grown the file).
bool BlockInRange(MemoFile& memo, std::int32_t b) {
  if (b < 1) return false;
  if (b < memo.known_blocks) return true;
  std::int32_t blocks = 0;
  if (PeekBlockCount(memo, &blocks) != dberr::kOk) return false;
  return b < memo.known_blocks;
}

// Follows one chain as every reader does, each block read whole under its own lock: while
// each link is in range, within the block bound and not met before, and each length is
// 0..500. Hands each block to visit(block number, block bytes, data length). Returns 0 or a
// last-error code.
template <typename Visit>
int FollowChain(MemoFile& memo, std::int32_t first, Visit visit) {
  VisitedBlocks seen;
  std::array<unsigned char, kBlockSize> block{};
  std::int32_t b = first;
  std::int32_t count = 0;
  while (b > 0) {
    if (!BlockInRange(memo, b) || count >= memo.known_blocks - 1 || !seen.Add(b)) break;
    ScopedLock lock(memo.locks, BlockOffset(b), 1);
    if (lock.error() != FileError::kNone) return LockErrorCode(lock.error());
    FileError error = memo.file.ReadExact(BlockOffset(b), block.data(), block.size());
    if (error == FileError::kEndOfFile) break;
    if (error != FileError::kNone) return dberr::kMemoAccess;
    std::int32_t length = GetI32(block.data() + 8);
    if (length < 0 || length > kBlockData) break;
    visit(b, block.data(), length);
    b = GetI32(block.data() + 4);
    ++count;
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
  bool InRange(std::int32_t b) { return loaded_ ? b >= 1 && b < blocks_ : BlockInRange(memo_, b); }
  int ReadHead(std::int32_t b, BlockHead* head);
  int WriteHead(std::int32_t b, const BlockHead& head);
  int WriteBlock(std::int32_t b);
  int TakeBlock(std::int32_t* f);
  int TakeFreeHead(std::int32_t* f, bool* taken);
  int RebuildFromChains();
  int HeldByOthers(std::int32_t b, bool* held);
  int FreeRest(std::int32_t old, std::int32_t old_prev, bool* freed_last);
  int TrimTail();

  MemoFile& memo_;
  bool loaded_ = false;
  unsigned char header_[kMemoHeaderSize] = {};
  std::int32_t blocks_ = 0;
  std::int32_t free_count_ = 0;
  std::int32_t free_head_ = 0;
  std::int32_t old_ = 0;       // the next block of the old chain to reuse
  std::int32_t old_prev_ = 0;  // the block the old chain's next block must point back to
  std::int32_t own_first_ = 0;  // the old chain's first block, as the record holds it
  std::vector<bool> others_;    // blocks the other values' chains run through, once known
  bool others_known_ = false;
  VisitedBlocks touched_;      // blocks this write has taken or freed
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
  head->prev = GetI32(raw);
  head->next = GetI32(raw + 4);
  head->length = GetI32(raw + 8);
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

// The next block for the value: the old chain's next block while it holds up, else the free
// list's head while it is really free, else a new block at the end.
int MemoWriter::TakeBlock(std::int32_t* f) {
  if (old_ > 0) {
    BlockHead head;
    bool ok = InRange(old_);
    if (ok) {
      int rc = ReadHead(old_, &head);
      if (rc != dberr::kOk) return rc;
      ok = head.prev == old_prev_ && head.length >= 1 && head.length <= kBlockData;
    }
    if (ok && old_prev_ != 0) {
      // A link and its back link can both be damaged into another value's chain.
      bool held = false;
      int rc = HeldByOthers(old_, &held);
      if (rc != dberr::kOk) return rc;
      ok = !held;
    }
    if (ok) ok = touched_.Add(old_);
    if (ok) {
      *f = old_;
      old_prev_ = old_;
      old_ = head.next;
      taken_.push_back(*f);
      return dberr::kOk;
    }
    old_ = 0;  // the rest of the old chain is damaged: leave it alone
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
  if (!memo_.chain_firsts) return dberr::kMemoAccess;
  std::vector<std::int32_t> firsts;
  int rc = memo_.chain_firsts(&firsts);
  if (rc != dberr::kOk) return rc;
  firsts.insert(firsts.end(), memo_.held_firsts.begin(), memo_.held_firsts.end());
  if (old_ > 0) firsts.push_back(old_);
  return RebuildFreeList(memo_, blocks_, firsts, taken_, &free_head_, &free_count_);
}

// Whether block b lies in a chain of another value (as a reader follows it). Found once per
// write, and only for an old chain that goes on past its first block: every check of a block
// of the chain's own can be passed by a damaged block of another value when its back link is
// damaged to match.
int MemoWriter::HeldByOthers(std::int32_t b, bool* held) {
  if (!others_known_) {
    if (!memo_.chain_firsts) return dberr::kMemoAccess;
    std::vector<std::int32_t> firsts;
    int rc = memo_.chain_firsts(&firsts);
    if (rc != dberr::kOk) return rc;
    firsts.insert(firsts.end(), memo_.held_firsts.begin(), memo_.held_firsts.end());
    // A chain two records share is not reused (the records see to that): every record
    // holding the old first block is this value's.
    std::erase(firsts, own_first_);
    rc = MarkChainBlocks(memo_, firsts, &others_);
    if (rc != dberr::kOk) return rc;
    others_known_ = true;
  }
  *held = b >= 1 && static_cast<std::size_t>(b) < others_.size() &&
          others_[static_cast<std::size_t>(b)];
  return dberr::kOk;
}

// Frees the old chain from block old on; it becomes the front of the free list.
int MemoWriter::FreeRest(std::int32_t old, std::int32_t old_prev, bool* freed_last) {
  *freed_last = false;
  // The chain is gathered before the header is locked, so that the other chains can still be
  // walked under one lock of the whole file.
  std::vector<std::int32_t> chain;
  std::int32_t b = old;
  std::int32_t expected_prev = old_prev;
  while (InRange(b)) {
    BlockHead head;
    int rc = ReadHead(b, &head);
    if (rc != dberr::kOk) return rc;
    if (head.prev != expected_prev || head.length < 1 || head.length > kBlockData) break;
    if (expected_prev != 0) {
      bool held = false;
      rc = HeldByOthers(b, &held);
      if (rc != dberr::kOk) return rc;
      if (held) break;
    }
    if (!touched_.Add(b)) break;
    chain.push_back(b);
    expected_prev = b;
    b = head.next;
  }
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
  old_ = old_first;
  old_prev_ = 0;
  own_first_ = old_first;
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
  if (old_ > 0) {
    bool freed_last = false;
    int rc = FreeRest(old_, first == 0 ? 0 : old_prev_, &freed_last);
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
  if ((pending > 0 || loaded_) && memo_.file.Sync() != FileError::kNone) {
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
    head->prev = GetI32(raw);
    head->next = GetI32(raw + 4);
    head->length = GetI32(raw + 8);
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

int ReadMemoChain(MemoFile& memo, std::int32_t first, std::string* value) {
  value->clear();
  return FollowChain(memo, first,
                     [value](std::int32_t, const unsigned char* block, std::int32_t length) {
                       value->append(reinterpret_cast<const char*>(block) + kBlockHeaderSize,
                                     static_cast<std::size_t>(length));
                     });
}

namespace {

// One positioned read takes in at most this many blocks (1 MiB), and reads over at most this
// many unneeded blocks between two needed ones rather than splitting into two reads.
constexpr std::int32_t kSpanBlocks = 2048;
constexpr std::int32_t kGapBlocks = 64;

// A chain's next block to read.
struct ChainStep {
  std::int32_t block;
  std::size_t chain;
};

// The chains being followed together, with the checks of ReadMemoChain per chain.
class ChainWalk {
 public:
  ChainWalk(std::int32_t blocks, const std::vector<std::int32_t>& firsts)
      : blocks_(blocks), firsts_(firsts), counts_(firsts.size(), 0) {}

  // Whether the chain may go on to step.block: in range, within the block bound, not met
  // before in that chain.
  bool Admit(const ChainStep& step) {
    if (step.block < 1 || step.block >= blocks_) return false;
    std::int32_t& count = counts_[step.chain];
    if (count >= blocks_ - 1) return false;
    if (count == 0) return true;
    // Only chains past their first block need a record of the blocks they met.
    VisitedBlocks& seen = seen_[step.chain];
    if (count == 1) seen.Add(firsts_[step.chain]);
    return seen.Add(step.block);
  }
  void Advance(const ChainStep& step) { ++counts_[step.chain]; }

 private:
  std::int32_t blocks_;
  const std::vector<std::int32_t>& firsts_;
  std::vector<std::int32_t> counts_;
  std::unordered_map<std::size_t, VisitedBlocks> seen_;
};

// Follows the chains as ReadMemoChains describes, handing each block read to visit(chain,
// block number, block bytes, data length).
template <typename Visit>
int WalkChains(MemoFile& memo, std::int32_t blocks, const std::vector<std::int32_t>& firsts,
               Visit visit) {
  ChainWalk walk(blocks, firsts);
  std::vector<ChainStep> steps;
  steps.reserve(firsts.size());
  for (std::size_t i = 0; i < firsts.size(); ++i) steps.push_back({firsts[i], i});
  std::vector<ChainStep> next;
  std::vector<unsigned char> span;
  while (!steps.empty()) {
    std::erase_if(steps, [&walk](const ChainStep& step) { return !walk.Admit(step); });
    std::sort(steps.begin(), steps.end(),
              [](const ChainStep& a, const ChainStep& b) { return a.block < b.block; });
    next.clear();
    std::size_t s = 0;
    while (s < steps.size()) {
      const std::int32_t from = steps[s].block;
      std::int32_t to = from;
      std::size_t e = s + 1;
      while (e < steps.size() && steps[e].block - from < kSpanBlocks &&
             steps[e].block - to <= kGapBlocks) {
        to = steps[e].block;
        ++e;
      }
      // A little past the last block needed: a chain's next block usually follows its own.
      to += std::min(kGapBlocks, blocks - 1 - to);
      to -= std::max(0, to - from - (kSpanBlocks - 1));
      span.resize(static_cast<std::size_t>(to - from + 1) * kBlockSize);
      std::size_t done = 0;
      if (memo.file.Read(BlockOffset(from), span.data(), span.size(), &done) != FileError::kNone) {
        return dberr::kMemoAccess;
      }
      for (std::size_t k = s; k < e; ++k) {
        // The chain goes on inside this span at once; a block outside waits for the next round.
        ChainStep step = steps[k];
        for (;;) {
          std::size_t at = static_cast<std::size_t>(step.block - from) * kBlockSize;
          if (at + kBlockSize > done) break;  // not whole in the file: the chain ends
          const unsigned char* block = span.data() + at;
          std::int32_t length = GetI32(block + 8);
          if (length < 0 || length > kBlockData) break;
          visit(step.chain, step.block, block, length);
          walk.Advance(step);
          ChainStep after{GetI32(block + 4), step.chain};
          if (after.block < from || after.block > to) {
            next.push_back(after);
            break;
          }
          if (!walk.Admit(after)) break;
          step = after;
        }
      }
      s = e;
    }
    steps.swap(next);
  }
  return dberr::kOk;
}

// The blocks the chains run through, as readers follow them, block by block under each
// block's lock: for when the whole file cannot be locked at once.
int MarkChainBlocksOneByOne(MemoFile& memo, const std::vector<std::int32_t>& firsts,
                            std::vector<bool>* used) {
  for (std::int32_t first : firsts) {
    int rc = FollowChain(memo, first, [used](std::int32_t b, const unsigned char*, std::int32_t) {
      auto at = static_cast<std::size_t>(b);
      if (used->size() <= at) used->resize(at + 1);
      (*used)[at] = true;
    });
    if (rc != dberr::kOk) return rc;
  }
  return dberr::kOk;
}

int MarkChainBlocks(MemoFile& memo, const std::vector<std::int32_t>& firsts,
                    std::vector<bool>* used) {
  used->clear();
  {
    ScopedLock whole(memo.locks, 0, kWholeFile);
    if (whole.error() == FileError::kNone) {
      unsigned char header[kMemoHeaderSize];
      if (memo.file.ReadExact(0, header, sizeof header) != FileError::kNone) {
        return dberr::kMemoAccess;
      }
      std::int32_t blocks = GetI32(header + kMemoBlockCountOffset);
      if (blocks >= 1) memo.known_blocks = blocks;
      used->assign(static_cast<std::size_t>(memo.known_blocks), false);
      // A batch of chains at a time: the walk's bookkeeping is some 40 bytes a chain, which
      // would otherwise grow with the number of phrases.
      constexpr std::size_t kBatch = 4096;
      std::vector<std::int32_t> batch;
      for (std::size_t i = 0; i < firsts.size(); i += kBatch) {
        batch.assign(
            firsts.begin() + static_cast<std::ptrdiff_t>(i),
            firsts.begin() + static_cast<std::ptrdiff_t>(std::min(firsts.size(), i + kBatch)));
        int rc = WalkChains(memo, memo.known_blocks, batch,
                            [used](std::size_t, std::int32_t b, const unsigned char*,
                                   std::int32_t) { (*used)[static_cast<std::size_t>(b)] = true; });
        if (rc != dberr::kOk) return rc;
      }
      return dberr::kOk;
    }
  }
  return MarkChainBlocksOneByOne(memo, firsts, used);
}

}  // namespace

int ReadMemoChains(MemoFile& memo, std::int32_t blocks, const std::vector<std::int32_t>& firsts,
                   std::vector<std::string>* values) {
  values->assign(firsts.size(), {});
  return WalkChains(memo, blocks, firsts,
                    [values](std::size_t chain, std::int32_t, const unsigned char* block,
                             std::int32_t length) {
                      (*values)[chain].append(
                          reinterpret_cast<const char*>(block) + kBlockHeaderSize,
                          static_cast<std::size_t>(length));
                    });
}

int WriteMemoChain(MemoFile& memo, std::string_view value, std::int32_t old_first,
                   std::int32_t* new_first) {
  MemoWriter writer(memo);
  return writer.Write(value, old_first, new_first);
}

}  // namespace mv::edb
