#include "platform/clock.h"

#include <ctime>

#include <gtest/gtest.h>

namespace kestrun::platform {
namespace {

// Seconds of the precise real-time clock. std::time() reads a coarse clock
// that can still show the previous second after the precise one moved on.
std::int64_t precise_seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

TEST(Clock, CountsFrom1601InHundredsOfNanosecondsAndFrom1970InSeconds) {
  const std::int64_t before = precise_seconds();
  const std::int64_t filetime = filetime_now();
  const std::uint64_t unix_seconds = unix_seconds_now();
  const std::int64_t after = precise_seconds();

  const std::int64_t filetime_seconds = (filetime - 116444736000000000LL) / 10000000;
  EXPECT_GE(filetime_seconds, before);
  EXPECT_LE(filetime_seconds, after);
  EXPECT_GE(static_cast<std::int64_t>(unix_seconds), before);
  EXPECT_LE(static_cast<std::int64_t>(unix_seconds), after);
}

}  // namespace
}  // namespace kestrun::platform
