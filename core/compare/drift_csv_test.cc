/*
 * Tests build_drift_csv: a lone header for no drifts, quoted path and detail with inner quotes
 * doubled, empty cells for absent sizes, and one row for every drift however many there are.
 */
#include "core/compare/drift_csv.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

TEST(DriftCsv, EmptyListIsHeaderLineAlone) {
  EXPECT_EQ(build_drift_csv({}), "path,class,detail,size_source,size_backup\r\n");
}

TEST(DriftCsv, RowsQuotePathAndDetailAndLeaveAbsentSizesEmpty) {
  const std::vector<Drift> drifts = {
      {"a.txt", DriftKind::missing, "missing from backup", 10, std::nullopt},
      {"sub/new", DriftKind::extra, "not present in source", std::nullopt, 7},
      {"say \"hi\".txt", DriftKind::modified, "size differs (source 1 B, backup 2 B)", 1, 2},
      {".", DriftKind::unreadable, "cannot read source directory: No such file or directory (os error 2)", std::nullopt,
       std::nullopt},
      {"comma,and\r\nbreak", DriftKind::modified, "symlink target differs (source → a, backup → \"b\")", std::nullopt,
       std::nullopt},
  };
  // Commas and a CRLF inside the quoted path pass through unescaped; only quotes in path and
  // detail are doubled.
  EXPECT_EQ(build_drift_csv(drifts),
            "path,class,detail,size_source,size_backup\r\n"
            "\"a.txt\",missing,\"missing from backup\",10,\r\n"
            "\"sub/new\",extra,\"not present in source\",,7\r\n"
            "\"say \"\"hi\"\".txt\",modified,\"size differs (source 1 B, backup 2 B)\",1,2\r\n"
            "\".\",unreadable,\"cannot read source directory: No such file or directory (os error 2)\",,\r\n"
            "\"comma,and\r\nbreak\",modified,\"symlink target differs (source → a, backup → \"\"b\"\")\",,\r\n");
}

TEST(DriftCsv, KeepsEveryDriftBeyondTheReportCap) {
  // 5001 rows plus the header give 5002 CRLF pairs; each search resumes two bytes past the last
  // match, so no pair is counted twice.
  std::vector<Drift> drifts(5001, Drift{"f", DriftKind::missing, "m", 1, std::nullopt});
  const std::string csv = build_drift_csv(drifts);
  std::size_t lines = 0;
  for (auto pos = csv.find("\r\n"); pos != std::string::npos; pos = csv.find("\r\n", pos + 2)) ++lines;
  EXPECT_EQ(lines, 5002u);
}

}  // namespace
}  // namespace kestrun
