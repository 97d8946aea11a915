// The walk under a low open-file limit and pools of every width: the files
// the hash jobs read count against the walk's descriptors, so an equal pair
// is never reported unreadable for want of one; a limit too low for the
// walk and one hash job fails the walk before it opens anything.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "core/compare/testing/walk_test_support.h"
#include "platform/testing/open_file_limit.h"

namespace kestrun {
namespace {

using kestrun::test_support::kBaseTime;
using kestrun::test_support::kSecond;
using kestrun::test_support::OpenFileLimit;
using kestrun::test_support::WalkRun;
using kestrun::test_support::WalkTree;

// Opens descriptors until the process holds count of them, and closes them
// again at the end of its scope.
class HeldDescriptors {
 public:
  explicit HeldDescriptors(std::size_t count) {
    while (open_count() < count) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      held_.push_back(fd);
    }
  }
  ~HeldDescriptors() {
    for (const int fd : held_) ::close(fd);
  }
  HeldDescriptors(const HeldDescriptors&) = delete;
  HeldDescriptors& operator=(const HeldDescriptors&) = delete;

  static std::size_t open_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count - 1;  // the listing's own
  }

 private:
  std::vector<int> held_;
};

constexpr std::size_t kPairs = 40;
constexpr std::size_t kPairSize = std::size_t{1} << 20;  // long enough for jobs to overlap
constexpr std::size_t kLeastLimit = 26;

// 40 equal pairs of 1 MiB whose times differ, so a quick walk reads every
// one: 16 in the root, whose batch alone can keep many jobs reading, and 8
// in each of three more folders, two of them nested, so the folders the walk
// keeps open and the batches still reading are there at once.
void lay_out_equal_pairs(const WalkTree& t) {
  const std::pair<const char*, int> folders[] = {{"", 16}, {"a/", 8}, {"a/b/", 8}, {"d/", 8}};
  std::size_t n = 0;
  for (const auto& [folder, pairs] : folders) {
    for (int i = 0; i < pairs; ++i, ++n) {
      const std::string rel = fmt::format("{}f{}", folder, i);
      const std::string content(kPairSize, static_cast<char>('a' + n % 26));
      t.file(t.src(rel), content);
      t.file(t.bak(rel), content, kBaseTime + 60 * kSecond);
    }
  }
}

TEST(WalkDescriptors, EqualPairsAreNeverUnreadableAndATooLowLimitFailsTheWalk) {
  WalkTree t;
  lay_out_equal_pairs(t);
  const std::size_t limits[] = {12, 16, 20, 24, kLeastLimit - 1, kLeastLimit, 32, 48, 64};
  const std::size_t widths[] = {1, 2, 8, 32};
  for (const std::size_t limit : limits) {
    for (const std::size_t width : widths) {
      const std::string row = fmt::format("limit {}, pool width {}", limit, width);
      // The rest of the process holds all the walk leaves it, but for the
      // checkpoint (opened by t.walk()) and two for a sanitizer's pipe.
      const std::size_t rest = limit / 2 - 3;
      std::size_t held = 0;
      WalkRun run;
      {
        const tbb::global_control pool(tbb::global_control::max_allowed_parallelism, width);
        const OpenFileLimit lowered(limit);
        const HeldDescriptors others(rest);
        held = HeldDescriptors::open_count();
        run = t.walk();
      }
      if (limit < kLeastLimit) {
        ASSERT_FALSE(run.result.ok()) << row;
        EXPECT_EQ(
            run.result.error().message(),
            fmt::format("the open-file limit ({}) is too low for a run, which needs at least {}", limit, kLeastLimit))
            << row;
        EXPECT_TRUE(run.records.empty()) << row;
        EXPECT_EQ(run.checkpoint, "") << row;
        continue;
      }
      EXPECT_EQ(held, rest) << row;
      ASSERT_TRUE(run.result.ok()) << row << ": " << run.result.error().message();
      EXPECT_TRUE(run.state.drifts.empty()) << row << ": " << run.state.drifts.front().detail;
      EXPECT_EQ(run.state.totals, (Counts{kPairs, kPairs, 0, 0, 0, 0, 2 * kPairs * kPairSize, 4})) << row;
    }
  }
}

}  // namespace
}  // namespace kestrun
