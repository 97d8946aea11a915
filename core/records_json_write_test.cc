/*
 * Checks the JSON writers against exact expected text. The checks cover string escaping, absent
 * sizes written as null, and checkpoint lines with one line feed. They also check that the pretty
 * and compact forms match once layout is removed, and that every writer appends to the buffer
 * rather than replacing it.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/records_json.h"

namespace kestrun {
namespace {

// Drops spaces and line feeds everywhere, including inside strings. A comparison that uses it
// therefore only holds when both sides carry the same in-string spaces.
std::string without_white_space(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
  return s;
}

RunSummary sample_summary() {
  RunSummary s;
  s.run_id = "run-1700000000";
  s.source = "C:\\data";
  s.backup = "E:\\copy";
  s.deep = true;
  s.started_unix = 1700000000;
  s.finished_unix = 1700000042;
  s.resumed = false;
  s.counts = Counts{10, 7, 1, 1, 0, 1, 4096, 3};
  return s;
}

TEST(JsonString, EscapesQuotesBackslashesAndControlsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The NUL case needs an explicit length, because the literal alone would stop at the NUL. The
  // last two cases show that DEL and multi-byte UTF-8 pass through unescaped.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("x\0y", 3), R"("x\u0000y")"},
      {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
      // Not escaped: solidus, DEL, anything beyond ASCII.
      {"a/b\x7f", "\"a/b\x7f\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
  };
  for (const Case& c : cases) {
    // The prefix proves the text is appended after existing content.
    std::string out = "prefix:";
    write_json_string(out, c.in);
    EXPECT_EQ(out, "prefix:" + c.out) << "input: " << c.in;
  }
}

TEST(JsonWriter, DriftWritesEveryMemberInOrderWithNullForAbsentSizes) {
  // A present UINT64_MAX prints all its digits; only std::nullopt prints null.
  Drift d{"a/b.txt", DriftKind::modified, "content differs", 12, UINT64_MAX};
  std::string out;
  write_drift_json(out, d);
  EXPECT_EQ(out, R"({"path":"a/b.txt","kind":"modified","detail":"content differs",)"
                 R"("size_source":12,"size_backup":18446744073709551615})");

  out = "[";  // appends, never replaces
  write_drift_json(out, Drift{".", DriftKind::unreadable, "cannot list", std::nullopt, std::nullopt});
  EXPECT_EQ(out, R"([{"path":".","kind":"unreadable","detail":"cannot list","size_source":null,"size_backup":null})");
}

TEST(JsonWriter, CheckpointLineIsCompactAndEndsWithOneLineFeed) {
  // The root directory's empty path prints as "", and no drifts print as [].
  DirRecord root{"", Counts{0, 0, 0, 0, 0, 0, 0, 1}, {}};
  EXPECT_EQ(checkpoint_line(root), R"({"dir":"","counts":{"files_compared":0,"files_ok":0,"missing":0,"extra":0,)"
                                   R"("modified":0,"unreadable":0,"bytes_hashed":0,"dirs_done":1},"drifts":[]})"
                                   "\n");

  // A control character in a name must not break the line.
  DirRecord rec{"d\nx",
                Counts{2, 0, 1, 1, 0, 0, 0, 1},
                {Drift{"d\nx/a", DriftKind::missing, "only in source", 5, std::nullopt},
                 Drift{"d\nx/b\x01", DriftKind::extra, "only in backup", std::nullopt, 0}}};
  const std::string line = checkpoint_line(rec);
  EXPECT_EQ(line,
            R"({"dir":"d\nx","counts":{"files_compared":2,"files_ok":0,"missing":1,"extra":1,)"
            R"("modified":0,"unreadable":0,"bytes_hashed":0,"dirs_done":1},"drifts":[)"
            R"({"path":"d\nx/a","kind":"missing","detail":"only in source","size_source":5,"size_backup":null},)"
            R"({"path":"d\nx/b\u0001","kind":"extra","detail":"only in backup","size_source":null,"size_backup":0}]})"
            "\n");
  // Exactly one line feed, the terminator, even though names contain raw newlines.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(JsonWriter, SummaryPrettyAndCompact) {
  const RunSummary s = sample_summary();
  const std::string pretty = summary_json_pretty(s);
  // Two spaces per nesting level, ": " after each key, and no line feed after the final brace.
  EXPECT_EQ(pretty,
            "{\n"
            "  \"run_id\": \"run-1700000000\",\n"
            "  \"source\": \"C:\\\\data\",\n"
            "  \"backup\": \"E:\\\\copy\",\n"
            "  \"deep\": true,\n"
            "  \"started_unix\": 1700000000,\n"
            "  \"finished_unix\": 1700000042,\n"
            "  \"resumed\": false,\n"
            "  \"counts\": {\n"
            "    \"files_compared\": 10,\n"
            "    \"files_ok\": 7,\n"
            "    \"missing\": 1,\n"
            "    \"extra\": 1,\n"
            "    \"modified\": 0,\n"
            "    \"unreadable\": 1,\n"
            "    \"bytes_hashed\": 4096,\n"
            "    \"dirs_done\": 3\n"
            "  }\n"
            "}");

  std::string compact;
  write_run_summary_json(compact, s);
  EXPECT_EQ(compact, R"({"run_id":"run-1700000000","source":"C:\\data","backup":"E:\\copy","deep":true,)"
                     R"("started_unix":1700000000,"finished_unix":1700000042,"resumed":false,)"
                     R"("counts":{"files_compared":10,"files_ok":7,"missing":1,"extra":1,"modified":0,)"
                     R"("unreadable":1,"bytes_hashed":4096,"dirs_done":3}})");
  // This only holds because no string in the sample contains a space or a newline.
  EXPECT_EQ(without_white_space(pretty), compact);

  RunSummary unfinished = s;
  // The reset finished_unix prints null at depth 1. It keeps its comma because resumed follows it.
  unfinished.finished_unix.reset();
  EXPECT_NE(summary_json_pretty(unfinished).find("\n  \"finished_unix\": null,\n"), std::string::npos);
}

TEST(JsonWriter, JobListPrettyLayout) {
  // An empty list never gets a line break, because close adds one only after an element.
  EXPECT_EQ(job_list_json_pretty({}), "[]");

  const std::vector<Job> jobs{{"Photos", "C:\\p", "E:\\p", false}, {"Docs \"2\"", "/src", "/dst", true}};
  const std::string pretty = job_list_json_pretty(jobs);
  EXPECT_EQ(pretty,
            "[\n"
            "  {\n"
            "    \"name\": \"Photos\",\n"
            "    \"source\": \"C:\\\\p\",\n"
            "    \"backup\": \"E:\\\\p\",\n"
            "    \"deep\": false\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"Docs \\\"2\\\"\",\n"
            "    \"source\": \"/src\",\n"
            "    \"backup\": \"/dst\",\n"
            "    \"deep\": true\n"
            "  }\n"
            "]");

  // No compact list writer exists, so the test adds the brackets and the comma between jobs
  // itself.
  std::string compact = "[";
  write_job_json(compact, jobs[0]);
  compact += ',';
  write_job_json(compact, jobs[1]);
  compact += ']';
  EXPECT_EQ(compact, R"([{"name":"Photos","source":"C:\\p","backup":"E:\\p","deep":false},)"
                     R"({"name":"Docs \"2\"","source":"/src","backup":"/dst","deep":true}])");
  // White space inside the strings goes from both sides alike.
  EXPECT_EQ(without_white_space(pretty), without_white_space(compact));
}

TEST(JsonWriter, CountsCompact) {
  std::string out;
  // UINT64_MAX in bytes_hashed needs all 20 digit chars of the number buffer.
  write_counts_json(out, Counts{1, 2, 3, 4, 5, 6, UINT64_MAX, 8});
  EXPECT_EQ(out, R"({"files_compared":1,"files_ok":2,"missing":3,"extra":4,"modified":5,"unreadable":6,)"
                 R"("bytes_hashed":18446744073709551615,"dirs_done":8})");
}

}  // namespace
}  // namespace kestrun
