// Changing the team library from this machine: what the settings window and the list's row
// commands share. The team's files are written only after a read from the share itself (never
// its offline copy) found them writable; otherwise every change is refused with the reason.
#pragma once

#include <string>

#include "store/team_library.h"

namespace mv {

// %LOCALAPPDATA%\Morvane\Team: where the last good read of the team library is kept.
std::string TeamCopyFolder();

// The team library in folder as the window thread may look at it: whether its database opens
// now, and whether this user may write its files. No phrase is read and the offline copy is
// neither read nor written (the list's reader owns it): kRead, kEmpty (a folder with no team
// library yet), or kNothing, failure saying why.
TeamRead ProbeTeamLibrary(const std::string& folder, TeamLibrary* out);

// Why the user cannot change the team library as read (GBK, one short line, fit for a window
// title), or "" when they can: read from the share and found writable.
std::string TeamReadOnlyReason(TeamRead read, bool writable);

// The message that refuses a change of a read-only team library (GBK): the reason and, when
// the share could not be read, why.
std::string TeamRefusalText(const std::string& reason, const std::string& failure);

// What the phrase store last refused, for the user (GBK): its own text and code.
std::string StoreFailureText();

enum class TeamRowChange { kUp, kDown, kDelete };

// The list's 向上/向下/删除 on team phrase n of `shown` (the list's last read of the team
// library in folder): the same store routines as on the user's own phrases, on the team's
// database, refused without a write when shown is the offline copy or the files are not
// writable now. "" when done; otherwise the message for the user (GBK): what failed and that
// the team's phrases are as they were.
std::string ChangeTeamRow(const std::string& folder, const TeamLibrary& shown,
                          TeamRowChange change, int n);

}  // namespace mv
