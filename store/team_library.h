// The team library: one phrase database (Mv.edb + Mv.EDT, the same files and lock protocol as
// the user's own) in a folder that a whole team opens at once, usually on a Windows file
// share. Nothing of ours runs on the server; the files' byte-range locks keep writers apart.
//
// Reading it is the list's business and may be slow (a share across a network) or fail (the
// share gone): ReadTeamLibrary is made to run off the window thread. The open databases and
// the last error of the record database are per thread, so the window thread goes on with the
// user's own phrases meanwhile.
//
// The last good read is kept as a copy under the local application data folder and shown,
// marked as a copy, while the share cannot be read. The copy is written apart from the read
// (KeepTeamCopy), so that the phrases reach the list before the copy's barriers, which take a
// while on a busy disk.
#pragma once

#include <string>
#include <vector>

namespace mv {

// What tells whether the team's files changed since a read: the memo header and the whole data
// file (its header, the fields, 8 bytes a phrase: 80 KB at 10,000 phrases), about seven file
// calls, no memo chain; compared whole. Appends, deletes, purges and values that change their
// blocks show in the counts, links and free list; a value rewritten in its own blocks (a
// replace of the same length, a swap) shows only because every modify advances the data
// file's next serial. File times would not do: a second's resolution, and a share may report
// them late.
struct TeamStamp {
  std::string bytes;
  bool operator==(const TeamStamp& other) const { return bytes == other.bytes; }
  bool operator!=(const TeamStamp& other) const { return !(*this == other); }
};

struct TeamLibrary {
  std::string folder;                 // GBK, the team folder these phrases came from
  std::vector<std::string> phrases;   // GBK, phrase 1..N of the team database
  bool from_copy = false;  // the share could not be read: the last good copy's phrases
  bool writable = false;   // this user may change the team's files (false for a copy)
  TeamStamp stamp;         // of the read (empty for a copy)
  std::string failure;     // GBK, why the share could not be read; empty when it was
};

enum class TeamRead {
  kUnchanged,  // the files' stamp equals `last`: nothing read, *out untouched
  kRead,       // read from the share; KeepTeamCopy keeps it
  kEmpty,      // the folder is there but holds no team library yet: no phrases, nothing wrong;
               // writable says whether this user may make it there (CreateTeamLibrary)
  kFromCopy,   // the share could not be read; the copy's phrases, failure says why
  kNothing,    // neither the share nor a copy of this folder could be read; failure says why
};

// folder + "\Mv.edb".
std::string TeamDbPath(const std::string& folder);

// Whether this user may change the team's files, found without changing them: both opened for
// reading and writing, shared with everyone, and closed at once. A share mounted read-only, a
// folder the user may only read, a file another program holds with a deny-write share mode,
// and missing files all count as not writable.
bool TeamFilesWritable(const std::string& folder);

// Whether this user may make files in folder, found by making an empty one of its own name and
// removing it at once (there are no team files yet to open for writing).
bool TeamFolderWritable(const std::string& folder);

// Whether folder is there and holds neither of the team's files: a team library not made yet,
// as opposed to a share that cannot be reached or a library that cannot be read.
bool TeamLibraryMissing(const std::string& folder);

// Reads the team library in `folder` unless its stamp equals `last` (an empty `last`, as after
// a copy or before any read, always reads). An empty folder path (no team library) gives
// kNothing with no failure. Waits for a lock another program holds on the team's files up to
// kDbLockWaitMs, then reports it (failure) and falls back on the copy in copy_folder; never a
// torn read, never a write to the team's files, and the copy is only read.
//
// Safe on any thread and from several at once (the record database's state is per thread; the
// copy is read under one lock of the process). It may take seconds on a slow or unreachable
// share: never on the window thread. writable is found when the files are read (kRead, kEmpty)
// and kept with them.
TeamRead ReadTeamLibrary(const std::string& folder, const std::string& copy_folder,
                         const TeamStamp& last, TeamLibrary* out);

// The phrases of the copy in copy_folder when it is a copy of this very folder; false when
// there is none (or it cannot be read). Only reads.
bool ReadTeamCopy(const std::string& copy_folder, const std::string& folder,
                  std::vector<std::string>* phrases);

// Keeps `read` (a kRead of ReadTeamLibrary) as the copy in copy_folder (made when missing):
// TeamCopy1/2.edb + .EDT taking turns and TeamCopy.txt naming the whole one and the team folder
// it copies, so a cut at any moment leaves the old copy or the new one whole, and a copy of
// another folder is never shown. One writer at a time in this process; callers that read on
// several threads keep each read and its copy in one turn, so that an older read never
// replaces a newer copy. False (the copy before stays) when it cannot be written or read is a
// copy itself.
bool KeepTeamCopy(const std::string& copy_folder, const TeamLibrary& read);

// Makes the team library in a folder that holds none: the first team phrase's add, never a
// read. Made under a name of its own and renamed into place without replacing anything, so a
// library that another user made meanwhile is kept (and true: the phrase goes into that one).
// False, with the record database's last error saying why, when it could not be made.
bool CreateTeamLibrary(const std::string& folder);

}  // namespace mv
