#include "app/schtasks/crontab_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/environment.h"

namespace kestrun::schtasks {
namespace {

std::string lock_path() {
  const auto runtime = platform::env_var("XDG_RUNTIME_DIR");
  if (runtime && runtime->starts_with('/')) return *runtime + "/kestrun-schtasks.lock";
  return fmt::format("/tmp/kestrun-schtasks-{}.lock", ::getuid());
}

std::string os_text(int code) { return platform::OsError::from_errno(code).text(); }

}  // namespace

Result<CrontabLock, std::string> CrontabLock::acquire() {
  const std::string path = lock_path();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("open lock file {}: {}", path, os_text(errno)));
  CrontabLock lock(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(fmt::format("open lock file {}: {}", path, os_text(errno)));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(fmt::format("lock file {} is not a file of this user", path));
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail(fmt::format("lock {}: {}", path, os_text(errno)));
  }
  return Result<CrontabLock, std::string>(std::move(lock));
}

CrontabLock::~CrontabLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrun::schtasks
