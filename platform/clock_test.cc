#include "platform/clock.h"

#include <ctime>

#include <gtest/gtest.h>

namespace kestrun::platform {
namespace {

TEST(Clock, CountsFrom1601InHundredsOfNanosecondsAndFrom1970InSeconds) {
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t filetime = filetime_now();
  const std::uint64_t unix_seconds = unix_seconds_now();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));

  const std::int64_t filetime_seconds = (filetime - 116444736000000000LL) / 10000000;
  EXPECT_GE(filetime_seconds, before);
  EXPECT_LE(filetime_seconds, after);
  EXPECT_GE(static_cast<std::int64_t>(unix_seconds), before);
  EXPECT_LE(static_cast<std::int64_t>(unix_seconds), after);
}

}  // namespace
}  // namespace kestrun::platform
