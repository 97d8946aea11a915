// One change of the user's crontab at a time: every read-edit-write of the
// table holds an exclusive lock on a per-user lock file, so two schtasks
// started together never install over each other's change.
#pragma once

#include <string>

#include "platform/result.h"

namespace kestrun::schtasks {

// Holds the lock until destroyed.
class CrontabLock {
 public:
  // Waits for the lock. The lock file is kestrun-schtasks.lock in
  // $XDG_RUNTIME_DIR when that is set and absolute, else
  // /tmp/kestrun-schtasks-<uid>.lock (never followed through a link, and
  // refused when another user owns it). The error is a one-line description.
  static Result<CrontabLock, std::string> acquire();

  CrontabLock(CrontabLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  CrontabLock& operator=(CrontabLock&&) = delete;
  CrontabLock(const CrontabLock&) = delete;
  CrontabLock& operator=(const CrontabLock&) = delete;
  ~CrontabLock();

 private:
  explicit CrontabLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kestrun::schtasks
