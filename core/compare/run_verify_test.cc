/*
 * Tests run_verify end to end on two small trees from make_trees. It covers a fresh run's
 * checkpoint, progress calls and three output files; a resume from a checkpoint with CRLF and
 * blank lines; a read-back that stops at the first bad line; refusal of one folder under two
 * spellings; error texts for roots that cannot be reached; nested roots and a root that is a file;
 * output write failures and the order of folder syncs; and removal of a reserved folder that is
 * still empty. The helpers parse the checkpoint back into DirRecords, so the tests compare records
 * rather than raw JSON text.
 */
#include "core/compare/run_verify.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "core/compare/drift_csv.h"
#include "core/compare/html_report.h"
#include "core/records_json.h"
#include "platform/fs.h"
#include "platform/testing/folder_syncs.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using test_support::TempDir;

// lstat, so a dangling link still counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// directory_iterator gives no fixed order, so the names are sorted before they are compared.
std::vector<std::string> sorted_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// On failure this records a test failure and returns "", so the comparison that follows fails
// without throwing.
std::string canonical(const std::string& path) {
  auto c = platform::canonical_path(path);
  EXPECT_TRUE(c.ok());
  return c.ok() ? *c : std::string();
}

// Source and backup differ in three ways, one per directory:
//   ""         e.txt extra (a.txt matches)
//   "sub"      b.txt modified (size differs)
//   "sub/deep" exists only in the source: c.txt missing
void make_trees(const TempDir& t) {
  test_support::write_file(t / "src/a.txt", "hello");
  test_support::write_file(t / "src/sub/b.txt", "x");
  test_support::write_file(t / "src/sub/deep/c.txt", "ccc");
  test_support::write_file(t / "bk/a.txt", "hello");
  test_support::write_file(t / "bk/sub/b.txt", "xy");
  test_support::write_file(t / "bk/e.txt", "extra");
}

// Returns each line without its line feed. Text after the last line feed is dropped but flagged:
// for "a\nb" the result is {"a"}, with start 2 against size 3.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  EXPECT_EQ(start, text.size()) << "checkpoint must end with a line feed";
  return lines;
}

// A line that does not parse fails the test and is left out, so a later count check also catches
// it.
std::vector<DirRecord> parse_lines(const std::vector<std::string>& lines) {
  std::vector<DirRecord> records;
  for (const auto& l : lines) {
    auto r = read_checkpoint_line(l);
    EXPECT_TRUE(r.ok()) << l;
    if (r.ok()) records.push_back(*r);
  }
  return records;
}

std::vector<std::string> drift_paths(const std::vector<DirRecord>& records) {
  std::vector<std::string> paths;
  for (const auto& r : records)
    for (const auto& d : r.drifts) paths.push_back(d.path);
  return paths;
}

// The callback captures this, so the Recorder must outlive the run_verify call it is passed to.
struct Recorder {
  std::vector<DirRecord> records;
  std::vector<Counts> cumulative;
  ProgressCallback callback() {
    return [this](const DirRecord& r, const Counts& c) {
      records.push_back(r);
      cumulative.push_back(c);
    };
  }
};

TEST(RunVerify, FreshRunRecordsEveryDirectoryAndWritesItsFiles) {
  TempDir t;
  make_trees(t);
  const std::string run_folder = t / "runs/job/run-7";
  Recorder progress;
  auto out = run_verify(t / "src", t / "bk", false, run_folder, "run-7", progress.callback());
  ASSERT_TRUE(out.ok()) << out.error().full_text();

  const auto records = parse_lines(split_lines(test_support::read_file(run_folder + "/checkpoint.jsonl")));
  // One record per directory, in walk order: the parent comes before its subfolders.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].dir, "");
  EXPECT_EQ(records[1].dir, "sub");
  EXPECT_EQ(records[2].dir, "sub/deep");
  Counts sum;
  std::vector<Drift> drifts;
  for (const auto& r : records) {
    sum += r.counts;
    drifts.insert(drifts.end(), r.drifts.begin(), r.drifts.end());
  }
  EXPECT_EQ(drift_paths(records), (std::vector<std::string>{"e.txt", "sub/b.txt", "sub/deep/c.txt"}));
  // Progress sees exactly the records written to the checkpoint, in the same order.
  EXPECT_EQ(progress.records, records);
  ASSERT_EQ(progress.cumulative.size(), 3u);
  // The counts passed to progress are running totals, so the last one equals the sum of all the
  // records.
  EXPECT_EQ(progress.cumulative.back(), sum);

  const RunSummary& s = out->summary;
  EXPECT_EQ(s.run_id, "run-7");
  EXPECT_EQ(s.source, canonical(t / "src"));
  EXPECT_EQ(s.backup, canonical(t / "bk"));
  EXPECT_FALSE(s.deep);
  EXPECT_FALSE(s.resumed);
  EXPECT_EQ(s.counts, sum);
  EXPECT_EQ(s.counts.dirs_done, 3u);
  ASSERT_TRUE(s.finished_unix.has_value());
  EXPECT_LE(s.started_unix, *s.finished_unix);
  // A lower bound on the clock that only catches a start time left at zero or some other unset
  // value.
  EXPECT_GT(s.started_unix, 1600000000u);
  EXPECT_EQ(out->drift, 3u);

  EXPECT_EQ(out->summary_path, run_folder + "/summary.json");
  EXPECT_EQ(out->csv_path, run_folder + "/drift.csv");
  EXPECT_EQ(out->report_path, run_folder + "/report.html");
  const std::string summary_text = test_support::read_file(out->summary_path);
  EXPECT_EQ(summary_text, summary_json_pretty(s));
  // The summary file ends at its closing brace, with no line feed after it.
  EXPECT_EQ(summary_text.back(), '}');
  auto reread = read_summary_json(summary_text);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*reread, s);
  EXPECT_EQ(test_support::read_file(out->csv_path), build_drift_csv(drifts));
  EXPECT_EQ(test_support::read_file(out->report_path), build_report_html(s, drifts));
}

TEST(RunVerify, ResumedRunSkipsRecordedDirectoriesAndPutsTheirDriftsFirst) {
  TempDir t;
  make_trees(t);
  const std::string run_folder = t / "run";
  // Earlier records of the root and "sub", with a drift the trees cannot
  // produce, so a recomparison would show.
  DirRecord root{
      "", Counts{7, 6, 0, 1, 0, 0, 0, 1}, {Drift{"ghost", DriftKind::extra, "not present in source", std::nullopt, 3}}};
  DirRecord sub{"sub", Counts{5, 5, 0, 0, 0, 0, 10, 1}, {}};
  std::string sub_crlf = checkpoint_line(sub);
  // Puts a "\r" before the final line feed, so sub's line ends in CRLF. Together with the
  // whitespace-only line after root, the read-back must accept both.
  sub_crlf.insert(sub_crlf.size() - 1, "\r");
  const std::string before = checkpoint_line(root) + "\r\n \t\n" + sub_crlf + "\n";
  test_support::write_file(run_folder + "/checkpoint.jsonl", before);

  Recorder progress;
  auto out = run_verify(t / "src", t / "bk", true, run_folder, "run-8", progress.callback());
  ASSERT_TRUE(out.ok()) << out.error().full_text();

  const std::string after = test_support::read_file(run_folder + "/checkpoint.jsonl");
  // The earlier content stays byte for byte; the run only appends to it.
  ASSERT_EQ(after.substr(0, before.size()), before);
  const auto added = parse_lines(split_lines(after.substr(before.size())));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].dir, "sub/deep");

  // Only this call's directory reaches the progress callback.
  EXPECT_EQ(progress.records, added);
  ASSERT_EQ(progress.cumulative.size(), 1u);
  EXPECT_EQ(progress.cumulative[0], added[0].counts);

  // The totals add the counts read back for root and sub, although those directories were not
  // walked again.
  Counts expected = root.counts;
  expected += sub.counts;
  expected += added[0].counts;
  EXPECT_TRUE(out->summary.resumed);
  EXPECT_TRUE(out->summary.deep);
  EXPECT_EQ(out->summary.counts, expected);
  EXPECT_EQ(out->summary.counts.dirs_done, 3u);
  // There are two drifts: the ghost read back, and sub/deep/c.txt. e.txt and sub/b.txt are not
  // found again because root and sub are skipped.
  EXPECT_EQ(out->drift, 2u);

  const std::string csv = test_support::read_file(out->csv_path);
  // Drifts read back come before new ones. Rows end in CRLF, and the size of the side that is
  // absent is left empty.
  EXPECT_EQ(csv,
            "path,class,detail,size_source,size_backup\r\n"
            "\"ghost\",extra,\"not present in source\",,3\r\n"
            "\"sub/deep/c.txt\",missing,\"missing from backup\",3,\r\n");
  EXPECT_NE(test_support::read_file(out->report_path).find(" · resumed\n"), std::string::npos);
}

TEST(RunVerify, UnusableCheckpointContentIsReadUpToTheFirstBadLine) {
  const DirRecord root{"", Counts{1, 1, 0, 0, 0, 0, 0, 1}, {}};
  const DirRecord sub{"sub", Counts{1, 1, 0, 0, 0, 0, 0, 1}, {}};
  const DirRecord deep{"sub/deep", Counts{1, 1, 0, 0, 0, 0, 0, 1}, {}};
  struct Case {
    const char* name;
    std::string checkpoint;
    bool resumed;
    std::vector<std::string> walked;
  };
  // Read-back stops at the first bad line. Records before it count as done, records after it are
  // ignored even when valid, and their directories are walked again. With no line read, resumed
  // stays false.
  const Case cases[] = {
      {"empty", "", false, {"", "sub", "sub/deep"}},
      {"first line not JSON", "no json\n" + checkpoint_line(root), false, {"", "sub", "sub/deep"}},
      {"third line not JSON",
       checkpoint_line(root) + checkpoint_line(sub) + "{\"dir\":\n" + checkpoint_line(deep),
       true,
       {"sub/deep"}},
      {"second line not UTF-8", checkpoint_line(root) + "\xC0\x80\n" + checkpoint_line(sub), true, {"sub", "sub/deep"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir t;
    make_trees(t);
    test_support::write_file(t / "run/checkpoint.jsonl", tc.checkpoint);
    auto out = run_verify(t / "src", t / "bk", false, t / "run", "run-1", [](const DirRecord&, const Counts&) {});
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_EQ(out->summary.resumed, tc.resumed);
    const std::string after = test_support::read_file(t / "run/checkpoint.jsonl");
    // Even unusable content stays in place; the new records are appended after it.
    ASSERT_EQ(after.substr(0, tc.checkpoint.size()), tc.checkpoint);
    std::vector<std::string> walked;
    for (const auto& r : parse_lines(split_lines(after.substr(tc.checkpoint.size())))) walked.push_back(r.dir);
    EXPECT_EQ(walked, tc.walked);
    // The done records and the walked ones always add up to the three directories.
    EXPECT_EQ(out->summary.counts.dirs_done, 3u);
  }
}

TEST(RunVerify, RefusesOneFolderUnderTwoSpellings) {
  TempDir t;
  make_trees(t);
  test_support::make_symlink(t / "src", t / "link");
  // A trailing slash, ".", "sub/..", a link, and a link with a slash all canonicalise to the
  // source's path.
  const std::string spellings[] = {t / "src/", t / "src/.", t / "src/sub/..", t / "link", t / "link/"};
  for (const auto& backup : spellings) {
    SCOPED_TRACE(backup);
    auto out = run_verify(t / "src", backup, false, t / "runs/run-1", "run-1", [](const DirRecord&, const Counts&) {});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().full_text(), "source and backup are the same directory");
    // The refusal comes before the run folder is created, so not even its parent appears.
    EXPECT_FALSE(exists(t / "runs"));
  }
}

TEST(RunVerify, InaccessibleRootNamesTheTextAsGiven) {
  TempDir t;
  make_trees(t);
  struct Case {
    std::string source, backup, error;
  };
  // The message quotes the path as given, not as resolved. "nope/../src" fails because realpath
  // needs "nope" to exist.
  const Case cases[] = {
      {t / "nope/../src", t / "bk",
       "source not accessible: " + (t / "nope/../src") + ": No such file or directory (os error 2)"},
      {t / "src", t / "gone", "backup not accessible: " + (t / "gone") + ": No such file or directory (os error 2)"},
      {t / "src/a.txt/x", t / "bk",
       "source not accessible: " + (t / "src/a.txt/x") + ": Not a directory (os error 20)"},
  };
  for (const auto& tc : cases) {
    auto out =
        run_verify(tc.source, tc.backup, false, t / "runs/run-1", "run-1", [](const DirRecord&, const Counts&) {});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().full_text(), tc.error);
    // Just one cause: the OS error, with the side and the path as its context.
    EXPECT_EQ(out.error().causes().size(), 1u);
    EXPECT_FALSE(exists(t / "runs"));
  }
}

TEST(RunVerify, AcceptsNestedRootsAndARootThatIsAFile) {
  TempDir t;
  make_trees(t);
  // A backup inside the source is accepted; only equal canonical paths are refused.
  auto nested =
      run_verify(t / "src", t / "src/sub", false, t / "run-a", "run-a", [](const DirRecord&, const Counts&) {});
  ASSERT_TRUE(nested.ok()) << nested.error().full_text();
  EXPECT_TRUE(exists(t / "run-a/report.html"));

  // The walk reports a root that is not a folder; the run still completes.
  auto file_root =
      run_verify(t / "src/a.txt", t / "bk", false, t / "run-b", "run-b", [](const DirRecord&, const Counts&) {});
  ASSERT_TRUE(file_root.ok()) << file_root.error().full_text();
  // A root that is a file is counted as one unreadable entry and one drift, not as a failed run.
  EXPECT_EQ(file_root->summary.counts.unreadable, 1u);
  EXPECT_EQ(file_root->drift, 1u);
}

TEST(RunVerify, OutputWriteFailureLeavesNoSummaryAndNoTemporaryFile) {
  // summary.json is named last, only after the other two.
  const struct {
    std::string blocked;
    std::vector<std::string> present;
  } cases[] = {
      {"summary.json", {"checkpoint.jsonl", "drift.csv", "report.html", "summary.json"}},
      {"drift.csv", {"checkpoint.jsonl", "drift.csv", "report.html"}},
      {"report.html", {"checkpoint.jsonl", "report.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    TempDir t;
    make_trees(t);
    test_support::make_dir(t / "run" + "/" + c.blocked);  // a folder where the file should go
    auto out = run_verify(t / "src", t / "bk", false, t / "run", "run-1", [](const DirRecord&, const Counts&) {});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().full_text(), "Is a directory (os error 21)");
    EXPECT_EQ(sorted_names(t / "run"), c.present);
    struct stat st;
    // summary.json is absent or is the blocking folder, never a file written by the run.
    EXPECT_TRUE(::stat((t / "run/summary.json").c_str(), &st) != 0 || S_ISDIR(st.st_mode));
    // The walk finished before the outputs were written, so all three directory lines are in the
    // checkpoint.
    EXPECT_EQ(split_lines(test_support::read_file(t / "run/checkpoint.jsonl")).size(), 3u);
  }
}

TEST(RunVerify, EachOutputNameIsDurableBeforeTheNextAndTheSummaryLast) {
  TempDir t;
  make_trees(t);
  (void)test_support::take_folder_syncs();
  auto out = run_verify(t / "src", t / "bk", false, t / "run", "run-1", [](const DirRecord&, const Counts&) {});
  ASSERT_TRUE(out.ok()) << out.error().full_text();
  std::vector<std::vector<std::string>> synced;
  for (const auto& sync : test_support::take_folder_syncs()) {
    if (sync.folder == canonical(t / "run")) synced.push_back(sync.names);
  }
  // Each sync lists the folder's names after one more name was given: report.html, then drift.csv,
  // then summary.json.
  EXPECT_EQ(synced, (std::vector<std::vector<std::string>>{
                        {"checkpoint.jsonl", "report.html"},
                        {"checkpoint.jsonl", "drift.csv", "report.html"},
                        {"checkpoint.jsonl", "drift.csv", "report.html", "summary.json"},
                    }));
}

TEST(RunVerify, ARunRefusedBeforeItsWalkRemovesItsReservedFolderOnlyWhileEmpty) {
  TempDir t;
  make_trees(t);
  test_support::make_dir(t / "runs/run-1");
  test_support::write_file(t / "runs/run-2/note", "kept");
  // Both runs fail on the missing source, before any walk starts.
  for (const char* id : {"run-1", "run-2"}) {
    auto out = run_verify(t / "missing", t / "bk", false, t / "runs/" + id, id, [](const DirRecord&, const Counts&) {});
    ASSERT_FALSE(out.ok());
  }
  // run-1 was empty and is removed. run-2 holds a file, so the rmdir fails and it stays.
  EXPECT_FALSE(exists(t / "runs/run-1"));
  EXPECT_EQ(test_support::read_file(t / "runs/run-2/note"), "kept");
}

TEST(RunVerify, CheckpointThatCannotBeAppendedToFailsTheRun) {
  TempDir t;
  make_trees(t);
  test_support::make_dir(t / "run/checkpoint.jsonl");
  auto out = run_verify(t / "src", t / "bk", false, t / "run", "run-1", [](const DirRecord&, const Counts&) {});
  ASSERT_FALSE(out.ok());
  // The error carries the checkpoint's path as context, with the OS cause after it.
  EXPECT_EQ(out.error().full_text(),
            "open checkpoint for append " + (t / "run/checkpoint.jsonl") + ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace kestrun
