/*
 * Checks that adding Counts wraps each member modulo 2^64. Also checks that drift_total sums only
 * missing, extra, modified and unreadable, and that drift kind names round-trip with exact case.
 */
#include "core/records.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace kestrun {
namespace {

TEST(Counts, AdditionAndDriftTotalWrapAround) {
  Counts a{UINT64_MAX, 1, UINT64_MAX, 1, 0, 0, UINT64_MAX, 1};
  Counts b{2, 2, 0, 0, 0, 0, 1, 1};
  a += b;
  // files_compared: UINT64_MAX + 2 wraps to 1; bytes_hashed: UINT64_MAX + 1 wraps to 0.
  EXPECT_EQ(a, (Counts{1, 3, UINT64_MAX, 1, 0, 0, 0, 2}));
  EXPECT_EQ(a.drift_total(), 0u);  // UINT64_MAX + 1 wraps
  // 1 + 2 + 3 + 4 = 10; the 99 bytes_hashed and the dirs_done are left out.
  EXPECT_EQ((Counts{0, 0, 1, 2, 3, 4, 99, 1}).drift_total(), 10u);
}

TEST(DriftKind, NamesRoundTripAndMatchExactly) {
  for (DriftKind k : {DriftKind::missing, DriftKind::extra, DriftKind::modified, DriftKind::unreadable}) {
    EXPECT_EQ(drift_kind_from_name(drift_kind_name(k)), k);
  }
  EXPECT_EQ(drift_kind_name(DriftKind::unreadable), "unreadable");
  // Matching is case-sensitive.
  EXPECT_FALSE(drift_kind_from_name("Missing").has_value());
  EXPECT_FALSE(drift_kind_from_name("").has_value());
}

}  // namespace
}  // namespace kestrun
