#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.h"
#include "platform/posix/entry_posix.h"

namespace kestrun::platform {

using posix::has_nul;
using posix::last_error;
using posix::nul_error;

OsResult<FileLock> FileLock::acquire(const std::string& path) {
  if (has_nul(path)) return nul_error();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return last_error();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  // Another user's file (or a folder, a fifo) there would let that user
  // hold or break our lock.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    return OsError::custom("not a regular file of this user");
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_error();
  }
  return FileLock(std::move(fd));
}

}  // namespace kestrun::platform
