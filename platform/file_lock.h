// An exclusive advisory lock on a lock file, for work that must not run
// twice at once across processes (one change of the crontab at a time).
#pragma once

#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace kestrun::platform {

// Holds the lock until destroyed (closing the file releases it).
class FileLock {
 public:
  // Opens `path` (created with mode 0600 when missing) without following a
  // link, refuses it unless it is a regular file owned by this process's
  // user, then waits for the exclusive lock.
  static OsResult<FileLock> acquire(const std::string& path);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace kestrun::platform
