// Whether this user may change the team library's files, found without changing them.
#pragma once

#include <string>

namespace mv {

// Opens the team's data and memo files for reading and writing, shared with everyone, and
// closes them at once: nothing is written. A share mounted read-only, a folder the user may
// only read, or a file another program holds with a deny-write share mode refuses the open,
// and the files count as not writable; so do missing files.
bool TeamFilesWritable(const std::string& folder);

}  // namespace mv
