/*
 * Checks that KS_INVARIANT aborts naming file, line and text, and evaluates its condition, only in
 * checking builds, and that OwningThread tells threads apart only there.
 */
#include "platform/invariant.h"

#include <thread>

#include <gtest/gtest.h>

namespace kestrun::platform {
namespace {

TEST(InvariantDeathTest, BrokenInvariantAbortsNamingWhereAndWhat) {
  if (!kChecksInvariants) GTEST_SKIP() << "this build does not check invariants";
  const int frames = 3;
  EXPECT_DEATH(KS_INVARIANT(frames < 2, "the window holds two frames"),
               "invariant_test\\.cc:[0-9]+: invariant broken: the window holds two frames");
}

TEST(InvariantTest, ConditionIsEvaluatedOnlyWhereChecked) {
  int evaluated = 0;
  // In an unchecked build `false &&` short-circuits, so the increment never runs and evaluated
  // stays 0.
  KS_INVARIANT(++evaluated > 0, "counted");
  EXPECT_EQ(evaluated, kChecksInvariants ? 1 : 0);
}

TEST(InvariantTest, OwningThreadIsTheOneThatMadeIt) {
  const OwningThread owner;
  EXPECT_TRUE(owner.is_current());
  bool elsewhere = true;
  std::thread([&] { elsewhere = owner.is_current(); }).join();
  EXPECT_EQ(elsewhere, !kChecksInvariants);
}

}  // namespace
}  // namespace kestrun::platform
