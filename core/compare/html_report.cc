/*
 * Builds one self-contained HTML verification page from a RunSummary and its drift list, appending
 * to a single string in page order: head and inline style sheet, brand and verdict, the run's
 * facts, counter cards, the drift table, then the footer. The style sheet is split around the
 * .verdict rule so that its colour can follow the verdict. The verdict comes from the summary's
 * counts alone. Every text taken from the summary or the drifts goes through html_escape, and
 * times and byte counts go through rfc3339_utc and byte_size_text.
 */
#include "core/compare/html_report.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "core/identity.h"
#include "core/version.h"

namespace kestrun {
namespace {

// The report shows at most this many drift rows; drift.csv has them all.
constexpr std::size_t kMaxReportRows = 5000;

// The .verdict rule takes one of these two colours, chosen by whether the run's counts total any
// drift.
constexpr std::string_view kVerifiedColour = "#2E7D4F";
constexpr std::string_view kDriftColour = "#B3401F";

// Style rules after .verdict and before it; the verdict colour sits between.
constexpr std::string_view kStyleHead =
    "  body { margin: 0; background: #F7F1E7; color: #2E2A24; font-family: system-ui, 'Segoe UI', sans-serif; "
    "line-height: 1.55; padding: 40px 20px }\n"
    "  .wrap { max-width: 960px; margin: 0 auto }\n"
    "  h1 { font-family: Georgia, 'Times New Roman', serif; font-weight: 600; font-size: 32px; margin: 0 0 4px }\n"
    "  h2 { font-family: Georgia, serif; font-weight: 600; font-size: 22px; margin: 36px 0 12px }\n"
    "  .brand { display: flex; align-items: center; gap: 10px; margin-bottom: 26px }\n"
    "  .tile { width: 34px; height: 34px; border-radius: 10px; background: #C4602F; color: #fff; display: flex; "
    "align-items: center; justify-content: center; font-family: Georgia, serif; font-size: 20px }\n";

// Its .k-missing, .k-extra, .k-modified and .k-unreadable rules match the class that the drift
// table builds from each kind's name.
constexpr std::string_view kStyleTail =
    "  .meta { color: #6F675C; font-size: 14px; margin-bottom: 26px }\n"
    "  .cards { display: grid; grid-template-columns: repeat(auto-fit, minmax(130px, 1fr)); gap: 12px }\n"
    "  .card { background: #FFFDF9; border: 1.5px solid #ECE3D3; border-radius: 14px; padding: 14px 16px }\n"
    "  .card b { display: block; font-size: 24px; font-family: Georgia, serif }\n"
    "  .card span { color: #6F675C; font-size: 13px; font-weight: 600 }\n"
    "  .tablewrap { overflow-x: auto; background: #FFFDF9; border: 1.5px solid #ECE3D3; border-radius: 14px }\n"
    "  table { border-collapse: collapse; width: 100%; font-size: 13.5px }\n"
    "  th, td { text-align: left; padding: 9px 14px; border-bottom: 1px solid #F0E7D7; vertical-align: top }\n"
    "  th { font-size: 12px; text-transform: uppercase; letter-spacing: .05em; color: #9A6B34 }\n"
    "  .p { font-family: ui-monospace, Consolas, monospace; font-size: 12.5px; word-break: break-all }\n"
    "  .k { font-weight: 700; white-space: nowrap }\n"
    "  .k-missing { color: #B3401F } .k-extra { color: #9A6B34 } .k-modified { color: #8C3D17 } "
    ".k-unreadable { color: #6F675C }\n"
    "  .note { color: #6F675C; font-size: 13px }\n"
    "  footer { margin-top: 36px; color: #9A907E; font-size: 12.5px }\n";

// Writes nothing at all for an empty list, so the page then goes straight from the cards to the
// footer. Otherwise it writes a heading, a note only when rows are cut, and one row per drift in
// the list's own order. For example, 5001 drifts give the note "first 5000 of 5001" and rows 0 to
// 4999.
void append_drift_section(std::string& out, const std::vector<Drift>& drifts) {
  if (drifts.empty()) return;
  out += "<h2>Drift detail</h2>";
  if (drifts.size() > kMaxReportRows) {
    out += fmt::format("<p class=\"note\">Showing the first {} of {} items — the full list is in drift.csv.</p>",
                       kMaxReportRows, drifts.size());
  }
  out += "<div class=\"tablewrap\"><table><thead><tr><th>Class</th><th>Path</th><th>Detail</th></tr></thead><tbody>";
  const std::size_t rows = std::min(drifts.size(), kMaxReportRows);
  for (std::size_t i = 0; i < rows; ++i) {
    const Drift& d = drifts[i];
    // The kind's name is used twice, as the suffix of the cell's CSS class and as the visible
    // text; only the path and the detail go through html_escape.
    const std::string_view kind = drift_kind_name(d.kind);
    out += fmt::format("<tr><td class=\"k k-{}\">{}</td><td class=\"p\">{}</td><td>{}</td></tr>\n", kind, kind,
                       html_escape(d.path), html_escape(d.detail));
  }
  out += "</tbody></table></div>";
}

// Value and label are written unescaped; the callers here pass only numbers, byte sizes and fixed
// labels.
void append_card(std::string& out, std::string_view value, std::string_view label) {
  out += fmt::format("    <div class=\"card\"><b>{}</b><span>{}</span></div>\n", value, label);
}

}  // namespace

std::string html_escape(std::string_view text) {
  // One pass gives the same result as the four replacements in the order
  // & < > ": no entity made here is ever escaped again.
  std::string out;
  // Output is never shorter than the input, because each escaped character grows by 3 to 5 bytes,
  // so this reserve is a lower bound.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Every other byte is copied unchanged, each byte of a multi-byte UTF-8 sequence included.
      default: out += c;
    }
  }
  return out;
}

std::string byte_size_text(std::uint64_t bytes) {
  // Below 1024 the exact count is printed with no decimal.
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The value is divided by 1024 until it is under 1024 or the unit is TB. For example, 1280 gives
  // 1.25, printed "1.2 KB"; 1048575 stays in KB at 1023.999… and rounds to "1024.0 KB". Values of
  // 1024 TB and more keep counting in TB.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  // fmt rounds the exact binary value correctly, ties to even.
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string rfc3339_utc(std::uint64_t unix_seconds) {
  // Days to civil date (proleptic Gregorian), after H. Hinnant's
  // days_from_civil inverse; exact for every 64-bit input, no locale and no
  // shared state.
  const std::uint64_t days = unix_seconds / 86400;
  // Worked through for 0: days 0, z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1,
  // month 1, year 369 + 1600 + 1 = 1970, giving 1970-01-01T00:00:00Z.
  const std::uint64_t secs = unix_seconds % 86400;
  const std::uint64_t z = days + 719468;  // days since 0000-03-01
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;                                       // [0, 146096]
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  // The shifted year starts in March, so a leap day is the last day of its year and needs no
  // special case.
  const std::uint64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March: 0–9 map to March–December, and 10–11 to January and February,
  // which belong to the next civil year, hence the +1 below.
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // {:04} is only a minimum width, so years past 9999 print with more digits.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, secs / 3600, secs / 60 % 60, secs % 60);
}

std::string build_report_html(const RunSummary& summary, const std::vector<Drift>& drifts) {
  // The verdict follows counts.drift_total(), not the drift list, so a run whose counts are zero
  // reads as verified even if drifts are passed.
  const bool clean = summary.counts.drift_total() == 0;
  const Counts& c = summary.counts;
  const std::string run_id = html_escape(summary.run_id);

  std::string out;
  // 4096 bytes for the fixed parts plus 160 per shown row is only an estimate; the string still
  // grows past it when needed.
  out.reserve(4096 + std::min(drifts.size(), kMaxReportRows) * 160);
  out += "<!doctype html>\n";
  out +=
      "<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // The product name is escaped once and reused in the title, the brand line and the footer.
  const std::string product = html_escape(kProductName);
  out += fmt::format("<title>{} report — {}</title>\n", product, run_id);
  out += "<style>\n";
  out += kStyleHead;
  // Doubled braces are fmt's escape for the literal braces of the CSS rule.
  out += fmt::format("  .verdict {{ font-weight: 700; font-size: 18px; color: {}; margin: 6px 0 24px }}\n",
                     clean ? kVerifiedColour : kDriftColour);
  out += kStyleTail;
  out += "</style></head><body><div class=\"wrap\">\n";
  // The tile's letter is part of the logo, like the icons.
  out += fmt::format("  <div class=\"brand\"><span class=\"tile\">M</span><strong>{}&nbsp;{}</strong></div>\n",
                     html_escape(kMakerName), product);
  out += "  <h1>Verification report</h1>\n";
  out += fmt::format("  <p class=\"verdict\">{}</p>\n",
                     clean ? "Backup verified — no drift found" : "Drift found — review the items below");
  out += "  <p class=\"meta\">\n";
  out += fmt::format("    Source: <code>{}</code><br>\n", html_escape(summary.source));
  out += fmt::format("    Backup: <code>{}</code><br>\n", html_escape(summary.backup));
  // A missing finish time prints as a dash, and a resumed run gets " · resumed" after the mode.
  out += fmt::format("    Run {} · started {} · finished {} · mode: {}{}\n", run_id, rfc3339_utc(summary.started_unix),
                     summary.finished_unix ? rfc3339_utc(*summary.finished_unix) : std::string("—"),
                     summary.deep ? "deep (hash everything)" : "quick (size + mtime, hash on doubt)",
                     summary.resumed ? " · resumed" : "");
  out += "  </p>\n";
  out += "  <div class=\"cards\">\n";
  append_card(out, fmt::to_string(c.files_compared), "files compared");
  append_card(out, fmt::to_string(c.files_ok), "files OK");
  append_card(out, fmt::to_string(c.missing), "missing");
  append_card(out, fmt::to_string(c.modified), "modified");
  append_card(out, fmt::to_string(c.extra), "extra");
  append_card(out, fmt::to_string(c.unreadable), "unreadable");
  append_card(out, byte_size_text(c.bytes_hashed), "data hashed");
  out += "  </div>\n";
  // The indentation is written even when no drift section follows, leaving a line of two spaces
  // before the footer.
  out += "  ";
  append_drift_section(out, drifts);
  out += "\n";
  out += fmt::format("  <footer>Generated locally by {} v{}. Nothing about this run left your machine.</footer>\n",
                     product, kVersion);
  out += "</div></body></html>\n";
  return out;
}

}  // namespace kestrun
