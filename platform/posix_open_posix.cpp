#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owners_posix.h"
#include "platform/posix_open.h"

namespace mv {

int OpenRegularFile(const std::string& native, int flags) {
  // O_NONBLOCK only for the open itself; the kind is then checked on the open descriptor, so
  // nothing can be swapped in between the check and the use.
  UniqueFd fd;
  do {
    fd.reset(::open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
  } while (!fd && errno == EINTR);
  if (!fd) return -1;
  struct stat st {};
  int error = 0;
  if (::fstat(fd.get(), &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  } else {
    int status = ::fcntl(fd.get(), F_GETFL);
    if (status == -1 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) == -1) error = errno;
  }
  if (error == 0) return fd.release();
  fd.reset();
  errno = error;
  return -1;
}

}  // namespace mv
