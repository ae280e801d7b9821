// The team library read off the window thread: a cheap stamp first, the whole read only when it
// changed, the local copy refreshed after each good read and shown while the share cannot be.
#include "store/team_library.h"

#include <optional>

#include "core/file_io.h"
#include "core/fs.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store/record_format.h"

namespace mv {

namespace {

// The copy: two databases taking turns and a note naming the one that is whole and the team
// folder it copies. A new copy is written into the database the note does not name, then the
// note is replaced in one step, so a cut at any moment leaves the note naming a whole copy.
constexpr char kCopyNote[] = "TeamCopy.txt";

std::string CopyDbPath(const std::string& copy_folder, char turn) {
  return JoinPath(copy_folder, std::string("TeamCopy") + turn + ".edb");
}

struct CopyNote {
  char turn = 0;  // '1' or '2'
  std::string folder;
};

std::optional<CopyNote> ReadCopyNote(const std::string& copy_folder) {
  std::optional<std::string> text = ReadWholeFile(JoinPath(copy_folder, kCopyNote));
  if (!text || text->size() < 2 || ((*text)[0] != '1' && (*text)[0] != '2') ||
      (*text)[1] != '\n') {
    return std::nullopt;
  }
  return CopyNote{(*text)[0], text->substr(2)};
}

bool WriteCopy(const std::string& copy_folder, const std::string& folder,
               const std::vector<std::string>& phrases) {
  if (copy_folder.empty() || !CreateFolderPath(copy_folder)) return false;
  std::optional<CopyNote> note = ReadCopyNote(copy_folder);
  const char turn = note && note->turn == '1' ? '2' : '1';
  const std::string path = CopyDbPath(copy_folder, turn);
  if (!CreatePhraseDb(path)) return false;
  {
    OpenedPhraseDb db(path, false);
    if (!db.ok() || !AppendPhrases(phrases)) return false;
  }
  return WriteWholeFile(JoinPath(copy_folder, kCopyNote), std::string(1, turn) + "\n" + folder);
}

// The copy's phrases when it is a copy of this very folder.
bool ReadCopy(const std::string& copy_folder, const std::string& folder,
              std::vector<std::string>* phrases) {
  if (copy_folder.empty()) return false;
  std::optional<CopyNote> note = ReadCopyNote(copy_folder);
  if (!note || !SamePath(note->folder, folder)) return false;
  OpenedPhraseDb db(CopyDbPath(copy_folder, note->turn), true);
  return db.ok() && ReadAllPhrases(phrases);
}

// The memo header and the whole data file (header, fields, and 8 bytes a phrase), read with no
// lock: a stamp torn by a writer at work differs from the one before and only costs a read.
// Every change a writer makes shows there: a count, a first block, the memo's block count or
// free list, and (for a value rewritten in its own blocks) the next serial that every modify
// advances. False when either file cannot be read.
bool TakeStamp(const std::string& folder, TeamStamp* stamp) {
  const std::string data_path = TeamDbPath(folder);
  std::optional<std::string> memo = ReadFileHead(MemoFilePath(data_path), edb::kMemoHeaderSize);
  if (!memo) return false;
  std::optional<std::string> data = ReadWholeFile(data_path);
  if (!data) return false;
  stamp->bytes = std::move(*memo) + std::move(*data);
  return true;
}

// Whether this user may write both files, found by opening them for writing and closing them
// at once, which changes nothing. Another program holding a file with writes denied, a
// read-only share and a read-only file all refuse the open.
bool MayWrite(const std::string& folder) {
  FileSystem& fs = CurrentFileSystem();
  const std::string data_path = TeamDbPath(folder);
  for (const std::string& path : {data_path, MemoFilePath(data_path)}) {
    FileHandle file = kNoFile;
    if (fs.Open(path, FileMode::kReadWrite, &file) != FileError::kNone) return false;
    fs.Close(file);  // nothing was written: a close error loses nothing
  }
  return true;
}

// The phrases read under one lock of each file, waiting for another open's lock as counting
// waits for the counters. Returns 0 or the last-error code of the failure.
int ReadShare(const std::string& folder, std::vector<std::string>* phrases) {
  const std::int64_t deadline = MonotonicMs() + kDbLockWaitMs;
  for (;;) {
    int code = dberr::kOk;
    {
      OpenedPhraseDb db(TeamDbPath(folder), true);
      if (db.ok() && ReadAllPhrasesAtOnce(phrases)) return dberr::kOk;
      code = DbLastError();  // before the close clears it
    }
    if (code != dberr::kLockConflict || MonotonicMs() >= deadline) return code;
    SleepMs(20 + RandomInt(20));
  }
}

std::string FailureText(int code) {
  if (code == dberr::kLockConflict) {
    return Utf8ToGbk("团队语句库正被别人修改，请稍后再试");
  }
  return Utf8ToGbk("无法读取团队语句库（") + DbErrorText(code) + Utf8ToGbk("）");
}

}  // namespace

std::string TeamDbPath(const std::string& folder) { return JoinPath(folder, "Mv.edb"); }

TeamRead ReadTeamLibrary(const std::string& folder, const std::string& copy_folder,
                         const TeamStamp& last, TeamLibrary* out) {
  TeamStamp stamp;
  if (TakeStamp(folder, &stamp) && !last.bytes.empty() && stamp == last) {
    return TeamRead::kUnchanged;
  }
  std::vector<std::string> phrases;
  int code = ReadShare(folder, &phrases);
  TeamLibrary read;
  read.folder = folder;
  if (code == dberr::kOk) {
    read.phrases = std::move(phrases);
    read.writable = MayWrite(folder);
    read.stamp = std::move(stamp);
    // A copy that cannot be written leaves the one before; the share's phrases are shown.
    WriteCopy(copy_folder, folder, read.phrases);
    *out = std::move(read);
    return TeamRead::kRead;
  }
  read.failure = FailureText(code);
  read.from_copy = ReadCopy(copy_folder, folder, &read.phrases);
  if (!read.from_copy) read.phrases.clear();
  *out = std::move(read);
  return out->from_copy ? TeamRead::kFromCopy : TeamRead::kNothing;
}

}  // namespace mv
