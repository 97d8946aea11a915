/*
 * Drives the tree walk on small source and backup trees that WalkTree lays out and checks what it
 * yields: the per-directory records in walk order, each record's drifts and Counts, the run totals
 * and the checkpoint lines. Most tests call t.walk(), with an optional deep flag and a prior
 * RunState. A few build a WalkContext and a RunState with an open checkpoint file and call
 * compare_dir directly, so that the roots themselves can be files. Counts are compared by
 * position; the expected values show the order as compared, ok, missing, extra, modified,
 * unreadable, bytes hashed and directories done.
 */
#include "core/compare/tree_walk.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compare/testing/walk_test_support.h"
#include "core/records_json.h"
#include "platform/testing/file_size_limit.h"

namespace kestrun {
namespace {

using kestrun::test_support::dirs_of;
using kestrun::test_support::expect_run_agrees_with_its_records;
using kestrun::test_support::kBaseTime;
using kestrun::test_support::kSecond;
using kestrun::test_support::listed_size;
using kestrun::test_support::make_dir;
using kestrun::test_support::make_special;
using kestrun::test_support::make_symlink;
using kestrun::test_support::none;
using kestrun::test_support::record_of;
using kestrun::test_support::WalkRun;
using kestrun::test_support::WalkTree;
using ::testing::ElementsAre;

// One entry of each kind in one root, so that a single record shows every drift text together with
// the sizes that go with it.
TEST(TreeWalk, ClassifiesEveryKindOfEntryWithItsText) {
  WalkTree t;
  t.file(t.src("changed.txt"), "hello");
  t.file(t.bak("changed.txt"), "HELLO", kBaseTime + 60 * kSecond);
  make_dir(t.src("dir_src_only"));
  make_dir(t.bak("dir_bak_only"));
  t.file(t.src("empty"), "");
  t.file(t.bak("empty"), "", kBaseTime + 60 * kSecond);
  t.file(t.bak("extra.txt"), "xyz");
  t.file(t.src("gone.txt"), "12345");
  t.file(t.src("kind"), "abc");
  make_dir(t.bak("kind"));
  make_symlink("t1", t.src("link_diff"));
  make_symlink("t2", t.bak("link_diff"));
  make_symlink("target", t.src("link_same"));
  make_symlink("target", t.bak("link_same"));
  t.file(t.src("same.txt"), "same");
  t.file(t.bak("same.txt"), "same", kBaseTime + kSecond);
  t.file(t.src("size.txt"), "0123456789");
  t.file(t.bak("size.txt"), "0123456789ab");

  // The quick walk hashes changed.txt and empty only because their backup times are 60 s later;
  // same.txt is only 1 s off, so it passes on size and time alone.
  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok()) << run.result.error().full_text();

  const DirRecord& root = record_of(run, "");
  // The order is the source pass (gone, kind, link_diff, size), then the extra pass, then the hash
  // batch (changed.txt, found to differ only once it is read).
  EXPECT_THAT(root.drifts,
              ElementsAre(Drift{"gone.txt", DriftKind::missing, "missing from backup", 5, none},
                          Drift{"kind", DriftKind::modified, "kind mismatch (source is a file, backup is a directory)",
                                3, listed_size(t.bak("kind"))},
                          Drift{"link_diff", DriftKind::modified, "symlink target differs (source → t1, backup → t2)",
                                none, none},
                          Drift{"size.txt", DriftKind::modified, "size differs (source 10 B, backup 12 B)", 10, 12},
                          Drift{"extra.txt", DriftKind::extra, "not present in source", none, 3},
                          Drift{"changed.txt", DriftKind::modified, "content differs (SHA-256 mismatch)", 5, 5}));
  // Compared: every name but the three directories. OK: the empty pair
  // (hashed, 0 bytes), the equal links and the pair within the tolerance.
  EXPECT_EQ(root.counts, (Counts{9, 3, 1, 1, 4, 0, 10, 1}));

  // The one-sided directories (and the backup side of "kind") follow in name order.
  EXPECT_THAT(dirs_of(run), ElementsAre("", "dir_bak_only", "dir_src_only", "kind"));
  for (const auto& dir : {"dir_bak_only", "dir_src_only", "kind"}) {
    // Each of these directories exists on one side only and has nothing in it, so its record
    // counts just itself as done.
    EXPECT_EQ(record_of(run, dir).counts, (Counts{0, 0, 0, 0, 0, 0, 0, 1})) << dir;
    EXPECT_TRUE(record_of(run, dir).drifts.empty()) << dir;
  }
}

// The boundary is 30,000,000 units of 100 ns, that is 3 s: 29,999,999 either way still counts the
// pair as ok without reading it, even though the contents differ.
TEST(TreeWalk, QuickModeToleratesUnderThreeSecondsEitherWayRound) {
  struct Case {
    std::int64_t backup_offset;  // 100-ns units added to the backup's time
    bool hashed;
  };
  const Case cases[] = {
      {29'999'999, false}, {-29'999'999, false}, {30'000'000, true}, {-30'000'000, true}, {0, false},
  };
  for (const auto& c : cases) {
    WalkTree t;
    // Same size, different content: a hashed pair shows up as modified.
    t.file(t.src("f"), "aaaa");
    // The offset is added in signed arithmetic and then cast back, so that negative offsets put
    // the backup earlier than kBaseTime.
    t.file(t.bak("f"), "bbbb", static_cast<std::uint64_t>(static_cast<std::int64_t>(kBaseTime) + c.backup_offset));
    for (const bool deep : {false, true}) {
      const WalkRun run = t.walk(deep);
      ASSERT_TRUE(run.result.ok());
      // A deep walk hashes every pair of equal size, so it reports the pair as modified whatever
      // the offset.
      const bool hashed = c.hashed || deep;
      const Counts& counts = run.state.totals;
      SCOPED_TRACE(::testing::Message() << "offset " << c.backup_offset << (deep ? " deep" : " quick"));
      EXPECT_EQ(counts.files_ok, hashed ? 0u : 1u);
      EXPECT_EQ(counts.modified, hashed ? 1u : 0u);
      // 8 bytes is both 4-byte files, so a hashed pair counts its size twice.
      EXPECT_EQ(counts.bytes_hashed, hashed ? 8u : 0u);
    }
  }
}

TEST(TreeWalk, DeepModeHashesEveryEqualSizePairAndCountsTwiceTheSize) {
  WalkTree t;
  t.both("a.txt", "alpha");
  t.both("sub/b.bin", std::string(1000, 'b'));
  t.both("sub/empty", "");
  t.file(t.src("sub/diff"), "123");
  t.file(t.bak("sub/diff"), "1234");  // sizes differ: never hashed

  const WalkRun quick = t.walk(false);
  const WalkRun deep = t.walk(true);
  ASSERT_TRUE(quick.result.ok());
  ASSERT_TRUE(deep.result.ok());
  // Quick: 4 files compared, 3 of them ok, sub/diff modified by size alone, nothing read; the 2
  // directories are the root and sub.
  EXPECT_EQ(quick.state.totals, (Counts{4, 3, 0, 0, 1, 0, 0, 2}));
  // Deep reads a.txt (5 bytes) and sub/b.bin (1000 bytes) on both sides; the empty pair is hashed
  // but adds 0 bytes.
  EXPECT_EQ(deep.state.totals, (Counts{4, 3, 0, 0, 1, 0, 2 * (5 + 1000), 2}));
  // Deep mode finds nothing new here, because the equal pairs really are equal.
  EXPECT_EQ(quick.state.drifts, deep.state.drifts);
}

TEST(TreeWalk, SpecialFilesAreComparedByKindSizeAndTimeAndNeverRead) {
  using platform::EntryKind;
  WalkTree t;
  std::vector<Drift> expected;
  // Each expected drift takes its sizes from what each side lists for the name, so they hold
  // whatever size the platform gives a fifo or a directory.
  const auto modified = [&](const char* name, std::string detail) {
    expected.push_back(
        Drift{name, DriftKind::modified, std::move(detail), listed_size(t.src(name)), listed_size(t.bak(name))});
  };
  std::uint64_t files_ok = 0;
  // Rows in name order. Same kind, same time: nothing to report.
  for (const auto& [name, kind] : {std::pair{"a-fifo", EntryKind::fifo}, std::pair{"b-socket", EntryKind::socket}}) {
    make_special(t.src(name), kind);
    make_special(t.bak(name), kind);
    ++files_ok;
  }
  make_special(t.src("c-fifo-retimed"), EntryKind::fifo);
  // Only the backup's time differs (by 10 s); the extra argument, 3, is passed here but the two
  // fifos still count as the same kind.
  make_special(t.bak("c-fifo-retimed"), EntryKind::fifo, 3, kBaseTime + 10 * kSecond);
  modified("c-fifo-retimed", "modification time differs");
  // A special file against any other kind, either way round.
  make_special(t.src("g-fifo-for-file"), EntryKind::fifo);
  // An empty file has the same size and time as the fifo, so the kind mismatch is the only
  // difference that can be reported.
  t.file(t.bak("g-fifo-for-file"), "");  // same size and time: only the kind tells them apart
  modified("g-fifo-for-file", "kind mismatch (source is a fifo, backup is a file)");
  t.file(t.src("h-file-for-fifo"), "");
  make_special(t.bak("h-file-for-fifo"), EntryKind::fifo);
  modified("h-file-for-fifo", "kind mismatch (source is a file, backup is a fifo)");
  make_special(t.src("i-fifo-for-folder"), EntryKind::fifo);
  // Because the backup side is a directory, it is walked alone; that is why dirs_of lists
  // i-fifo-for-folder below.
  make_dir(t.bak("i-fifo-for-folder"));
  modified("i-fifo-for-folder", "kind mismatch (source is a fifo, backup is a directory)");
  make_special(t.src("j-fifo-for-link"), EntryKind::fifo);
  make_symlink("a-fifo", t.bak("j-fifo-for-link"));
  modified("j-fifo-for-link", "kind mismatch (source is a fifo, backup is a symlink)");

  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "quick");
    const WalkRun run = t.walk(deep);
    ASSERT_TRUE(run.result.ok());
    const DirRecord& root = record_of(run, "");
    EXPECT_EQ(root.drifts, expected);
    EXPECT_EQ(root.counts.files_ok, files_ok);
    EXPECT_EQ(root.counts.modified, expected.size());
    EXPECT_EQ(root.counts.files_compared, files_ok + expected.size());
    // Neither walk opens a special file for reading, not even a deep one.
    EXPECT_EQ(root.counts.bytes_hashed, 0u);  // nothing was read
    EXPECT_EQ(dirs_of(run), (std::vector<std::string>{"", "i-fifo-for-folder"}));
  }
}

TEST(TreeWalk, DevicesOfOneKindAreComparedByTheDeviceTheyStandFor) {
  using platform::EntryKind;
  WalkTree t;
  // Creating a device node can be refused without privileges, so the whole test is skipped when
  // the first one fails.
  if (!make_special(t.src("a-same"), EntryKind::character_device)) {
    GTEST_SKIP() << "mknod is refused here";
  }
  make_special(t.bak("a-same"), EntryKind::character_device);
  // The third argument sets which device the node stands for: 3 against 5 gives "device differs",
  // while a-same uses the default on both sides.
  make_special(t.src("b-other"), EntryKind::block_device, 3);
  make_special(t.bak("b-other"), EntryKind::block_device, 5);
  make_special(t.src("c-block-for-char"), EntryKind::block_device);
  make_special(t.bak("c-block-for-char"), EntryKind::character_device);
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "quick");
    const WalkRun run = t.walk(deep);
    ASSERT_TRUE(run.result.ok());
    EXPECT_THAT(run.state.drifts,
                ElementsAre(Drift{"b-other", DriftKind::modified, "device differs", 0, 0},
                            Drift{"c-block-for-char", DriftKind::modified,
                                  "kind mismatch (source is a block device, backup is a character device)", 0, 0}));
    // One compared pair (a-same) is ok and two are modified; none of them is read, so 0 bytes are
    // hashed.
    EXPECT_EQ(run.state.totals, (Counts{3, 1, 0, 0, 2, 0, 0, 1}));
  }
}

TEST(TreeWalk, KindMismatchWalksTheDirectorySideAlone) {
  struct Case {
    const char* source_kind;
    bool source_is_link;
  };
  for (const Case c : {Case{"file", false}, Case{"symlink", true}}) {
    WalkTree t;
    if (c.source_is_link) {
      // A link to a real directory: never entered on the source side.
      t.both("real/inside", "x");
      // The source x is a link to real, which is a directory present on both sides; x still
      // compares as a symlink and is not followed.
      make_symlink("real", t.src("x"));
    } else {
      t.file(t.src("x"), "1234");
    }
    t.file(t.bak("x/one"), "1");
    t.file(t.bak("x/two"), "22");

    const WalkRun run = t.walk();
    ASSERT_TRUE(run.result.ok());
    const DirRecord& root = record_of(run, "");
    ASSERT_EQ(root.drifts.size(), 1u);
    EXPECT_EQ(root.drifts[0],
              (Drift{"x", DriftKind::modified,
                     std::string("kind mismatch (source is a ") + c.source_kind + ", backup is a directory)",
                     listed_size(t.src("x")), listed_size(t.bak("x"))}));
    EXPECT_EQ(root.counts.files_compared, 1u);
    EXPECT_EQ(root.counts.modified, 1u);
    // The backup directory x is walked with no source side, so both of its files are extras; the
    // kind mismatch is counted in the root record alone.
    EXPECT_EQ(record_of(run, "x"), (DirRecord{"x",
                                              Counts{2, 0, 0, 2, 0, 0, 0, 1},
                                              {Drift{"x/one", DriftKind::extra, "not present in source", none, 1},
                                               Drift{"x/two", DriftKind::extra, "not present in source", none, 2}}}));
    // The link case has a third record, for real, which is walked as a normal directory on both
    // sides.
    EXPECT_EQ(run.records.size(), c.source_is_link ? 3u : 2u);  // "real" is the third
  }
}

TEST(TreeWalk, NamesMatchByExactBytesOnly) {
  WalkTree t;
  t.file(t.src("Report.txt"), "same");
  t.file(t.bak("report.txt"), "same");
  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  // Names differing only in case do not pair, even on a filesystem that would treat them as one.
  EXPECT_THAT(record_of(run, "").drifts,
              ElementsAre(Drift{"Report.txt", DriftKind::missing, "missing from backup", 4, none},
                          Drift{"report.txt", DriftKind::extra, "not present in source", none, 4}));
}

TEST(TreeWalk, OneSidedDirectoryReportsEveryFileAndLinkAndVisitsEmptySubdirectories) {
  WalkTree t;
  t.file(t.src("only/a"), "1");
  t.file(t.src("only/b"), "22");
  t.file(t.src("only/c"), "333");
  make_dir(t.src("only/empty"));
  // A link present on one side only is reported as an extra with its listed size, in the same way
  // a file would be.
  make_symlink("anything", t.bak("link"));  // a link on one side counts like a file

  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  EXPECT_THAT(dirs_of(run), ElementsAre("", "only", "only/empty"));
  EXPECT_THAT(record_of(run, "").drifts,
              ElementsAre(Drift{"link", DriftKind::extra, "not present in source", none, listed_size(t.bak("link"))}));
  // Three files compared, all missing; the one directory done is only itself, and only/empty gets
  // a record of its own.
  EXPECT_EQ(record_of(run, "only").counts, (Counts{3, 0, 3, 0, 0, 0, 0, 1}));
  EXPECT_THAT(record_of(run, "only").drifts,
              ElementsAre(Drift{"only/a", DriftKind::missing, "missing from backup", 1, none},
                          Drift{"only/b", DriftKind::missing, "missing from backup", 2, none},
                          Drift{"only/c", DriftKind::missing, "missing from backup", 3, none}));
  EXPECT_EQ(record_of(run, "only/empty"), (DirRecord{"only/empty", Counts{0, 0, 0, 0, 0, 0, 0, 1}, {}}));
}

TEST(TreeWalk, RootThatCannotBeListedGivesOneUnreadableRecord) {
  struct Case {
    bool source_is_file;
    bool backup_is_file;
    const char* detail;
  };
  // When both roots are files, the source is checked first and the backup error is never reached.
  const Case cases[] = {
      {true, false, "cannot read source directory: Not a directory (os error 20)"},
      {false, true, "cannot read backup directory: Not a directory (os error 20)"},
      {true, true, "cannot read source directory: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    WalkTree t;
    t.file(t.src("sub/f"), "x");
    t.file(t.bak("sub/f"), "x");
    WalkContext context;  // roots replaced by files where the case says so
    const std::string source_file = t.temp() / "source-file";
    const std::string backup_file = t.temp() / "backup-file";
    t.file(source_file, "s");
    t.file(backup_file, "b");
    RunState state;
    // open() returns a result that is moved and then unwrapped with value(), so the test needs the
    // file to open.
    state.checkpoint = std::move(platform::AppendableFile::open(t.temp() / "cp.jsonl")).value();
    context.source_root = c.source_is_file ? source_file : t.src();
    context.backup_root = c.backup_is_file ? backup_file : t.bak();
    ProgressSink sink;
    ASSERT_TRUE(compare_dir(context, state, sink).ok());
    const DirRecord expected{
        "", Counts{0, 0, 0, 0, 0, 1, 0, 1}, {Drift{".", DriftKind::unreadable, c.detail, none, none}}};
    EXPECT_EQ(state.totals, expected.counts);
    EXPECT_EQ(state.drifts, expected.drifts);
    // The checkpoint holds exactly one line, the serialised form of this record.
    EXPECT_EQ(kestrun::test_support::read_file(t.temp() / "cp.jsonl"), checkpoint_line(expected));
  }
}

TEST(TreeWalk, DriftsGoSourcePassThenExtraPassThenHashBatch) {
  WalkTree t;
  t.file(t.src("a"), "one");
  // a differs in content and its times are 10 s apart, so it is hashed; hashed pairs are reported
  // after both listing passes.
  t.file(t.bak("a"), "two", kBaseTime + 10 * kSecond);
  t.file(t.bak("b"), "extra");
  t.file(t.src("z"), "gone");
  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  std::vector<std::string> paths;
  for (const auto& d : record_of(run, "").drifts) paths.push_back(d.path);
  // z is found in the source pass, b in the extra pass and a only once its hash batch ends.
  EXPECT_THAT(paths, ElementsAre("z", "b", "a"));
}

// a/ (both), a/x/ (both), a/x/y/ (source only), b/ (source only, with c/),
// c/ (backup only), d/ (both, empty) - with a drift or two along the way.
void lay_out_nested_tree(const WalkTree& t) {
  // Every directory shape once: on both sides, source only, nested source only, backup only, and
  // empty on both sides.
  t.both("f", "root file");
  t.both("a/f", "1");
  t.file(t.src("a/x/gone"), "g");
  t.file(t.src("a/x/y/deeper"), "d");
  t.file(t.src("b/c/f"), "f");
  t.file(t.bak("c/extra"), "e");
  make_dir(t.src("d"));
  make_dir(t.bak("d"));
}

TEST(TreeWalk, RecordsComeInPreOrderAndEachIsCheckpointedBeforeItIsReported) {
  WalkTree t;
  lay_out_nested_tree(t);
  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  // Pre-order in name order: each directory's record comes before its subdirectories, and a
  // source-only subtree (b, b/c) is walked depth-first in place.
  EXPECT_THAT(dirs_of(run), ElementsAre("", "a", "a/x", "a/x/y", "b", "b/c", "c", "d"));

  // This checks that the run's totals and drifts match what its records and checkpoint lines hold.
  expect_run_agrees_with_its_records(run);
  EXPECT_EQ(run.state.totals.dirs_done, 8u);
  EXPECT_TRUE(run.state.done.empty());  // nothing is kept per recorded directory
}

TEST(TreeWalk, DoneDirectoriesAreSkippedButTheirSubdirectoriesAreVisited) {
  WalkTree t;
  lay_out_nested_tree(t);
  // gone_dir is a directory on the source and a file on the backup, so its source side is walked
  // alone; since it is in done, that walk gives no record.
  make_dir(t.src("gone_dir"));              // recorded before, now missing on the backup side...
  t.file(t.bak("gone_dir"), "now a file");  // ...where a file stands instead

  RunState state;
  state.done = {"", "a", "b/c", "gone_dir", "c"};
  // Directories named in state.done give no record, but the walk still goes below them: a/x and
  // a/x/y are reached through the done "a".
  const WalkRun run = t.walk(false, std::move(state));
  ASSERT_TRUE(run.result.ok());
  // gone_dir is walked one-sided on the source; as it is done it gives nothing.
  EXPECT_THAT(dirs_of(run), ElementsAre("a/x", "a/x/y", "b", "d"));
  // Four new records; the five done names are not counted again.
  EXPECT_EQ(run.state.totals.dirs_done, 4u);
  EXPECT_EQ(run.state.done.size(), 5u);  // only looked up
}

TEST(TreeWalk, DoneDirectoryThatCannotBeListedGivesNothing) {
  WalkTree t;
  // Both roots are files, so listing them would fail; because the root "" is already done, that
  // failure is never reported.
  t.file(t.src("sub"), "file where a directory was");
  t.file(t.bak("sub"), "file where a directory was");
  WalkContext context;
  RunState state;
  state.done = {""};
  state.checkpoint = std::move(platform::AppendableFile::open(t.temp() / "cp.jsonl")).value();
  context.source_root = t.src("sub");
  context.backup_root = t.bak("sub");
  ProgressSink sink;
  ASSERT_TRUE(compare_dir(context, state, sink).ok());
  // No totals and an empty checkpoint: a done root that cannot be listed leaves no trace.
  EXPECT_EQ(state.totals, Counts{});
  EXPECT_EQ(kestrun::test_support::read_file(t.temp() / "cp.jsonl"), "");
}

using test_support::FileSizeLimit;

TEST(TreeWalk, FailedCheckpointWriteEndsTheWalkWithTheSystemError) {
  WalkTree t;
  lay_out_nested_tree(t);
  const WalkRun full = t.walk();
  ASSERT_TRUE(full.result.ok());
  ASSERT_GE(full.records.size(), 3u);
  // Room for exactly the first two lines.
  const std::string kept = checkpoint_line(full.records[0]) + checkpoint_line(full.records[1]);

  WalkRun limited;
  {
    // The limit is in place only for this block; the third checkpoint write goes past it and fails
    // with the system error.
    FileSizeLimit limit(kept.size());
    limited = t.walk();
  }
  ASSERT_FALSE(limited.result.ok());
  EXPECT_EQ(limited.result.error().message(), "File too large (os error 27)");
  EXPECT_TRUE(limited.result.error().causes().empty());
  // The checkpoint keeps the two whole lines; the failing write leaves nothing after them here.
  EXPECT_EQ(limited.checkpoint, kept);
  ASSERT_EQ(limited.records.size(), 2u);
  Counts two = full.records[0].counts;
  two += full.records[1].counts;
  // Only the two records that reached the checkpoint count toward the totals and drifts, so a
  // record is added to the state only after its line is written.
  EXPECT_EQ(limited.state.totals, two);
  std::vector<Drift> drifts = full.records[0].drifts;
  drifts.insert(drifts.end(), full.records[1].drifts.begin(), full.records[1].drifts.end());
  EXPECT_EQ(limited.state.drifts, drifts);
}

TEST(TreeWalk, CountersWrapAroundInsteadOfFailing) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  WalkTree t;
  t.file(t.src("f"), "abc");
  t.file(t.bak("f"), "abd", kBaseTime + 5 * kSecond);
  RunState state;
  // Each field is one step below wrapping, except bytes hashed, which is two below.
  state.totals = Counts{kMax, kMax, kMax, kMax, kMax, kMax, kMax - 1, kMax};
  const WalkRun run = t.walk(false, std::move(state));
  ASSERT_TRUE(run.result.ok());
  // The walk adds 1 each to compared, modified and directories done, which wrap to 0; bytes
  // hashed, kMax - 1 + 6, wraps to 4.
  EXPECT_EQ(run.state.totals, (Counts{0, kMax, kMax, kMax, 0, kMax, 4, 0}));
}

TEST(TreeWalk, NamesThatAreNotUtf8AreReadByTheirBytesAndShownWithReplacement) {
  WalkTree t;
  const std::string bad_file = "f\xff";
  const std::string bad_dir = "d\xfe";
  t.file(t.src(bad_file), "old!");
  // The pair has to be opened by its raw name to be hashed; a shown name with U+FFFD would not
  // open.
  t.file(t.bak(bad_file), "new!", kBaseTime + 60 * kSecond);  // hashed by its real name
  t.file(t.src(bad_dir + "/" + bad_file), "x");
  make_dir(t.bak(bad_dir));
  // Targets that differ only in bytes that show the same as text.
  make_symlink("t\xfe", t.src("l\xfe"));
  make_symlink("t\xff", t.bak("l\xfe"));
  make_symlink("same\xfe", t.src("s"));
  make_symlink("same\xfe", t.bak("s"));

  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  EXPECT_THAT(dirs_of(run), ElementsAre("", "d\uFFFD"));
  EXPECT_THAT(record_of(run, "").drifts,
              ElementsAre(Drift{"l\uFFFD", DriftKind::modified,
                                "symlink target differs (source → t\uFFFD, backup → t\uFFFD)", none, none},
                          Drift{"f\uFFFD", DriftKind::modified, "content differs (SHA-256 mismatch)", 4, 4}));
  // Compared: f, l and s; the directory d is not counted. Only s is ok. 8 bytes are hashed, for
  // the 4-byte f on both sides.
  EXPECT_EQ(record_of(run, "").counts, (Counts{3, 1, 0, 0, 2, 0, 8, 1}));
  EXPECT_THAT(record_of(run, "d\uFFFD").drifts,
              ElementsAre(Drift{"d\uFFFD/f\uFFFD", DriftKind::missing, "missing from backup", 1, none}));
}

TEST(TreeWalk, LinkTargetsCompareAsPathsWithATrailingSlashSignificant) {
  struct Case {
    const char* source;
    const char* backup;
    bool same;
  };
  // Repeated slashes and "." segments between names do not matter; "..", case, a leading "./"
  // against nothing and "/" against no "/" all do.
  const Case cases[] = {
      {"a/b", "a//b", true},
      {"a/b", "a/./b", true},
      {"/x/y", "//x/y", true},
      {"a/b", "a/c", false},
      {"./a", "a", false},
      {"/a", "a", false},
      {"a/../b", "b", false},
      {"a/b", "A/b", false},
      // A trailing "/" or "/." asks for a folder: where the target is a
      // file, the link with it does not resolve ("Not a directory").
      {"strcpy.3.gz", "strcpy.3.gz/", false},
      {"a/b", "a/b/.", false},
      {"./a", "./a/", false},
      {"/x/y/", "/x/y", false},
      {"a/b/", "a/b/.", true},
      {"a/b/", "a/b//", true},
      {"a/b/./", "a//b/", true},
      // Nothing named at the end, or "..": a folder either way.
      {"/", "//", true},
      {".", "./", true},
      {"a/..", "a/../", true},
  };
  // Two digits each, so that walk order is case order.
  const auto link = [](std::size_t i) {
    // Names l00 to l17 sort in the same order as the cases, so the drift order lines up with
    // expected.
    return std::string{'l', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  };
  WalkTree t;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    make_symlink(cases[i].source, t.src(link(i)));
    make_symlink(cases[i].backup, t.bak(link(i)));
  }
  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  std::vector<std::string> differing;
  for (const auto& drift : run.state.drifts) differing.push_back(drift.path);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].same) expected.push_back(link(i));
  }
  EXPECT_EQ(differing, expected);
  // Every link not reported is counted ok.
  EXPECT_EQ(run.state.totals.files_ok, std::size(cases) - expected.size());
}

TEST(TreeWalk, DirectoriesWhoseNamesShowAlikeAreEachCompared) {
  WalkTree t;
  // Both names show as "d\uFFFD"; the second is still a directory of its own.
  t.both("d\xfe/f", "same");
  t.file(t.src("d\xff/f"), "0123456789");
  t.file(t.bak("d\xff/f"), "0123456789ab");
  make_dir(t.src("u\xfe"));
  make_dir(t.src("u\xff"));
  make_dir(t.bak("u\xfe"));
  // The backup's u\xff is a 15-byte file, hence the 15 in the expected drift, and the source
  // directory is walked alone.
  t.file(t.bak("u\xff"), "not a directory");

  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  // Five records: the root, both d directories (on both sides) and both u directories, the second
  // of them source only.
  EXPECT_THAT(dirs_of(run), ElementsAre("", "d\uFFFD", "d\uFFFD", "u\uFFFD", "u\uFFFD"));
  EXPECT_THAT(
      run.state.drifts,
      ElementsAre(Drift{"u\uFFFD", DriftKind::modified, "kind mismatch (source is a directory, backup is a file)",
                        listed_size(t.src("u\xff")), 15},
                  Drift{"d\uFFFD/f", DriftKind::modified, "size differs (source 10 B, backup 12 B)", 10, 12}));
  EXPECT_EQ(run.state.totals.dirs_done, 5u);
}

}  // namespace
}  // namespace kestrun
