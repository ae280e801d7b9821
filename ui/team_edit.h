// Changing the team library from this machine: what the settings window and the list's row
// commands share. The team's files are written only after a read from the share itself (never
// its offline copy) found them writable; otherwise every change is refused with the reason.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "store/team_library.h"

namespace mv {

// %LOCALAPPDATA%\Morvane\Team: where the last good read of the team library is kept.
std::string TeamCopyFolder();

// The team library in folder as the settings window looks at it: whether its database opens
// now, its phrases, and whether this user may write its files. The offline copy is never
// written here (the list's reader owns it), only shown when the share cannot be read: kRead,
// kEmpty (a folder with no team library yet), kFromCopy, or kNothing, failure saying why. It
// may wait long on a slow share: never on the window thread (ui/team_job.h).
TeamRead ProbeTeamLibrary(const std::string& folder, TeamLibrary* out);

// Why the user cannot change the team library as read (GBK, one short line, fit for a window
// title), or "" when they can: read from the share and found writable.
std::string TeamReadOnlyReason(TeamRead read, bool writable);

// The message that refuses a change of a read-only team library (GBK): the reason and, when
// the share could not be read, why.
std::string TeamRefusalText(const std::string& reason, const std::string& failure);

// What the phrase store last refused, for the user (GBK): its own text and code.
std::string StoreFailureText();

// Why a change of the team library in folder failed (GBK): that the folder cannot be reached
// when it is gone, otherwise StoreFailureText(). On the thread of the change.
std::string TeamFailureText(const std::string& folder);

// Asks before team phrase n (its text: phrase, GBK) is deleted, for the whole team at once;
// owner owns the question. True when the user said yes.
bool ConfirmTeamDelete(HWND owner, int n, const std::string& phrase);

// A team change asked for while another is still under way (GBK).
std::string TeamChangeBusyText();
// No thread could be started for a team change (GBK).
std::string TeamJobRefusedText();

// The settings window's 添加/修改/删除 on the team library in folder: the same store routines as
// on the user's own phrases. On success "" and *after holds the team's phrases as they are now;
// otherwise StoreFailureText(). Found on the thread that made the change, where the store's
// last error is. Never on the window thread.
enum class TeamPhraseChange { kAdd, kReplace, kDelete };
std::string ChangeTeamPhrase(const std::string& folder, TeamPhraseChange change, int n,
                             const std::string& text, std::vector<std::string>* after);

enum class TeamRowChange { kUp, kDown, kDelete };

// The list's 向上/向下/删除 on team phrase n of `shown` (the list's last read of the team
// library in folder): the same store routines as on the user's own phrases, on the team's
// database, refused without a write when shown is the offline copy or the files are not
// writable now. "" when done; otherwise the message for the user (GBK): what failed and that
// the team's phrases are as they were.
std::string ChangeTeamRow(const std::string& folder, const TeamLibrary& shown,
                          TeamRowChange change, int n);

}  // namespace mv
