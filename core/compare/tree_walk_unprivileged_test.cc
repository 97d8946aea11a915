// Files and folders the walk may not read. Runs without the capabilities
// that let root read anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compare/testing/walk_test_support.h"
#include "core/compare/tree_walk.h"

namespace kestrun {
namespace {

using kestrun::test_support::kBaseTime;
using kestrun::test_support::kSecond;
using kestrun::test_support::none;
using kestrun::test_support::OpenWatch;
using kestrun::test_support::record_of;
using kestrun::test_support::WalkRun;
using kestrun::test_support::WalkTree;
using ::testing::ElementsAre;

const std::string kDenied = "Permission denied (os error 13)";

// Takes every permission away and checks that this process is really shut out.
void lock(const std::string& path) {
  ASSERT_EQ(::chmod(path.c_str(), 0), 0) << path;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) ::close(fd);
  ASSERT_TRUE(fd < 0 && errno == EACCES) << path << " is still readable: does the test run with privileges?";
}

TEST(UnreadableEntries, HashedPairWithAnUnreadableFileIsAnUnreadableDrift) {
  for (const bool source_locked : {true, false}) {
    SCOPED_TRACE(source_locked ? "source locked" : "backup locked");
    WalkTree t;
    t.file(t.src("f"), "data");
    t.file(t.bak("f"), "data", kBaseTime + 10 * kSecond);
    lock(source_locked ? t.src("f") : t.bak("f"));

    OpenWatch backup_watch({source_locked ? t.bak("f") : t.src("f")});
    const WalkRun run = t.walk();
    ASSERT_TRUE(run.result.ok());
    EXPECT_THAT(record_of(run, "").drifts,
                ElementsAre(Drift{"f", DriftKind::unreadable, "cannot compare: " + kDenied, 4, 4}));
    EXPECT_EQ(run.state.totals, (Counts{1, 0, 0, 0, 0, 1, 0, 1}));
    // A source that cannot be read leaves the backup unopened.
    if (source_locked) {
      EXPECT_FALSE(backup_watch.any_opened());
    }
  }
}

TEST(UnreadableEntries, FolderThatCannotBeListedIsAnUnreadableRecordAndNotEntered) {
  WalkTree t;
  t.file(t.src("a_pair/inside/f"), "x");
  t.file(t.bak("a_pair/inside/f"), "x");
  t.file(t.src("b_pair/f"), "x");
  t.file(t.bak("b_pair/f"), "x");
  t.file(t.src("c_source_only/f"), "x");
  t.file(t.bak("d_backup_only/f"), "x");
  lock(t.src("a_pair"));
  lock(t.bak("b_pair"));
  lock(t.src("c_source_only"));
  lock(t.bak("d_backup_only"));

  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  ASSERT_EQ(run.records.size(), 5u);
  EXPECT_EQ(run.records[0].dir, "");
  const auto unreadable = [](const std::string& dir, const std::string& detail) {
    return DirRecord{dir, Counts{0, 0, 0, 0, 0, 1, 0, 1}, {Drift{dir, DriftKind::unreadable, detail, none, none}}};
  };
  EXPECT_EQ(run.records[1], unreadable("a_pair", "cannot read source directory: " + kDenied));
  EXPECT_EQ(run.records[2], unreadable("b_pair", "cannot read backup directory: " + kDenied));
  EXPECT_EQ(run.records[3], unreadable("c_source_only", "cannot read source directory: " + kDenied));
  EXPECT_EQ(run.records[4], unreadable("d_backup_only", "cannot read backup directory: " + kDenied));
}

TEST(UnreadableEntries, QuickModeOpensNoFileThatItCanDecideWithoutReading) {
  WalkTree t;
  t.file(t.src("size_differs"), "1234");
  t.file(t.bak("size_differs"), "12345", kBaseTime + 60 * kSecond);
  t.file(t.src("within_tolerance"), "1234");
  t.file(t.bak("within_tolerance"), "abcd", kBaseTime + 29'999'999);
  t.file(t.src("zz_out_of_tolerance"), "1234");  // the control: this pair is read
  t.file(t.bak("zz_out_of_tolerance"), "1234", kBaseTime + 30'000'000);
  for (const char* name : {"size_differs", "within_tolerance", "zz_out_of_tolerance"}) {
    lock(t.src(name));
    lock(t.bak(name));
  }

  const WalkRun quick = t.walk(false);
  ASSERT_TRUE(quick.result.ok());
  EXPECT_THAT(record_of(quick, "").drifts,
              ElementsAre(Drift{"size_differs", DriftKind::modified, "size differs (source 4 B, backup 5 B)", 4, 5},
                          Drift{"zz_out_of_tolerance", DriftKind::unreadable, "cannot compare: " + kDenied, 4, 4}));

  // Deep mode reads the equal-size pairs, still never the one whose sizes differ.
  const WalkRun deep = t.walk(true);
  ASSERT_TRUE(deep.result.ok());
  EXPECT_EQ(deep.state.totals.unreadable, 2u);
  EXPECT_EQ(deep.state.totals.modified, 1u);
}

}  // namespace
}  // namespace kestrun
