#include "store/team_library.h"

#include "core/fs.h"
#include "store/phrase_db.h"
#include "store/record_db.h"

namespace mv {

std::string TeamDbPath(const std::string& folder) { return JoinPath(folder, "Mv.edb"); }

// A first cut: the share read each time, no copy yet.
TeamRead ReadTeamLibrary(const std::string& folder, const std::string& copy_folder,
                         const TeamStamp& last, TeamLibrary* out) {
  (void)copy_folder;
  (void)last;
  TeamLibrary read;
  read.folder = folder;
  {
    OpenedPhraseDb db(TeamDbPath(folder), true);
    if (!db.ok() || !ReadAllPhrases(&read.phrases)) {
      out->folder = folder;
      out->phrases.clear();
      out->failure = "cannot read the team library";
      return TeamRead::kNothing;
    }
  }
  *out = std::move(read);
  return TeamRead::kRead;
}

}  // namespace mv
