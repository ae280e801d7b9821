// The team library's read path over share files anyone on the team can write: the stamp, the read
// under locks, and the fall-back on the local copy, whose note is fuzzed too.
//
// Input: 4 bytes data file length and 4 bytes memo file length (little-endian, each cut to what
// follows), the data file, the memo file, then the copy's note; an empty note stands for a good one
// naming this team folder and copy 1.
//
// Besides the sanitizers this checks: a read never writes the team's files nor the copy; with both
// team files there the answer is a read or the copy, never "empty"; a read's stamp then finds the
// files unchanged; whatever the share holds, a good note gives the copy's phrases, marked as a copy
// with the reason; a read kept as the copy comes back whole once the share is gone; every file
// opened is closed and the file seam is used as its contract says. The files live in memory
// (fuzz/memory_fs.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/memory_fs.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store/team_library.h"

namespace {

using mv::fuzz::Fail;

const char kTeam[] = "/mv_fuzz_memory/team";
const char kTeamData[] = "/mv_fuzz_memory/team/Mv.edb";
const char kTeamMemo[] = "/mv_fuzz_memory/team/Mv.EDT";
const char kCopy[] = "/mv_fuzz_memory/copy";
const char kNote[] = "/mv_fuzz_memory/copy/TeamCopy.txt";
const std::vector<std::string> kCopyPhrases[2] = {{"copy one", ""}, {"copy two"}};

struct CopyFiles {
  std::string data[2];
  std::string memo[2];
};

mv::fuzz::MemoryFileSystem& Files() { return mv::fuzz::InstalledMemoryFileSystem(); }

std::string CopyPath(int turn, const char *extension) {
  return std::string(kCopy) + "/TeamCopy" + std::to_string(turn) + extension;
}

// Both copies, made once through the phrase routines, put back before every input.
const CopyFiles &Copies() {
  static const CopyFiles copies = [] {
    CopyFiles c;
    Files().PutFolder(kCopy);
    for (int i = 0; i < 2; ++i) {
      const std::string path = CopyPath(i + 1, ".edb");
      if (!mv::CreatePhraseDb(path)) Fail("cannot make a copy");
      {
        mv::OpenedPhraseDb db(path, false);
        if (!db.ok() || !mv::AppendPhrases(kCopyPhrases[i])) Fail("cannot fill a copy");
      }
      c.data[i] = *Files().Get(path);
      c.memo[i] = *Files().Get(CopyPath(i + 1, ".EDT"));
    }
    mv::DbCloseAll();
    return c;
  }();
  return copies;
}

std::uint32_t Length(const std::uint8_t *at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::string_view Take(std::string_view *rest, std::uint32_t length) {
  std::string_view part = rest->substr(0, length);
  rest->remove_prefix(part.size());
  return part;
}

bool Unchanged(const char *path, std::string_view bytes) {
  const std::string *now = Files().Get(path);
  return now != nullptr && *now == bytes;
}

bool CopiesUnchanged(const CopyFiles &copies) {
  for (int i = 0; i < 2; ++i) {
    if (!Unchanged(CopyPath(i + 1, ".edb").c_str(), copies.data[i]) ||
        !Unchanged(CopyPath(i + 1, ".EDT").c_str(), copies.memo[i])) {
      return false;
    }
  }
  return true;
}

// The copy's phrases a good note of this folder names.
const std::vector<std::string> *NamedCopy(std::string_view note) {
  if (note.size() < 2 || note[1] != '\n' || note.substr(2) != kTeam) return nullptr;
  if (note[0] == '1') return &kCopyPhrases[0];
  if (note[0] == '2') return &kCopyPhrases[1];
  return nullptr;
}

void CheckFromCopy(const mv::TeamLibrary &got, mv::TeamRead result, std::string_view note) {
  const std::vector<std::string> *named = NamedCopy(note);
  if (named != nullptr && result != mv::TeamRead::kFromCopy) {
    Fail("an unreadable share with a good copy does not show the copy");
  }
  if (result == mv::TeamRead::kFromCopy) {
    // A note may spell the folder otherwise (case, separators); its turn still names the copy.
    if (note.empty() || (note[0] != '1' && note[0] != '2')) Fail("a copy shown without a turn");
    if (got.phrases != kCopyPhrases[note[0] - '1']) {
      Fail("the copy's phrases are not the copy the note names");
    }
    if (!got.from_copy || got.writable) Fail("the copy is not marked as a read-only copy");
  } else if (!got.phrases.empty() || got.from_copy) {
    Fail("nothing read, yet phrases shown");
  }
  if (got.failure.empty()) Fail("an unread share without a reason");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  mv::fuzz::MemoryFileSystem &files = Files();
  const CopyFiles &copies = Copies();
  files.Clear();
  std::uint8_t head[8] = {};
  std::memcpy(head, bytes, size < 8 ? size : 8);
  std::string_view rest(reinterpret_cast<const char *>(bytes), size);
  rest.remove_prefix(size < 8 ? size : 8);
  const std::string_view data = Take(&rest, Length(head));
  const std::string_view memo = Take(&rest, Length(head + 4));
  const std::string note = rest.empty() ? std::string("1\n") + kTeam : std::string(rest);
  files.Put(kTeamData, data);
  files.Put(kTeamMemo, memo);
  for (int i = 0; i < 2; ++i) {
    files.Put(CopyPath(i + 1, ".edb"), copies.data[i]);
    files.Put(CopyPath(i + 1, ".EDT"), copies.memo[i]);
  }
  files.Put(kNote, note);

  mv::TeamLibrary got;
  const mv::TeamRead result = mv::ReadTeamLibrary(kTeam, kCopy, mv::TeamStamp{}, &got);
  if (!Unchanged(kTeamData, data) || !Unchanged(kTeamMemo, memo) || !CopiesUnchanged(copies) ||
      !Unchanged(kNote, note)) {
    Fail("a read changed a file");
  }
  if (result == mv::TeamRead::kEmpty || result == mv::TeamRead::kUnchanged) {
    Fail("both team files are there, yet the read says empty or unchanged");
  }
  if (result != mv::TeamRead::kRead) {
    CheckFromCopy(got, result, note);
  } else {
    if (got.from_copy || !got.failure.empty() || got.stamp.bytes.empty()) {
      Fail("a read from the share marked as a copy or failed");
    }
    mv::TeamLibrary again;
    again.folder = "untouched";
    if (mv::ReadTeamLibrary(kTeam, kCopy, got.stamp, &again) != mv::TeamRead::kUnchanged ||
        again.folder != "untouched") {
      Fail("the stamp of a read does not find the files unchanged");
    }
    if (!mv::KeepTeamCopy(kCopy, got)) Fail("a read cannot be kept as the copy");
    files.RemoveTree(kTeam);
    mv::TeamLibrary offline;
    if (mv::ReadTeamLibrary(kTeam, kCopy, mv::TeamStamp{}, &offline) != mv::TeamRead::kFromCopy ||
        offline.phrases != got.phrases || !offline.from_copy) {
      Fail("the copy kept of a read does not come back once the share is gone");
    }
  }
  mv::DbCloseAll();
  if (files.open_count() != 0) Fail("a file is still open after the read");
  if (files.faults() != 0) Fail("the file seam was misused: " + files.first_fault());
  files.Clear();
  return 0;
}
