// Opening files on POSIX so that only regular files are ever opened: a FIFO, a device or a
// socket standing where a settings file, an archive or a database is expected is refused
// instead of blocking the program (a FIFO opened for reading waits for a writer).
#pragma once

#include <string>

namespace mv {

// open(2) of a native (UTF-8) path with flags (O_CLOEXEC added, mode 0666 before the umask)
// that never blocks on the kind of file and succeeds only for a regular file. The descriptor,
// blocking as usual, or -1 with errno set (EISDIR for a folder, ENXIO for any other kind).
int OpenRegularFile(const std::string& native, int flags);

}  // namespace mv
