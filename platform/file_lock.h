// An exclusive advisory lock on a lock file, for work that must not run
// twice at once across processes (one change of the crontab at a time).
#pragma once

#include <string>

#include "platform/os_error.h"

namespace kestrun::platform {

// Holds the lock until destroyed (closing the file releases it).
class FileLock {
 public:
  // Opens `path` (created with mode 0600 when missing) without following a
  // link, refuses it unless it is a regular file owned by this process's
  // user, then waits for the exclusive lock.
  static OsResult<FileLock> acquire(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kestrun::platform
