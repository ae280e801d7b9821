// Owned files, held locks, error codes, names and the creation time of the record database.
#include <algorithm>

#include "store/db_internal.h"
#include "store/record_db.h"

namespace mv::edb {

// Closes any file this object already holds first. It then remembers the file system that opened
// the handle, so that Close and every later call go to that same file system.
FileError DbFile::Open(const std::string& path, FileMode mode) {
  Close();
  fs_ = &CurrentFileSystem();
  FileError error = fs_->Open(path, mode, &handle_);
  // After a failed open the handle is reset to kNoFile, so IsOpen is false and every later call
  // returns kBadHandle.
  if (error != FileError::kNone) handle_ = kNoFile;
  return error;
}

void DbFile::Close() {
  if (handle_ != kNoFile) fs_->Close(handle_);
  handle_ = kNoFile;
}

// *done is zeroed before the handle check, so a caller sees 0 bytes even when kBadHandle is
// returned.
FileError DbFile::Read(std::int64_t offset, void* data, std::size_t size, std::size_t* done) {
  *done = 0;
  if (handle_ == kNoFile) return FileError::kBadHandle;
  return fs_->ReadAt(handle_, offset, data, size, done);
}

FileError DbFile::ReadExact(std::int64_t offset, void* data, std::size_t size) {
  std::size_t done = 0;
  FileError error = Read(offset, data, size, &done);
  if (error != FileError::kNone) return error;
  // A read that ends early without an error becomes kEndOfFile; ReadDataHeader takes that as a
  // file that is not a database.
  return done == size ? FileError::kNone : FileError::kEndOfFile;
}

FileError DbFile::Write(std::int64_t offset, const void* data, std::size_t size) {
  if (handle_ == kNoFile) return FileError::kBadHandle;
  return fs_->WriteAt(handle_, offset, data, size);
}

// *size is zeroed first, so it reads 0 on kBadHandle or on any path where the file system leaves
// it unset.
FileError DbFile::Size(std::int64_t* size) {
  *size = 0;
  if (handle_ == kNoFile) return FileError::kBadHandle;
  return fs_->Size(handle_, size);
}

FileError DbFile::Resize(std::int64_t size) {
  if (handle_ == kNoFile) return FileError::kBadHandle;
  return fs_->Resize(handle_, size);
}

FileError DbFile::Sync() {
  if (handle_ == kNoFile) return FileError::kBadHandle;
  return fs_->Sync(handle_);
}

FileError DbFile::Lock(std::int64_t offset, std::int64_t length) {
  if (handle_ == kNoFile) return FileError::kBadHandle;
  return fs_->Lock(handle_, offset, length);
}

FileError DbFile::Unlock(std::int64_t offset, std::int64_t length) {
  if (handle_ == kNoFile) return FileError::kBadHandle;
  return fs_->Unlock(handle_, offset, length);
}

// Matches only an identical offset and length. An overlapping but different range is locked again
// through the file and gets its own entry. Only a successful lock is entered, with a count of 1.
FileError LockTable::Acquire(std::int64_t offset, std::int64_t length) {
  for (Held& h : held_) {
    if (h.offset == offset && h.length == length) {
      ++h.count;
      return FileError::kNone;
    }
  }
  FileError error = file_.Lock(offset, length);
  if (error == FileError::kNone) held_.push_back({offset, length, 1});
  return error;
}

// Releasing a range that is not held does nothing. The file lock is dropped only when the count
// reaches 0, so two Acquires and one Release keep the range locked.
void LockTable::Release(std::int64_t offset, std::int64_t length) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->offset == offset && it->length == length) {
      if (--it->count == 0) {
        file_.Unlock(offset, length);
        held_.erase(it);
      }
      return;
    }
  }
}

// Unlocks each held range once, whatever its count; the results of Unlock are not checked.
void LockTable::ReleaseAll() {
  for (const Held& h : held_) file_.Unlock(h.offset, h.length);
  held_.clear();
}

// The kOther error and any value not listed here both map to kAccessDenied.
int FileErrorCode(FileError error) {
  switch (error) {
    case FileError::kNone: return dberr::kOk;
    case FileError::kNotFound: return dberr::kFileNotFound;
    case FileError::kBadPath: return dberr::kBadPath;
    case FileError::kTooManyOpen: return dberr::kTooManyOpen;
    case FileError::kAccessDenied: return dberr::kAccessDenied;
    case FileError::kBadHandle: return dberr::kBadHandle;
    case FileError::kNoRemoveDir: return -8;
    case FileError::kTooManyDirs: return -9;
    case FileError::kSeek: return dberr::kSeekFailed;
    case FileError::kHardware: return dberr::kHardware;
    case FileError::kSharing: return dberr::kSharing;
    case FileError::kLockConflict: return dberr::kLockConflict;
    case FileError::kDiskFull: return dberr::kDiskFull;
    case FileError::kEndOfFile: return dberr::kEndOfFile;
    case FileError::kOther: return dberr::kAccessDenied;
  }
  return dberr::kAccessDenied;
}

int LockErrorCode(FileError error) {
  // Any lock failure other than a conflict with another holder becomes kLockFailed.
  return error == FileError::kLockConflict ? dberr::kLockConflict : dberr::kLockFailed;
}

// The first 16 distinct blocks are kept in a vector that is searched linearly. The 17th moves all
// 16 into the hash set, and from then on only the set is consulted, because many_ is no longer
// empty. For example, a 20-block chain copies the vector once, at its 17th block.
bool VisitedBlocks::Add(std::int32_t b) {
  constexpr std::size_t kFew = 16;
  if (many_.empty()) {
    if (std::find(few_.begin(), few_.end(), b) != few_.end()) return false;
    if (few_.size() < kFew) {
      few_.push_back(b);
      return true;
    }
    many_.insert(few_.begin(), few_.end());
  }
  return many_.insert(b).second;
}

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }
unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

// A name starts with a letter (half- or full-width) or a Chinese character; then letters,
// digits (half- or full-width) or Chinese characters. Full-width letters and digits are the
// GBK pairs A3C1..A3DA, A3E1..A3FA and A3B0..A3B9; Chinese characters are every other
// double-byte pair outside the symbol rows A1..A9.
bool IsValidName(std::string_view name) {
  if (name.empty()) return false;
  bool first = true;
  std::size_t i = 0;
  while (i < name.size()) {
    auto c = static_cast<unsigned char>(name[i]);
    bool ok = false;
    if (c < 0x80) {
      ok = IsAsciiLetter(c) || (!first && IsAsciiDigit(c));
      i += 1;
    } else {
      // A lead byte in the last position, or followed by a byte outside the trail range, fails the
      // whole name.
      if (!IsGbkLead(c) || i + 1 >= name.size()) return false;
      auto t = static_cast<unsigned char>(name[i + 1]);
      if (!IsGbkTrail(t)) return false;
      bool full_letter = c == 0xA3 && ((t >= 0xC1 && t <= 0xDA) || (t >= 0xE1 && t <= 0xFA));
      bool full_digit = c == 0xA3 && t >= 0xB0 && t <= 0xB9;
      // Row A3 is inside A1..A9, so its pairs pass only as full-width letters, or as digits after
      // the first character. A name that begins with A3B5 is therefore refused.
      bool chinese = c < 0xA1 || c > 0xA9;
      ok = full_letter || (!first && full_digit) || chinese;
      i += 2;
    }
    if (!ok) return false;
    first = false;
  }
  return true;
}

// ASCII letters compare ignoring case; double-byte pairs compare exactly (their trail bytes
// may look like ASCII letters).
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  while (i < a.size()) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    // A lead byte in the last position has no pair. It falls through to the single-byte compare,
    // where AsciiLower leaves it unchanged.
    if (IsGbkLead(ca) && i + 1 < a.size()) {
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      i += 2;
      continue;
    }
    if (AsciiLower(ca) != AsciiLower(cb)) return false;
    i += 1;
  }
  return true;
}

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of a year. The era is the 400-year
  // cycle, with floor division for negative years. For 1970-01-01: y=1969, era=4, yoe=369,
  // doy=306, doe=135080, and 4*146097+135080-719468=0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? static_cast<unsigned>(-3) : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

// Subtracting the day number of 1899-12-30 gives the day count from that date; the time of day
// adds the fraction. For example, 1899-12-31 at 12:00:00 gives 1 + 43200/86400 = 1.5.
double NowAsDays() {
  LocalTime t = LocalTimeNow();
  long long days = DaysFromCivil(t.year, static_cast<unsigned>(t.month),
                                 static_cast<unsigned>(t.day)) -
                   DaysFromCivil(1899, 12, 30);
  double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second;
  return static_cast<double>(days) + seconds / 86400.0;
}

}  // namespace mv::edb
