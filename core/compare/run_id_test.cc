/*
 * Tests new_run_id against the real clock: two calls in one second get run-T and then run-T-2 in a
 * folder whose parents it creates first, names already taken by any kind of entry are skipped, and
 * a runs folder that cannot be made comes back as the OS error text.
 */
#include "core/compare/run_id.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using test_support::TempDir;

// lstat, so a link to a folder does not count as a folder here.
bool is_dir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(NewRunId, ReservesAFreshFolderNamedAfterTheClock) {
  TempDir t;
  const std::string runs = t / "runs/My Job";  // parents do not exist yet
  const std::uint64_t before = platform::unix_seconds_now();
  auto first = new_run_id(runs);
  auto second = new_run_id(runs);
  const std::uint64_t after = platform::unix_seconds_now();
  ASSERT_TRUE(first.ok()) << first.error().full_text();
  ASSERT_TRUE(second.ok()) << second.error().full_text();
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(is_dir(runs + "/" + *first));
  EXPECT_TRUE(is_dir(runs + "/" + *second));
  // The exact names are checked only when both calls fell in one second; otherwise only their
  // difference and existence are.
  if (before == after) {
    EXPECT_EQ(*first, fmt::format("run-{}", before));
    EXPECT_EQ(*second, fmt::format("run-{}-2", before));
  }
}

TEST(NewRunId, SkipsNamesTakenByAnyKindOfEntry) {
  // The candidates depend on the current second; retry if it turns over.
  for (int attempt = 0; attempt < 5; ++attempt) {
    TempDir t;
    const std::uint64_t now = platform::unix_seconds_now();
    const std::string base = t / fmt::format("run-{}", now);
    test_support::write_file(base, "a file");                // run-T
    test_support::make_dir(base + "-2");                     // run-T-2
    test_support::make_symlink(t / "nowhere", base + "-3");  // run-T-3, a dangling link
    // The search stops at the first free name, run-T-4, so run-T-5 only shows that later taken
    // names do not matter.
    test_support::make_dir(base + "-5");                     // run-T-5 (not reached)
    auto id = new_run_id(t.path());
    // If the second turned over, new_run_id used a different T than the planted entries, so the
    // attempt is redone in a fresh folder.
    if (platform::unix_seconds_now() != now) continue;
    ASSERT_TRUE(id.ok()) << id.error().full_text();
    EXPECT_EQ(*id, fmt::format("run-{}-4", now));
    EXPECT_TRUE(is_dir(t / *id));
    return;
  }
  FAIL() << "the clock kept moving";
}

TEST(NewRunId, ReportsWhyTheFolderCannotBeMade) {
  TempDir t;
  test_support::write_file(t / "runs", "not a folder");
  // Creating the runs folder over an existing file fails with EEXIST, and creating one below a
  // file fails with ENOTDIR.
  auto as_file = new_run_id(t / "runs");
  ASSERT_FALSE(as_file.ok());
  EXPECT_EQ(as_file.error().full_text(), "File exists (os error 17)");

  auto below_file = new_run_id(t / "runs/job");
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error().full_text(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace kestrun
