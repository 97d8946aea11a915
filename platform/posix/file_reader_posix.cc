#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_reader.h"
#include "platform/posix/entry_posix.h"

namespace kestrun::platform {

using posix::has_nul;
using posix::last_error;
using posix::nul_error;

OsResult<FileReader> FileReader::open(const std::string& path) {
  if (has_nul(path)) return nul_error();
  // O_NONBLOCK keeps the open of a fifo from waiting for a writer; fifos and
  // devices are then refused. It is cleared again for the reads.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return last_error();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return OsError::custom("not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return FileReader(std::move(fd));
}

OsResult<std::size_t> FileReader::read(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return last_error();
  }
}

}  // namespace kestrun::platform
