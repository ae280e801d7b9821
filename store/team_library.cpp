// The team library read off the window thread: a cheap stamp first, the whole read only when it
// changed, the local copy refreshed after each good read and shown while the share cannot be.
// Also the first team phrase's library, made in a folder that holds none.
#include "store/team_library.h"

#include <mutex>
#include <optional>

#include "core/file_io.h"
#include "core/fs.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/db_internal.h"
#include "store/open_db.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store/record_format.h"

namespace mv {

namespace {

// The copy: two databases taking turns and a note naming the one that is whole and the team
// folder it copies. A new copy is written into the database the note does not name, then the
// note is replaced in one step, so a cut at any moment leaves the note naming a whole copy.
constexpr char kCopyNote[] = "TeamCopy.txt";

// The list's reader, the settings window and the check of a newly set folder may each read the
// team library at the same moment; two writers of the copy would pick the same turn and one
// could rewrite the database the other's note is about to name.
std::mutex g_copy_mutex;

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
  std::lock_guard<std::mutex> hold(g_copy_mutex);
  if (!CreateFolderPath(copy_folder)) return false;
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
  std::lock_guard<std::mutex> hold(g_copy_mutex);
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


// Whether a file is shorter than its header says (a copy broken off, a disk that filled on the
// server), judged from the stamp (the memo header and the whole data file) and the memo file's
// size. The store reads such files as far as they go, the cut phrases empty: for the team that
// is a library that cannot be read, never one to show and keep as the copy. A writer that
// shrank the memo file since the stamp was taken makes this true once; the next read is whole.
bool CutShort(const std::string& folder, const TeamStamp& stamp) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(stamp.bytes.data());
  const std::int64_t size = static_cast<std::int64_t>(stamp.bytes.size());
  if (size < edb::kMemoHeaderSize + edb::kDescriptorsOffset) return false;  // the read judged
  const unsigned char* data = bytes + edb::kMemoHeaderSize;
  const std::int64_t data_size = size - edb::kMemoHeaderSize;
  const std::int64_t records = edb::GetI32(data + edb::kCountersOffset);
  const std::int64_t record_length = edb::GetI32(data + edb::kRecordLengthOffset);
  const std::int64_t fields = edb::GetI32(data + edb::kFieldCountOffset);
  if (records > 0 && record_length > 0 && fields > 0 &&
      edb::kDescriptorsOffset + fields * edb::kDescriptorSize + records * record_length >
          data_size) {
    return true;
  }
  const std::int64_t blocks = edb::GetI32(bytes + edb::kMemoBlockCountOffset);
  FileSystem& fs = CurrentFileSystem();
  FileHandle memo = kNoFile;
  if (fs.Open(MemoFilePath(TeamDbPath(folder)), FileMode::kRead, &memo) != FileError::kNone) {
    return false;  // the read found the file
  }
  std::int64_t memo_size = 0;
  const bool sized = fs.Size(memo, &memo_size) == FileError::kNone;
  fs.Close(memo);
  return sized && memo_size < blocks * edb::kBlockSize;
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

// A name in folder that no other user picks at the same moment.
std::string OwnName(const std::string& folder, const char* stem, const char* extension) {
  return JoinPath(folder, stem + std::to_string(MonotonicMs() % 100000) + "-" +
                              std::to_string(RandomInt(1000000)) + extension);
}

std::string FailureText(int code) {
  if (code == dberr::kLockConflict) {
    return Utf8ToGbk("团队语句库正被别人修改，请稍后再试");
  }
  return Utf8ToGbk("无法读取团队语句库（") + DbErrorText(code) + Utf8ToGbk("）");
}

}  // namespace

std::string TeamDbPath(const std::string& folder) { return JoinPath(folder, "Mv.edb"); }

// Whether this user may write both files, found by opening them for writing and closing them
// at once, which changes nothing. Another program holding a file with writes denied, a
// read-only share and a read-only file all refuse the open.
bool TeamFilesWritable(const std::string& folder) {
  FileSystem& fs = CurrentFileSystem();
  const std::string data_path = TeamDbPath(folder);
  for (const std::string& path : {data_path, MemoFilePath(data_path)}) {
    FileHandle file = kNoFile;
    if (fs.Open(path, FileMode::kReadWrite, &file) != FileError::kNone) return false;
    fs.Close(file);  // nothing was written: a close error loses nothing
  }
  return true;
}

bool TeamFolderWritable(const std::string& folder) {
  FileSystem& fs = CurrentFileSystem();
  const std::string probe = OwnName(folder, "~MvProbe", ".tmp");
  FileHandle file = kNoFile;
  if (fs.Open(probe, FileMode::kCreate, &file) != FileError::kNone) return false;
  fs.Close(file);
  // One that cannot be removed stays behind empty: nothing reads it.
  fs.Remove(probe);
  return true;
}

bool TeamLibraryMissing(const std::string& folder) {
  FileSystem& fs = CurrentFileSystem();
  const std::string data_path = TeamDbPath(folder);
  return fs.Kind(folder, true) == PathKind::kFolder &&
         fs.Kind(data_path, true) == PathKind::kNone &&
         fs.Kind(MemoFilePath(data_path), true) == PathKind::kNone;
}

TeamRead ReadTeamLibrary(const std::string& folder, const std::string& copy_folder,
                         const TeamStamp& last, TeamLibrary* out) {
  if (folder.empty()) {  // no team library: nothing to read, nothing gone wrong
    *out = TeamLibrary{};
    return TeamRead::kNothing;
  }
  TeamStamp stamp;
  if (TakeStamp(folder, &stamp) && !last.bytes.empty() && stamp == last) {
    return TeamRead::kUnchanged;
  }
  std::vector<std::string> phrases;
  int code = ReadShare(folder, &phrases);
  if (code == dberr::kOk && CutShort(folder, stamp)) code = dberr::kMemoReadFailed;
  TeamLibrary read;
  read.folder = folder;
  if (code == dberr::kOk) {
    read.phrases = std::move(phrases);
    read.writable = TeamFilesWritable(folder);
    read.stamp = std::move(stamp);
    *out = std::move(read);
    return TeamRead::kRead;
  }
  // Looked at only after a failed read: a library being set up, which is not a failure and
  // must not be shown as a share that cannot be reached (nor as its old copy).
  if (TeamLibraryMissing(folder)) {
    read.writable = TeamFolderWritable(folder);
    *out = std::move(read);
    return TeamRead::kEmpty;
  }
  read.failure = FailureText(code);
  read.from_copy = ReadTeamCopy(copy_folder, folder, &read.phrases);
  *out = std::move(read);
  return out->from_copy ? TeamRead::kFromCopy : TeamRead::kNothing;
}

bool ReadTeamCopy(const std::string& copy_folder, const std::string& folder,
                  std::vector<std::string>* phrases) {
  phrases->clear();
  if (ReadCopy(copy_folder, folder, phrases)) return true;
  phrases->clear();
  return false;
}

bool KeepTeamCopy(const std::string& copy_folder, const TeamLibrary& read) {
  if (copy_folder.empty() || read.folder.empty() || read.from_copy) return false;
  return WriteCopy(copy_folder, read.folder, read.phrases);
}

bool CreateTeamLibrary(const std::string& folder) {
  FileSystem& fs = CurrentFileSystem();
  const std::string data_path = TeamDbPath(folder);
  if (fs.Kind(data_path, true) == PathKind::kFile) return edb::Succeed();
  // Made whole under a name of its own first: CreatePhraseDb empties a file that stands at its
  // path, and a library another user made since the folder was read must keep its phrases.
  const std::string fresh = OwnName(folder, "~MvNew", ".edb");
  if (!CreatePhraseDb(fresh)) return false;
  // The memo file first: a reader that sees it alone reads nothing rather than an empty
  // library, and the data file then names a library that is whole.
  FileError error = fs.Rename(MemoFilePath(fresh), MemoFilePath(data_path), false);
  if (error == FileError::kNone) {
    error = fs.Rename(fresh, data_path, false);
    // Ours, just put there, unless a library came meanwhile whose maker replaced it.
    if (error != FileError::kNone && fs.Kind(data_path, true) != PathKind::kFile) {
      fs.Remove(MemoFilePath(data_path));
    }
  }
  fs.Remove(fresh);
  fs.Remove(MemoFilePath(fresh));
  if (error == FileError::kNone) return edb::Succeed();
  // Another user's library came first: the phrase goes into that one.
  if (fs.Kind(data_path, true) == PathKind::kFile) return edb::Succeed();
  return edb::Fail(edb::FileErrorCode(error));
}

}  // namespace mv
