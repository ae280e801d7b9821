// Pieces shared by the record database's source files: an owned file over the platform
// seam, the table of held byte-range locks, and the memo chain routines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/record_format.h"

namespace mv::edb {

// One open file, owned: closed with the file system it was opened with.
class DbFile {
 public:
  DbFile() = default;
  ~DbFile() { Close(); }
  DbFile(const DbFile&) = delete;
  DbFile& operator=(const DbFile&) = delete;

  FileError Open(const std::string& path, FileMode mode);
  void Close();
  bool IsOpen() const { return handle_ != kNoFile; }

  FileError Read(std::int64_t offset, void* data, std::size_t size, std::size_t* done);
  // kEndOfFile when fewer than size bytes exist.
  FileError ReadExact(std::int64_t offset, void* data, std::size_t size);
  FileError Write(std::int64_t offset, const void* data, std::size_t size);
  FileError Size(std::int64_t* size);
  FileError Resize(std::int64_t size);
  // A write barrier: the writes before it reach the disk before any write after it.
  FileError Sync();
  FileError Lock(std::int64_t offset, std::int64_t length);
  FileError Unlock(std::int64_t offset, std::int64_t length);

 private:
  FileSystem* fs_ = nullptr;
  FileHandle handle_ = kNoFile;
};

// The locks one open file holds, each with a hold count: a range already held is counted,
// not locked twice.
class LockTable {
 public:
  explicit LockTable(DbFile& file) : file_(file) {}
  ~LockTable() { ReleaseAll(); }
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;

  FileError Acquire(std::int64_t offset, std::int64_t length);
  void Release(std::int64_t offset, std::int64_t length);
  void ReleaseAll();

 private:
  struct Held {
    std::int64_t offset;
    std::int64_t length;
    int count;
  };
  DbFile& file_;
  std::vector<Held> held_;
};

// Holds one lock for a scope.
class ScopedLock {
 public:
  ScopedLock(LockTable& table, std::int64_t offset, std::int64_t length)
      : table_(table), offset_(offset), length_(length), error_(table.Acquire(offset, length)) {}
  ~ScopedLock() {
    if (error_ == FileError::kNone) table_.Release(offset_, length_);
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  FileError error() const { return error_; }

 private:
  LockTable& table_;
  std::int64_t offset_;
  std::int64_t length_;
  FileError error_;
};

// The last-error code of an operating-system file error, and of a failed lock.
int FileErrorCode(FileError error);
int LockErrorCode(FileError error);

// Blocks seen while following one chain: a block met twice means a loop.
class VisitedBlocks {
 public:
  // False when b was already there.
  bool Add(std::int32_t b);

 private:
  std::vector<std::int32_t> few_;
  std::unordered_set<std::int32_t> many_;
};

// The memo file of an open database.
struct MemoFile {
  DbFile file;
  LockTable locks{file};
  // The block count last seen in the header; links at or past it make the header be read
  // again before they count as damage.
  std::int32_t known_blocks = 1;
  // Hands visit the first block of every chain the records hold now (records marked deleted
  // included), until visit returns false; set by the record database that owns the file.
  // Returns 0 or a last-error code.
  std::function<int(const std::function<bool(std::int32_t)>&)> visit_chain_firsts;
  // First blocks of chains written for a record whose image is not on disk yet.
  std::vector<std::int32_t> held_firsts;
  // Whether each value written is on the disk before WriteMemoChain returns; a writer of many
  // values clears it and puts one barrier after the last.
  bool sync_each_value = true;
};

// Block b's place in the memo file.
inline std::int64_t BlockOffset(std::int32_t b) {
  return static_cast<std::int64_t>(b) * kBlockSize;
}
// The block count in the memo header now, read under the header lock. Returns 0 or a
// last-error code.
int PeekBlockCount(MemoFile& memo, std::int32_t* blocks);
// Whether b is a block number below the block count, reading the header again when b lies
// past the count seen last (another open may have grown the file).
bool BlockInRange(MemoFile& memo, std::int32_t b);

// The value whose chain starts at block first (0: the empty value). A damaged chain (a link
// out of range, a loop, a bad length) gives the bytes gathered before the damage. Returns 0
// or a last-error code.
int ReadMemoChain(MemoFile& memo, std::int32_t first, std::string* value);

// The values of many chains at once, for a reader that holds the whole memo file locked: for
// each first block the same bytes ReadMemoChain gives, with no lock per block. `blocks` is the
// block count in the header now. The chains advance together, one block each per round, and a
// round reads the blocks it needs in block order, neighbours in one positioned read, so the
// file is read in a few large reads and never held in memory whole. Returns 0 or a last-error
// code (a block could not be read).
int ReadMemoChains(MemoFile& memo, std::int32_t blocks, const std::vector<std::int32_t>& firsts,
                   std::vector<std::string>* values);

// Stores value in place of the chain starting at old_first (0: none), reusing its blocks,
// then free blocks, then new blocks at the end; frees what is left of the old chain and trims
// free blocks off the end of the file. *new_first gets the new first block (0 for an empty
// value). Links that do not hold up (out of range, not pointing back, a used block in the
// free list) are never followed into other values' blocks. Returns 0 or a last-error code.
int WriteMemoChain(MemoFile& memo, std::string_view value, std::int32_t old_first,
                   std::int32_t* new_first);

// Makes every block 1..blocks-1 that no chain uses a free block, the free list linking them
// in ascending order, and gives its head and count (the memo header is not written). The
// chains in use are walked from `firsts` (while each link is in range, not met before and its
// block holds 1..500 bytes); the blocks in `in_use` count as used too. Only block headers
// that differ are rewritten. Returns 0 or a last-error code.
int RebuildFreeList(MemoFile& memo, std::int32_t blocks, const std::vector<std::int32_t>& firsts,
                    const std::vector<std::int32_t>& in_use, std::int32_t* free_head,
                    std::int32_t* free_count);

// Takes back the mark that the last DbDelete of the current database set, when its record
// still carries it: for a delete whose purge failed, so that a later purge does not remove the
// record after all. Nothing when that delete marked nothing. *mark_gone, when given, tells
// whether the record no longer carried the mark: another program's purge removed it meanwhile,
// so the phrase is deleted after all.
bool UndoDelete(bool* mark_gone = nullptr);

// Keeps the last error (its code and where it arose) for its scope: for a routine that tries to
// undo a step after a failure and reports the failure, not the undo.
class KeepLastError {
 public:
  KeepLastError();
  ~KeepLastError();
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  int code_;
  std::string where_;
};

// GBK-aware name rules shared by field names and aliases.
bool IsValidName(std::string_view name);
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);

// Days since 1899-12-30 00:00 of the local time now, whole seconds.
double NowAsDays();

}  // namespace mv::edb
