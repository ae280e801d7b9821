// POSIX side of the file seam. GBK paths are turned into UTF-8 file names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/posix_open.h"
#include "core/text.h"

namespace mv {
namespace {

// Owns one descriptor and closes it on destruction unless Close already took it; a negative value
// means none.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a deferred write error shows here).
  bool Close() {
    int fd = fd_;
    // Cleared before closing so the destructor never closes the same number a second time.
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

std::string OsPath(const std::string& gbk_path) { return GbkToUtf8(gbk_path); }

// One read call, retried only when a signal interrupted it.
ssize_t ReadOnce(int fd, char* buf, size_t n) {
  ssize_t r;
  do {
    r = read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Loops because write may accept only part of the bytes; each pass drops what was written. A
// zero-byte write counts as failure, so the loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  if (path.empty()) return std::nullopt;
  Fd fd(OpenRegularFile(OsPath(path), O_RDONLY));
  if (!fd.ok()) {
    // errno still holds the failed open here, so ENOENT tells a missing path from one that exists
    // but cannot be opened.
    if (missing) *missing = errno == ENOENT;
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t r = ReadOnce(fd.get(), buf, sizeof buf);
    // A read error discards everything read so far instead of returning part of the file.
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

std::optional<std::string> ReadFileHead(const std::string& path, size_t count) {
  if (path.empty()) return std::nullopt;
  Fd fd(OpenRegularFile(OsPath(path), O_RDONLY));
  if (!fd.ok()) return std::nullopt;
  std::string out(count, '\0');
  // A single read: a file shorter than count, or a read that returns early, yields fewer bytes.
  ssize_t r = ReadOnce(fd.get(), out.data(), count);
  if (r < 0) return std::nullopt;
  out.resize(static_cast<size_t>(r));
  return out;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::string target = OsPath(path);
  const std::string temp = OsPath(TempPathBeside(path));
  // O_TRUNC empties a temporary left behind by an earlier run; the mode 0666 is narrowed by the
  // process umask.
  Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.ok()) return false;
  bool ok = WriteAll(fd.get(), bytes) && fsync(fd.get()) == 0;
  // The close result is folded in because a deferred write error can show up only here.
  ok = fd.Close() && ok;
  // The temporary sits beside the target, on the same file system, so rename replaces the target
  // in one step.
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace mv
