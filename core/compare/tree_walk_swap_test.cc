// Entries swapped for something else between the listing and the moment
// they are opened: the walk reports them and never reaches outside the tree.
#include <stdio.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compare/hashing.h"
#include "core/compare/testing/walk_test_support.h"
#include "core/compare/tree_walk.h"

namespace kestrun {
namespace {

using kestrun::test_support::kBaseTime;
using kestrun::test_support::kSecond;
using kestrun::test_support::make_dir;
using kestrun::test_support::make_symlink;
using kestrun::test_support::none;
using kestrun::test_support::read_file;
using kestrun::test_support::ScopedHashJobHook;
using kestrun::test_support::WalkRun;
using kestrun::test_support::WalkTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Fails the test with both paths when rename does not return 0, so a swap that did not happen
// cannot pass as one the walk handled.
void rename_or_fail(const std::string& from, const std::string& to) {
  ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

TEST(SwappedEntries, FolderSwappedAfterItsParentWasListedIsNotEntered) {
  struct Case {
    const char* what;
    // Each swap moves the real d77 out to the temp area, so the directory at that name now leads
    // outside the tree.
    std::function<void(const WalkTree&)> swap;  // replaces src/d77 once the root is recorded
  };
  const Case cases[] = {
      {"a link to a folder outside the tree",
       [](const WalkTree& t) {
         rename_or_fail(t.src("d77"), t.temp() / "d77-moved");
         make_symlink(t.temp() / "elsewhere", t.src("d77"));
       }},
      {"another folder moved into its place",
       [](const WalkTree& t) {
         rename_or_fail(t.src("d77"), t.temp() / "d77-moved");
         rename_or_fail(t.temp() / "elsewhere", t.src("d77"));
       }},
  };
  for (const auto& c : cases) {
    WalkTree t;
    t.both("d77/inner", "same");
    WalkTree::file(t.temp() / "elsewhere/secret", "outside");
    WalkTree::file(t.temp() / "elsewhere/deeper/secret", "outside");
    // The root record has an empty dir, so the swap runs once: after the root has been listed and
    // recorded, and before d77 is opened.
    t.on_record = [&](const DirRecord& record) {
      if (record.dir.empty()) c.swap(t);
    };

    const WalkRun run = t.walk(true);
    ASSERT_TRUE(run.result.ok()) << c.what;
    // Only the root and d77 give records; nothing inside elsewhere, not even its "deeper" folder,
    // is walked.
    ASSERT_EQ(run.records.size(), 2u) << c.what;
    EXPECT_EQ(run.records[1].dir, "d77");
    EXPECT_THAT(run.records[1].drifts,
                ElementsAre(Drift{"d77", DriftKind::unreadable,
                                  "cannot read source directory: changed while being verified", none, none}))
        << c.what;
    // Neither secret file name may reach the checkpoint, which shows that the walk read nothing
    // from outside the tree.
    EXPECT_THAT(run.checkpoint, Not(HasSubstr("secret"))) << c.what;
  }
}

TEST(SwappedEntries, FileSwappedBeforeItIsHashedIsNotRead) {
  struct Case {
    const char* what;
    // The swap happens after the listing has given f sizes of 4 and 4 and a differing time, so the
    // pair is already queued for hashing.
    std::function<void(const WalkTree&)> at_hash;  // runs when the pair's job starts
    const char* detail;
  };
  // The source differs from the backup; a copy of the backup outside the
  // tree would make the pair look equal if it were read.
  const Case cases[] = {
      {"a link to a copy of the backup file",
       [](const WalkTree& t) {
         ::unlink(t.src("f").c_str());
         make_symlink(t.temp() / "copy", t.src("f"));
       },
       "cannot compare: changed while being verified"},
      {"a copy of the backup file moved into its place",
       [](const WalkTree& t) { rename_or_fail(t.temp() / "copy", t.src("f")); },
       "cannot compare: changed while being verified"},
      {"a job that throws", [](const WalkTree&) { throw std::runtime_error("no memory left"); },
       "cannot compare: no memory left"},
  };
  for (const auto& c : cases) {
    WalkTree t;
    t.file(t.src("f"), "AAAA");
    t.file(t.bak("f"), "BBBB", kBaseTime + 60 * kSecond);
    t.both("g", "same");
    WalkTree::file(t.temp() / "copy", "BBBB");
    WalkRun run;
    {
      // The hook is installed only for the block, so it is gone before the assertions run.
      const ScopedHashJobHook hook([&](const HashJob& job) {
        if (job.name == "f") c.at_hash(t);
      });
      run = t.walk(true);
    }
    ASSERT_TRUE(run.result.ok()) << c.what;
    // The drift keeps the sizes from the listing (4 and 4), and with the swap it is reported as
    // unreadable rather than modified or equal.
    EXPECT_THAT(run.state.drifts, ElementsAre(Drift{"f", DriftKind::unreadable, c.detail, 4, 4})) << c.what;
    EXPECT_EQ(run.state.totals.unreadable, 1u) << c.what;
    // g is hashed in the same batch as f, so one failing job leaves its neighbour ok.
    EXPECT_EQ(run.state.totals.files_ok, 1u) << c.what;  // g, hashed in the same batch
  }
}

}  // namespace
}  // namespace kestrun
