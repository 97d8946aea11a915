/*
 * Both closing paths store -1 before calling close, so a repeated call or a later destructor
 * closes nothing.
 */
#include <unistd.h>

#include "platform/posix/entry_posix.h"
#include "platform/unique_fd.h"

namespace kestrun::platform {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

OsResult<void> UniqueFd::close() {
  if (fd_ < 0) return {};
  if (::close(std::exchange(fd_, -1)) != 0) return posix::last_error();
  return {};
}

}  // namespace kestrun::platform
