// Memo chains read: one value's chain block by block under each block's lock, or many chains
// at once under one lock of the whole file. A chain is followed only while each link is in
// 1..B-1, within the block bound and not met before, and each block holds 0..500 bytes;
// a damaged chain gives the bytes gathered before the damage.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "store/db_internal.h"
#include "store/record_db.h"
#include "store/record_format.h"

namespace mv::edb {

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

namespace {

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

}  // namespace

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

}  // namespace mv::edb
