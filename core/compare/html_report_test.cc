/*
 * Tests the report byte for byte below its style sheet, and checks the verdict colour, the clean,
 * deep and resumed variant, a verdict taken from counts rather than the drift list, the 5000-row
 * cap and escaping of every run text. Table-driven cases then cover html_escape, byte_size_text
 * and rfc3339_utc at their edges. small_summary and small_drifts are shared fixtures that tests
 * alter field by field. body_of cuts off the style sheet and count_of counts rows.
 */
#include "core/compare/html_report.h"

#include <limits>

#include <gtest/gtest.h>

namespace kestrun {
namespace {

// Counts non-overlapping matches, resuming the search just past each one.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size())) ++n;
  return n;
}

RunSummary small_summary() {
  RunSummary s;
  s.run_id = "run-1700000000";
  s.source = "/data/src";
  s.backup = "/mnt/b&k";
  s.deep = false;
  s.started_unix = 1700000000;
  s.finished_unix = 1700000065;
  s.resumed = false;
  s.counts = Counts{5, 2, 1, 1, 1, 0, 2048, 3};
  return s;
}

// Three kinds, three paths: one needing no escaping, one with angle brackets, and one with a
// double quote.
std::vector<Drift> small_drifts() {
  return {
      {"a.txt", DriftKind::missing, "missing from backup", 10, std::nullopt},
      {"dir/<b>.bin", DriftKind::modified, "content differs (SHA-256 mismatch)", 4, 4},
      {"q\"x", DriftKind::extra, "not present in source", std::nullopt, 7},
  };
}

// The report's text from the end of its style sheet on: what a reader sees
// (the style sheet itself is layout, not behaviour, and is not pinned here).
std::string body_of(const std::string& html) {
  // Returns an empty string when the marker is absent, so the EXPECT_EQ below then fails and shows
  // the whole expected text.
  const auto at = html.find("</style></head>");
  return at == std::string::npos ? std::string() : html.substr(at);
}

TEST(HtmlReport, SmallRunWithDriftShowsEscapedTextsAndCounts) {
  const std::string html = build_report_html(small_summary(), small_drifts());
  // rfind from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(html.rfind("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">", 0), 0u);
  EXPECT_NE(html.find("<title>Kestrun report — run-1700000000</title>\n<style>\n"), std::string::npos);
  // The verdict's colour follows it: the drift colour here, green for a clean run below.
  EXPECT_NE(html.find("  .verdict { font-weight: 700; font-size: 18px; color: #B3401F; margin: 6px 0 24px }\n"),
            std::string::npos);
  // Pins every byte after the style sheet, including the order of cards and rows and the escaped
  // path and backup texts.
  EXPECT_EQ(
      body_of(html),
      "</style></head><body><div class=\"wrap\">\n"
      "  <div class=\"brand\"><span class=\"tile\">M</span><strong>Morrowfen&nbsp;Kestrun</strong></div>\n"
      "  <h1>Verification report</h1>\n"
      "  <p class=\"verdict\">Drift found — review the items below</p>\n"
      "  <p class=\"meta\">\n"
      "    Source: <code>/data/src</code><br>\n"
      "    Backup: <code>/mnt/b&amp;k</code><br>\n"
      "    Run run-1700000000 · started 2023-11-14T22:13:20Z · finished 2023-11-14T22:14:25Z · mode: quick (size + "
      "mtime, hash on doubt)\n"
      "  </p>\n"
      "  <div class=\"cards\">\n"
      "    <div class=\"card\"><b>5</b><span>files compared</span></div>\n"
      "    <div class=\"card\"><b>2</b><span>files OK</span></div>\n"
      "    <div class=\"card\"><b>1</b><span>missing</span></div>\n"
      "    <div class=\"card\"><b>1</b><span>modified</span></div>\n"
      "    <div class=\"card\"><b>1</b><span>extra</span></div>\n"
      "    <div class=\"card\"><b>0</b><span>unreadable</span></div>\n"
      "    <div class=\"card\"><b>2.0 KB</b><span>data hashed</span></div>\n"
      "  </div>\n"
      "  <h2>Drift detail</h2><div "
      "class=\"tablewrap\"><table><thead><tr><th>Class</th><th>Path</th><th>Detail</th></tr></thead><tbody>"
      "<tr><td class=\"k k-missing\">missing</td><td class=\"p\">a.txt</td><td>missing from backup</td></tr>\n"
      "<tr><td class=\"k k-modified\">modified</td><td class=\"p\">dir/&lt;b&gt;.bin</td><td>content differs "
      "(SHA-256 mismatch)</td></tr>\n"
      "<tr><td class=\"k k-extra\">extra</td><td class=\"p\">q&quot;x</td><td>not present in source</td></tr>\n"
      "</tbody></table></div>\n"
      "  <footer>Generated locally by Kestrun v0.1.0. Nothing about this run left your machine.</footer>\n"
      "</div></body></html>\n");
}

TEST(HtmlReport, CleanDeepResumedRunWithoutFinishTime) {
  RunSummary s = small_summary();
  // All drift counters are zero and the drift list below is empty, so the page takes the clean
  // verdict with no table.
  s.counts = Counts{4, 4, 0, 0, 0, 0, 0, 2};
  s.deep = true;
  s.resumed = true;
  s.finished_unix.reset();
  const std::string html = build_report_html(s, {});
  EXPECT_NE(html.find("  .verdict { font-weight: 700; font-size: 18px; color: #2E7D4F; margin: 6px 0 24px }\n"),
            std::string::npos);
  EXPECT_NE(html.find("  <p class=\"verdict\">Backup verified — no drift found</p>\n"), std::string::npos);
  EXPECT_NE(html.find("    Run run-1700000000 · started 2023-11-14T22:13:20Z · finished — · mode: deep (hash "
                      "everything) · resumed\n"),
            std::string::npos);
  // Nothing but the indentation between the cards and the footer.
  EXPECT_NE(html.find("  </div>\n  \n  <footer>"), std::string::npos);
  // No drift heading is written at all for an empty list.
  EXPECT_EQ(html.find("<h2>"), std::string::npos);
  // Zero bytes hashed stays in the byte branch as "0 B".
  EXPECT_NE(html.find("<b>0 B</b><span>data hashed</span>"), std::string::npos);
}

TEST(HtmlReport, VerdictFollowsCountsNotTheDriftList) {
  RunSummary s = small_summary();
  // All counters zero while three drifts are still passed: the verdict says verified, yet the
  // table is shown.
  s.counts = Counts{};
  const std::string clean_counts = build_report_html(s, small_drifts());
  EXPECT_NE(clean_counts.find("Backup verified — no drift found"), std::string::npos);
  EXPECT_NE(clean_counts.find("<h2>Drift detail</h2>"), std::string::npos);

  // An unreadable file alone is enough to count as drift, even with no rows to show.
  s.counts.unreadable = 1;
  const std::string drifty = build_report_html(s, {});
  EXPECT_NE(drifty.find("Drift found — review the items below"), std::string::npos);
  EXPECT_EQ(drifty.find("<h2>"), std::string::npos);
}

TEST(HtmlReport, ShowsAtMost5000RowsWithANoteAbove) {
  // Exactly at the cap: every row is shown and there is no note.
  std::vector<Drift> drifts(5000, Drift{"f", DriftKind::missing, "missing from backup", 1, std::nullopt});
  const std::string at_cap = build_report_html(small_summary(), drifts);
  EXPECT_EQ(count_of(at_cap, "<tr><td"), 5000u);
  EXPECT_EQ(at_cap.find("class=\"note\""), std::string::npos);

  drifts.push_back(Drift{"last", DriftKind::extra, "not present in source", std::nullopt, 1});
  const std::string over = build_report_html(small_summary(), drifts);
  EXPECT_EQ(count_of(over, "<tr><td"), 5000u);
  // The 5001st drift, whose path is "last", must not appear anywhere.
  EXPECT_EQ(over.find(">last<"), std::string::npos);
  EXPECT_NE(over.find("  <h2>Drift detail</h2><p class=\"note\">Showing the first 5000 of 5001 items — the full list "
                      "is in drift.csv.</p><div class=\"tablewrap\">"),
            std::string::npos);
}

TEST(HtmlReport, EscapesRunIdAndPathsEverywhere) {
  RunSummary s = small_summary();
  s.run_id = "run-<1>";
  s.source = "/src/<a>";
  s.backup = "/b/\"q\"";
  const std::string html = build_report_html(s, {});
  EXPECT_NE(html.find("<title>Kestrun report — run-&lt;1&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("    Run run-&lt;1&gt; · "), std::string::npos);
  EXPECT_NE(html.find("<code>/src/&lt;a&gt;</code>"), std::string::npos);
  EXPECT_NE(html.find("<code>/b/&quot;q&quot;</code>"), std::string::npos);
  // Checks that the raw "<1>" appears nowhere on the page, beyond the places checked above.
  EXPECT_EQ(html.find("<1>"), std::string::npos);
  EXPECT_EQ(html.find("<a>"), std::string::npos);
}

TEST(HtmlEscape, ReplacesFourCharactersAmpersandFirst) {
  // The "&amp;" case shows that existing entities are escaped again. The last case has multi-byte
  // sequences around an ampersand, and only the ampersand changes.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain 'single'", "plain 'single'"},
      {"a&b", "a&amp;b"},
      {"&amp;", "&amp;amp;"},
      {"<tag attr=\"v\">", "&lt;tag attr=&quot;v&quot;&gt;"},
      {"&<>\"", "&amp;&lt;&gt;&quot;"},
      {"\xC3\xA4&\xE2\x80\x94", "\xC3\xA4&amp;\xE2\x80\x94"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(html_escape(in), out) << in;
}

TEST(ByteSizeText, UnitsAndRounding) {
  constexpr std::uint64_t K = 1024;
  // Covers the edge of each unit, both ties that round to even, the top unit and the largest
  // 64-bit value.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25 exactly: tie goes to the even digit
      {1792, "1.8 KB"},  // 1.75 exactly
      {1536, "1.5 KB"},
      {K * K - 1, "1024.0 KB"},  // stays below 1024.0 before rounding
      {K * K, "1.0 MB"},
      {5 * K * K * K / 2, "2.5 GB"},
      {K * K * K * K, "1.0 TB"},
      {K * K * K * K * K, "1024.0 TB"},  // no unit above TB
      {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(byte_size_text(n), text) << n;
}

TEST(Rfc3339Utc, CivilDatesFromUnixSeconds) {
  // Covers the epoch, two leap days, the last second before a five-digit year and the first after,
  // and the largest 64-bit input, which the arithmetic handles without overflow.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {1700000000, "2023-11-14T22:13:20Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {std::numeric_limits<std::uint64_t>::max(), "584554051223-11-09T07:00:15Z"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(rfc3339_utc(n), text) << n;
}

}  // namespace
}  // namespace kestrun
