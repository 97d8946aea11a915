#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/entry_posix.h"

namespace kestrun::platform {

using posix::has_nul;
using posix::last_error;
using posix::nul_error;

OsResult<FileLock> FileLock::acquire(const std::string& path) {
  if (has_nul(path)) return nul_error();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  FileLock lock(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_error();
  // Another user's file (or a folder, a fifo) there would let that user
  // hold or break our lock.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    return OsError::custom("not a regular file of this user");
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return last_error();
  }
  return OsResult<FileLock>(std::move(lock));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrun::platform
