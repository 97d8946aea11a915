// Hash batches that are still running while the walk lists the folders after
// theirs: every directory is still recorded in pre-order, with the outcomes
// of its own batch, and a failed checkpoint write ends the walk cleanly.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compare/hashing.h"
#include "core/compare/testing/walk_test_support.h"
#include "core/compare/tree_walk.h"
#include "core/records_json.h"
#include "platform/testing/file_size_limit.h"

namespace kestrun {
namespace {

using kestrun::test_support::dirs_of;
using kestrun::test_support::expect_run_agrees_with_its_records;
using kestrun::test_support::FileSizeLimit;
using kestrun::test_support::kBaseTime;
using kestrun::test_support::kSecond;
using kestrun::test_support::record_of;
using kestrun::test_support::ScopedHashJobHook;
using kestrun::test_support::WalkRun;
using kestrun::test_support::WalkTree;
using ::testing::ElementsAre;

constexpr std::size_t kPoolSize = 40000;  // two such pairs are a batch for the pool

// The root's batch goes to the pool; the folders after it are compared while
// it runs. Drifts: root/r2 differs in content, a/x/slow too, b/ is source
// only, c/ backup only.
void lay_out_overlapping_batches(const WalkTree& t) {
  const std::string big(kPoolSize, 'r');
  t.both("r1", big);
  t.file(t.src("r2"), big);
  t.file(t.bak("r2"), std::string(kPoolSize - 1, 'r') + "#");
  t.both("a/small", "s");  // a batch of one: hashed on the walking thread
  t.both("a/x/slow", std::string(kPoolSize, 'x'));
  t.file(t.src("a/x/late"), std::string(kPoolSize, 'y'));
  t.file(t.bak("a/x/late"), std::string(kPoolSize, 'z'), kBaseTime + 9 * kSecond);
  t.file(t.src("b/only"), "o");
  t.file(t.bak("c/extra"), "e");
  t.both("d/f", std::string(kPoolSize, 'd'));
  t.both("d/g", std::string(kPoolSize, 'g'));
}

// Holds the root's pairs until the walk has hashed a pair of a later folder,
// so the root's batch is certainly still running when "a" is compared. Gives
// up after a while, for a walk that hashes one folder at a time.
class HoldRootBatch {
 public:
  // Whether a later folder's pair was hashed while a root pair was held.
  bool overlapped() {
    std::lock_guard lock(mutex_);
    return overlapped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool later_started_ = false;
  bool overlapped_ = false;
  ScopedHashJobHook hook_{[this](const HashJob& job) {
    std::unique_lock lock(mutex_);
    if (job.name == "r1" || job.name == "r2") {
      if (changed_.wait_for(lock, std::chrono::seconds(5), [&] { return later_started_; })) overlapped_ = true;
    } else {
      later_started_ = true;
      changed_.notify_all();
    }
  }};
};

TEST(RunningBatches, DirectoriesAreRecordedInPreOrderWithTheirOwnOutcomes) {
  WalkTree t;
  lay_out_overlapping_batches(t);
  WalkRun run;
  {
    HoldRootBatch hold;
    run = t.walk(true);
    EXPECT_TRUE(hold.overlapped()) << "the root's batch did not run beside the walk";
  }
  ASSERT_TRUE(run.result.ok());
  EXPECT_THAT(dirs_of(run), ElementsAre("", "a", "a/x", "b", "c", "d"));

  const auto size = std::optional<std::uint64_t>(kPoolSize);
  EXPECT_THAT(record_of(run, "").drifts,
              ElementsAre(Drift{"r2", DriftKind::modified, "content differs (SHA-256 mismatch)", size, size}));
  EXPECT_EQ(record_of(run, "").counts, (Counts{2, 1, 0, 0, 1, 0, 4 * kPoolSize, 1}));
  EXPECT_EQ(record_of(run, "a").counts, (Counts{1, 1, 0, 0, 0, 0, 2, 1}));
  EXPECT_THAT(record_of(run, "a/x").drifts,
              ElementsAre(Drift{"a/x/late", DriftKind::modified, "content differs (SHA-256 mismatch)", size, size}));
  EXPECT_EQ(record_of(run, "d").counts, (Counts{2, 2, 0, 0, 0, 0, 4 * kPoolSize, 1}));

  expect_run_agrees_with_its_records(run);
}

TEST(RunningBatches, FailedCheckpointWriteEndsTheWalkWhileLaterBatchesRun) {
  WalkTree t;
  lay_out_overlapping_batches(t);
  const WalkRun full = t.walk(true);
  ASSERT_TRUE(full.result.ok());
  ASSERT_EQ(full.records.size(), 6u);
  // Room for the root's and a's lines: a/x fails while d may be hashing.
  const std::string kept = checkpoint_line(full.records[0]) + checkpoint_line(full.records[1]);

  WalkRun limited;
  {
    FileSizeLimit limit(kept.size());
    limited = t.walk(true);
  }
  ASSERT_FALSE(limited.result.ok());
  EXPECT_EQ(limited.result.error().message(), "File too large (os error 27)");
  EXPECT_EQ(limited.checkpoint, kept);
  EXPECT_THAT(dirs_of(limited), ElementsAre("", "a"));
}

}  // namespace
}  // namespace kestrun
