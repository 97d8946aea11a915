// Wall-clock time as Kestrun counts it.
#pragma once

#include <cstdint>

namespace kestrun::platform {

// The Unix epoch (1970-01-01 UTC) in 100-ns units since 1601-01-01 UTC.
inline constexpr std::int64_t kUnixEpochAsFiletime = 116444736000000000LL;

// Current time in 100-ns units since 1601-01-01 UTC, as a signed count
// (negative only for a clock set before 1601).
std::int64_t filetime_now();

// Unix seconds: (filetime - kUnixEpochAsFiletime) / 10^7, 0 before 1970.
std::uint64_t unix_seconds_now();

}  // namespace kestrun::platform
