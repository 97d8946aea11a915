/*
 * Exercises the three record readers end to end on JSON text. Valid inputs in object and array
 * forms are compared with expected values, and record-rule failures are matched against exact
 * error texts. Malformed JSON is recognised by a message that starts with none of the rule
 * prefixes, and a deeply nested value is checked as a member that is skipped. kCounts and
 * kCountsValue are the same Counts as text and as value. The builders splice a drift, a counts
 * value or extra summary members into an otherwise valid document, so each case varies one thing.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/records_json.h"

namespace kestrun {
namespace {

// A valid Counts object: 1 to 8 in declared order.
const std::string kCounts = R"({"files_compared":1,"files_ok":2,"missing":3,"extra":4,"modified":5,"unreadable":6,)"
                            R"("bytes_hashed":7,"dirs_done":8})";
// Must match kCounts member by member; cases compare parsed counts against this value.
const Counts kCountsValue{1, 2, 3, 4, 5, 6, 7, 8};

// A checkpoint line whose only drift is `drift` (a JSON value).
std::string line_with_drift(const std::string& drift) {
  // The drift is the only element of drifts, so any fault in it is the first failure the reader
  // meets.
  return R"({"dir":"d","counts":)" + kCounts + R"(,"drifts":[)" + drift + "]}";
}
// A checkpoint line whose counts are `counts` (a JSON value).
std::string line_with_counts(const std::string& counts) {
  return R"({"dir":"d","counts":)" + counts + R"(,"drifts":[]})";
}
// A summary object with `extra` inserted after the last member.
std::string summary_with(const std::string& extra) {
  // finished_unix is left out so that cases can supply it; a non-empty extra must begin with a
  // comma.
  return R"({"run_id":"r","source":"s","backup":"b","deep":false,"started_unix":1,"resumed":false,"counts":)" +
         kCounts + extra + "}";
}

TEST(CheckpointReader, ReadsObjectAndArrayForms) {
  struct Case {
    const char* what;
    std::string line;
    DirRecord expected;
  };
  const Drift modified{"d/a", DriftKind::modified, "size differs", 1, 2};
  // Both sizes absent; the object case expects this drift twice because absent sizes and explicit
  // nulls both read as nullopt.
  const Drift missing{"d/b", DriftKind::missing, "only in source", std::nullopt, std::nullopt};
  // Beyond the forms, the cases cover escaped keys and text, and unknown members skipped even when
  // repeated. Those members may hold values the rules would refuse, such as -1 or a number past 64
  // bits. The cases also cover the largest u64 and CR used as white space.
  const Case cases[] = {
      {"object form, sizes present, absent and null",
       R"({"dir":"d","counts":)" + kCounts +
           R"(,"drifts":[{"path":"d/a","kind":"modified","detail":"size differs","size_source":1,"size_backup":2},)"
           R"({"path":"d/b","kind":"missing","detail":"only in source"},)"
           R"({"size_backup":null,"detail":"only in source","kind":"missing","path":"d/b","size_source":null}]})",
       {"d", kCountsValue, {modified, missing, missing}}},
      {"array forms everywhere",
       R"(["d",[1,2,3,4,5,6,7,8],[["d/a","modified","size differs",1,2],["d/b","missing","only in source",null,null]]])",
       {"d", kCountsValue, {modified, missing}}},
      {"members in any order, root with no drifts",
       R"({"drifts":[],"counts":)" + kCounts + R"(,"dir":""})",
       {"", kCountsValue, {}}},
      {"kind as a one-member object",
       line_with_drift(R"({"path":".","kind":{"extra":null},"detail":"x"})"),
       {"d", kCountsValue, {{".", DriftKind::extra, "x", std::nullopt, std::nullopt}}}},
      {"keys and text compared after their escapes are decoded",
       R"({"di\u0072":"a\nb\u00e9","counts":)" + kCounts + R"(,"drifts":[]})",
       {"a\nb\xc3\xa9", kCountsValue, {}}},
      {"members of other names skipped whatever their value, and may repeat",
       R"({"note":{"a":[1,-2,3.5e9,null,true,"x"]},"dir":"d","note":[[[]]],"counts":)"
       R"({"files_compared":1,"files_ok":2,"missing":3,"extra":4,"modified":5,"unreadable":6,)"
       R"("bytes_hashed":7,"dirs_done":8,"Missing":-1,"zz":18446744073709551616},"drifts":[],"dirs":{}})",
       {"d", kCountsValue, {}}},
      {"largest u64 and zero",
       line_with_drift(R"(["p","unreadable","",18446744073709551615,0])"),
       {"d", kCountsValue, {{"p", DriftKind::unreadable, "", UINT64_MAX, 0}}}},
      {"white space around and between tokens, CR before the line end removed",
       " \t{ \"dir\" : \"d\" ,\r\n\"counts\":" + kCounts + ",\"drifts\":[ ] } \t\r",
       {"d", kCountsValue, {}}},
  };
  // Each case must read and equal the whole expected record, drifts included and in order.
  for (const Case& c : cases) {
    auto got = read_checkpoint_line(c.line);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message();
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

// An absent finished_unix, an explicit null and the array form with null all give nullopt; the
// largest u64 survives exactly when present.
TEST(SummaryReader, ReadsBothFormsAndOptionalFinish) {
  RunSummary expected{"r", "s", "b", false, 1, std::nullopt, false, kCountsValue};
  for (const std::string& text : {summary_with(""), summary_with(R"(,"finished_unix":null)"),
                                  "[\"r\",\"s\",\"b\",false,1,null,false," + kCounts + "]"}) {
    auto got = read_summary_json(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().message();
    EXPECT_EQ(*got, expected) << text;
  }
  auto finished = read_summary_json(summary_with(R"(,"finished_unix":18446744073709551615)"));
  ASSERT_TRUE(finished.ok()) << finished.error().message();
  EXPECT_EQ(finished->finished_unix, UINT64_MAX);
}

// deep may be left out in both forms and then reads as false; a repeated name "A" is accepted,
// since the reader applies no name rules.
TEST(JobListReader, ReadsJobsWithAndWithoutDeep) {
  auto got = read_job_list_json(
      "\n[ {\"name\":\"A\",\"source\":\"s1\",\"backup\":\"b1\"},\n"
      "  [\"B\",\"s2\",\"b2\"],\n"
      "  [\"C\",\"s3\",\"b3\",true],\n"
      "  {\"deep\":true,\"backup\":\"b4\",\"source\":\"s4\",\"name\":\"A\"} ]\r\n");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got,
            (std::vector<Job>{
                {"A", "s1", "b1", false}, {"B", "s2", "b2", false}, {"C", "s3", "b3", true}, {"A", "s4", "b4", true}}));

  // An empty array reads as an empty list, not an error.
  auto empty = read_job_list_json("[]");
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_TRUE(empty->empty());
}

enum class Doc { checkpoint, summary, jobs };

// Returns "<read>" on success, a marker that no reader message starts with, so a case expecting an
// error fails visibly. The final return is reached only for a Doc outside the three enumerators.
std::string read_error(Doc doc, const std::string& text) {
  switch (doc) {
    case Doc::checkpoint: {
      auto r = read_checkpoint_line(text);
      return r.ok() ? "<read>" : r.error().message();
    }
    case Doc::summary: {
      auto r = read_summary_json(text);
      return r.ok() ? "<read>" : r.error().message();
    }
    case Doc::jobs: {
      auto r = read_job_list_json(text);
      return r.ok() ? "<read>" : r.error().message();
    }
  }
  return "";
}

// Each group pins one rule of the readers with its exact message, checked case by case.
TEST(RecordReaders, RefuseRecordFaultsWithTheirTexts) {
  struct Case {
    Doc doc;
    std::string text;
    std::string error;
  };
  // The fixed tail of every unknown-variant message, listing the four names in declared order.
  const std::string kinds = "expected one of `missing`, `extra`, `modified`, `unreadable`";
  // An unclosed job object; cases close it or add members after it.
  const std::string job = R"({"name":"n","source":"s","backup":"b")";
  // A Job array of three elements is allowed because deep has a default, but two are not.
  // 18446744073709551616 exceeds 64 bits and so arrives as floating point. {"extra":1} fails on
  // the null required inside the one-member kind object.
  const Case cases[] = {
      // Lengths of the array forms.
      {Doc::checkpoint, line_with_drift(R"(["a","missing","x",1])"),
       "invalid length 4, expected struct Drift with 5 elements"},
      {Doc::checkpoint, line_with_drift(R"(["a","missing","x",1,2,3])"),
       "invalid length 6, expected struct Drift with 5 elements"},
      {Doc::checkpoint, line_with_counts("[1,2,3,4,5,6,7]"),
       "invalid length 7, expected struct Counts with 8 elements"},
      {Doc::checkpoint, R"(["d",[1,2,3,4,5,6,7,8]])", "invalid length 2, expected struct DirRecord with 3 elements"},
      {Doc::checkpoint, "[]", "invalid length 0, expected struct DirRecord with 3 elements"},
      {Doc::summary, R"(["r","s","b",false,1,null,false])",
       "invalid length 7, expected struct RunSummary with 8 elements"},
      {Doc::jobs, R"([["n","s"]])", "invalid length 2, expected struct Job with 4 elements"},
      {Doc::jobs, R"([["n","s","b",true,1]])", "invalid length 5, expected struct Job with 4 elements"},
      // Missing members: the first in declared order, names matched exactly.
      {Doc::checkpoint, R"({"dir":"d","counts":)" + kCounts + "}", "missing field `drifts`"},
      {Doc::checkpoint,
       line_with_counts(R"({"files_compared":0,"missing":0,"extra":0,"modified":0,)"
                        R"("unreadable":0,"bytes_hashed":0})"),
       "missing field `files_ok`"},
      {Doc::checkpoint, line_with_drift(R"({"path":"p","detail":"x"})"), "missing field `kind`"},
      {Doc::summary,
       R"({"run_id":"r","source":"s","backup":"b","started_unix":1,"resumed":false,"counts":)" + kCounts + "}",
       "missing field `deep`"},
      {Doc::jobs, R"([{"Name":"n","source":"s","backup":"b"}])", "missing field `name`"},
      // Repeated members, whatever their values.
      {Doc::checkpoint, line_with_counts(R"({"files_compared":1,"missing":1,"missing":1})"),
       "duplicate field `missing`"},
      {Doc::checkpoint, R"({"dir":"a","counts":)" + kCounts + R"(,"drifts":[],"dir":[]})", "duplicate field `dir`"},
      {Doc::summary, summary_with(R"(,"finished_unix":null,"finished_unix":null)"), "duplicate field `finished_unix`"},
      // Unsigned integers only, written without sign, fraction or exponent.
      {Doc::checkpoint, line_with_counts("[1,2,-3,4,5,6,7,8]"), "invalid type: integer `-3`, expected u64"},
      {Doc::checkpoint, line_with_counts("[1,2,3,4,5,6,7,1.5]"), "invalid type: floating point `1.5`, expected u64"},
      {Doc::checkpoint, line_with_counts("[1,2,3,4,5,6,7,1e3]"), "invalid type: floating point `1e3`, expected u64"},
      {Doc::checkpoint, line_with_counts("[1,2,3,4,5,6,7,18446744073709551616]"),
       "invalid type: floating point `18446744073709551616`, expected u64"},
      {Doc::checkpoint, line_with_drift(R"(["p","missing","x","5",null])"), "invalid type: string \"5\", expected u64"},
      {Doc::summary, summary_with(R"(,"finished_unix":-1)"), "invalid type: integer `-1`, expected u64"},
      // Other wrong types.
      {Doc::checkpoint, R"({"dir":5,"counts":)" + kCounts + R"(,"drifts":[]})",
       "invalid type: integer `5`, expected a string"},
      {Doc::checkpoint, line_with_counts(R"("a\"b")"), "invalid type: string \"a\\\"b\", expected struct Counts"},
      {Doc::checkpoint, R"({"dir":"d","counts":)" + kCounts + R"(,"drifts":{}})",
       "invalid type: map, expected a sequence"},
      {Doc::checkpoint, line_with_drift("null"), "invalid type: null, expected struct Drift"},
      {Doc::checkpoint, "true", "invalid type: boolean `true`, expected struct DirRecord"},
      {Doc::summary, R"({"run_id":"r","source":"s","backup":"b","deep":false,"started_unix":1,"resumed":1})",
       "invalid type: integer `1`, expected a boolean"},
      {Doc::jobs, "[" + job + R"(,"deep":null}])", "invalid type: null, expected a boolean"},
      {Doc::jobs, R"(["a"])", "invalid type: string \"a\", expected struct Job"},
      {Doc::jobs, job + "}", "invalid type: map, expected a sequence"},
      {Doc::jobs, "null", "invalid type: null, expected a sequence"},
      // Drift kinds: the four names exactly, or a one-member object of one with null.
      {Doc::checkpoint, line_with_drift(R"(["p","Missing","x",null,null])"), "unknown variant `Missing`, " + kinds},
      {Doc::checkpoint, line_with_drift(R"(["p","","x",null,null])"), "unknown variant ``, " + kinds},
      {Doc::checkpoint, line_with_drift(R"(["p",{"EXTRA":null},"x",null,null])"), "unknown variant `EXTRA`, " + kinds},
      {Doc::checkpoint, line_with_drift(R"(["p",{"extra":1},"x",null,null])"),
       "invalid type: integer `1`, expected null"},
      {Doc::checkpoint, line_with_drift(R"(["p",{"extra":null,"missing":null},"x",null,null])"),
       "invalid length 2, expected map with a single key"},
      {Doc::checkpoint, line_with_drift(R"(["p",{},"x",null,null])"),
       "invalid length 0, expected map with a single key"},
      {Doc::checkpoint, line_with_drift(R"(["p",3,"x",null,null])"),
       "invalid type: integer `3`, expected enum DriftKind"},
      {Doc::checkpoint, line_with_drift(R"(["p",["extra"],"x",null,null])"),
       "invalid type: sequence, expected enum DriftKind"},
  };
  // EXPECT rather than ASSERT, so every mismatching case is reported in one run.
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.doc, c.text), c.error) << c.text;
  }
}

// The JSON reader's own text, not one of the record rules' texts.
bool is_syntax_error(const std::string& error) {
  // A syntax error is any non-empty message that starts with neither "<read>" nor a record-rule
  // prefix; the empty string is excluded because read_error returns it only for an unknown Doc.
  for (const char* rule :
       {"<read>", "invalid type", "invalid length", "missing field", "duplicate field", "unknown variant"}) {
    if (error.starts_with(rule)) return false;
  }
  return !error.empty();
}

// Malformed JSON fails with the JSON reader's own text, wherever it stands.
TEST(RecordReaders, RefuseMalformedJson) {
  // A complete valid checkpoint line; cases append to it, double it or cut its last byte.
  const std::string line = line_with_counts(kCounts);
  struct Case {
    Doc doc;
    std::string text;
  };
  // Cases cover empty input, trailing text, two lines, a control byte after the value, truncation,
  // and bad syntax inside a skipped member. They also cover a leading zero, a non-UTF-8 string,
  // single quotes, a trailing comma, white space only, a byte-order mark and a number too large
  // for a double.
  const Case cases[] = {
      {Doc::checkpoint, ""},
      {Doc::checkpoint, line + "x"},
      {Doc::checkpoint, line + "\n" + line},
      {Doc::checkpoint, line + "\x01"},
      {Doc::checkpoint, line.substr(0, line.size() - 1)},
      {Doc::checkpoint, R"({"dir":"d","skip":[1,}],"counts":)" + kCounts + R"(,"drifts":[]})"},
      {Doc::checkpoint, R"({"dir":"d","skip":01})"},
      {Doc::checkpoint, "{\"dir\":\"\xff\"}"},  // not UTF-8
      {Doc::checkpoint, R"({"dir":'d'})"},
      {Doc::summary, summary_with(",")},
      {Doc::jobs, " \n\t"},
      {Doc::jobs, "[]x"},
      {Doc::jobs, "\xef\xbb\xbf[]"},  // byte-order mark
      {Doc::jobs, "[1e999]"},
  };
  for (const Case& c : cases) {
    const std::string error = read_error(c.doc, c.text);
    EXPECT_TRUE(is_syntax_error(error)) << c.text << " -> " << error;
  }
}

TEST(RecordReaders, DeeplyNestedSkippedValueNeitherCrashesNorDisturbs) {
  // Deep enough that a parser recursing once per bracket could exhaust the stack; the reader
  // tracks skipped nesting in one counter instead.
  constexpr std::size_t kDepth = 200000;
  const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
  auto got = read_checkpoint_line(R"({"deep":)" + nested + R"(,"dir":"d","counts":)" + kCounts + R"(,"drifts":[]})");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Members after the huge skipped value are still read correctly.
  EXPECT_EQ(got->counts, kCountsValue);

  // Unclosed nesting must end in the JSON reader's own error, not a crash or a rule error.
  const std::string unclosed = R"({"dir":"d","x":)" + std::string(kDepth, '[');
  EXPECT_TRUE(is_syntax_error(read_error(Doc::checkpoint, unclosed)));
}

}  // namespace
}  // namespace kestrun
