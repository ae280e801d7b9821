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
// marked as a copy, while the share cannot be read.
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
  kRead,       // read from the share (and the copy refreshed)
  kFromCopy,   // the share could not be read; the copy's phrases, failure says why
  kNothing,    // neither the share nor a copy of this folder could be read; failure says why
};

// folder + "\Mv.edb".
std::string TeamDbPath(const std::string& folder);

// Reads the team library in `folder` unless its stamp equals `last` (an empty `last`, as after
// a copy or before any read, always reads). Waits for a lock another program holds on the
// team's files up to kDbLockWaitMs, then reports it (failure) and falls back on the copy; never
// a torn read, never a write to the team's files. On a good read writes the copy into
// copy_folder (made when missing): TeamCopy1/2.edb + .EDT taking turns and TeamCopy.txt naming
// the whole one and the team folder it copies; a copy of another folder is never shown.
//
// Safe on any thread (the record database's state is per thread), one call at a time per
// copy_folder. It may take seconds on a slow or unreachable share: never on the window thread.
// writable is found when the files are read (kRead) and kept with them.
TeamRead ReadTeamLibrary(const std::string& folder, const std::string& copy_folder,
                         const TeamStamp& last, TeamLibrary* out);

}  // namespace mv
