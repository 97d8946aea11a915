// One change of the user's crontab at a time: every read-edit-write of the
// table holds an exclusive lock on a per-user lock file, so two schtasks
// started together never install over each other's change.
#pragma once

#include <string>

#include "platform/file_lock.h"
#include "platform/result.h"

namespace kestrun::schtasks {

// Waits for the lock and holds it while the returned lock lives. The lock
// file is kestrun-schtasks.lock in $XDG_RUNTIME_DIR when that is set and
// absolute, else /tmp/kestrun-schtasks-<uid>.lock (never followed through a
// link, and refused when another user owns it). The error is one line.
Result<platform::FileLock, std::string> acquire_crontab_lock();

}  // namespace kestrun::schtasks
