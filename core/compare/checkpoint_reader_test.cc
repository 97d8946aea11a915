/*
 * Tests read_back_checkpoint on files written into a temporary folder. Each record is tagged so
 * that the merged drift paths, done set and totals show exactly which lines were taken. The cases
 * cover line ends, white space, malformed lines, buffer edges and a missing file.
 */
#include "core/compare/checkpoint_reader.h"

#include <gtest/gtest.h>

#include "core/records_json.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using test_support::TempDir;

// A record whose files_compared is `tag`, with one drift at path `dir`, so
// the merged totals and drift list show exactly which lines were read.
DirRecord tagged(const std::string& dir, std::uint64_t tag) {
  DirRecord r;
  r.dir = dir;
  r.counts.files_compared = tag;
  // Every tagged record adds one to missing and dirs_done, so those totals count the records
  // merged, as the table test checks.
  r.counts.missing = 1;
  r.counts.dirs_done = 1;
  r.drifts.push_back(Drift{dir, DriftKind::missing, "missing from backup", tag, std::nullopt});
  return r;
}

std::string line(const std::string& dir, std::uint64_t tag) { return checkpoint_line(tagged(dir, tag)); }

std::vector<std::string> drift_paths(const RunState& state) {
  std::vector<std::string> paths;
  for (const auto& d : state.drifts) paths.push_back(d.path);
  return paths;
}

TEST(CheckpointReader, MergesLinesUpToTheFirstOneThatCannotBeRead) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> read;  // drift paths, in order, of the records taken
  };
  const std::string a = line("a", 1), b = line("b", 10), c = line("c", 100);
  // Drops the final LF that each checkpoint line ends with, giving a last line without one or a
  // value that text can follow.
  auto no_lf = [](std::string s) {
    s.pop_back();
    return s;
  };
  auto crlf = [](std::string s) {
    s.insert(s.size() - 1, "\r");
    return s;
  };
  std::string b_bad = b;  // a well-formed record but for one byte
  // Puts one byte right after the b inside the quoted name, so the line is no longer valid UTF-8
  // while its JSON shape is unchanged.
  b_bad.insert(b_bad.find("\"b\"") + 2, "\xC3");
  // Each expected list stops at the first failing line: in "text after the value" the b line is
  // rejected, so only a is read and c is never reached.
  const Case cases[] = {
      {"empty file", "", {}},
      {"all lines", a + b + c, {"a", "b", "c"}},
      {"last line without line feed", a + no_lf(b), {"a", "b"}},
      {"CRLF line ends", crlf(a) + crlf(b), {"a", "b"}},
      {"blank and white-space lines", "\n" + a + "   \t\n\r\n" + "\xC2\xA0\xE2\x80\x83\n" + b + "\n\n", {"a", "b"}},
      {"third line not JSON", a + b + "{not json\n" + c, {"a", "b"}},
      {"first line not JSON", "garbage\n" + a, {}},
      {"text after the value", a + no_lf(b) + " x\n" + c, {"a"}},
      {"white space around the value", " \t" + no_lf(a) + " \r\n" + b, {"a", "b"}},
      {"record missing a member", a + "{\"dir\":\"x\",\"counts\":[0,0,0,0,0,0,0,1]}\n" + b, {"a"}},
      {"array form",
       "[\"a\",[1,0,1,0,0,0,0,1],[[\"a\",\"missing\",\"missing from backup\",1,null]]]\n" + b,
       {"a", "b"}},
      {"invalid UTF-8 line", a + "\"\xFF\"\n" + b, {"a"}},
      {"invalid UTF-8 inside a string", a + b_bad + c, {"a"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir t;
    test_support::write_file(t / "checkpoint.jsonl", tc.content);
    RunState state;
    // Every case opens the file successfully, so the result is ok even when reading stops early.
    ASSERT_TRUE(read_back_checkpoint(t / "checkpoint.jsonl", state).ok());
    EXPECT_EQ(drift_paths(state), tc.read);
    EXPECT_EQ(state.done.size(), tc.read.size());
    EXPECT_EQ(state.totals.dirs_done, tc.read.size());
    EXPECT_EQ(state.totals.missing, tc.read.size());
  }
}

TEST(CheckpointReader, RepeatedDirIsMergedEachTime) {
  TempDir t;
  test_support::write_file(t / "checkpoint.jsonl", line("d", 1) + line("d", 10));
  RunState state;
  ASSERT_TRUE(read_back_checkpoint(t / "checkpoint.jsonl", state).ok());
  // Totals add both lines, 1 + 10 = 11 files compared, while done keeps "d" once.
  EXPECT_EQ(state.totals.files_compared, 11u);
  EXPECT_EQ(state.totals.dirs_done, 2u);
  EXPECT_EQ(state.drifts.size(), 2u);
  EXPECT_EQ(state.done, (std::unordered_set<std::string>{"d"}));
}

TEST(CheckpointReader, LinesLongerThanTheBufferAndCrLfAcrossItsEdge) {
  // The first line ends with CR as the 8192nd byte and LF as the 8193rd.
  DirRecord big = tagged("big", 1);
  big.drifts[0].detail.assign(100, 'x');
  std::string first = checkpoint_line(big);
  // Pads the detail so the record line, with the CR inserted next, is exactly 8193 bytes: the
  // first 8192-byte chunk ends on the CR and the LF starts the next chunk.
  const std::size_t pad = 8192 - first.size();
  big.drifts[0].detail.append(pad, 'x');
  first = checkpoint_line(big);
  first.insert(first.size() - 1, "\r");
  ASSERT_EQ(first.size(), 8193u);
  DirRecord huge = tagged("huge", 2);
  // A detail over three buffers long makes the second line span several reads before its LF.
  huge.drifts[0].detail.assign(3 * 8192 + 17, 'y');

  TempDir t;
  test_support::write_file(t / "checkpoint.jsonl", first + checkpoint_line(huge) + line("tail", 4));
  RunState state;
  ASSERT_TRUE(read_back_checkpoint(t / "checkpoint.jsonl", state).ok());
  ASSERT_EQ(drift_paths(state), (std::vector<std::string>{"big", "huge", "tail"}));
  EXPECT_EQ(state.drifts[0], big.drifts[0]);
  EXPECT_EQ(state.drifts[1], huge.drifts[0]);
  // files_compared sums the tags, 1 + 2 + 4 = 7, so all three records were merged.
  EXPECT_EQ(state.totals.files_compared, 7u);
}

TEST(CheckpointReader, MissingFileIsAnOpenError) {
  TempDir t;
  RunState state;
  auto read = read_back_checkpoint(t / "checkpoint.jsonl", state);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().full_text(),
            "open checkpoint " + (t / "checkpoint.jsonl") + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kestrun
