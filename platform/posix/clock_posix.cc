/*
 * Reads the wall clock as 100-ns units since 1601 and derives whole Unix seconds from that count.
 */
#include <time.h>

#include "platform/clock.h"

namespace kestrun::platform {

std::int64_t filetime_now() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100 + kUnixEpochAsFiletime;
}

std::uint64_t unix_seconds_now() {
  const std::int64_t since_1970 = filetime_now() - kUnixEpochAsFiletime;
  // A clock set before 1970 gives a negative count, which is clamped to 0 instead of wrapping the
  // unsigned result.
  return since_1970 < 0 ? 0 : static_cast<std::uint64_t>(since_1970 / 10000000);
}

}  // namespace kestrun::platform
