// report.html: a self-contained page with the verdict, the run's facts, the
// counters and the first 5000 drifts, plus the text conversions it uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace kestrun {

std::string build_report_html(const RunSummary& summary, const std::vector<Drift>& drifts);

// Replaces & < > " (in that order) by their entities.
std::string html_escape(std::string_view text);
// "1023 B", "1.0 KB", ..., "1024.0 TB" (one decimal, ties to even).
std::string byte_size_text(std::uint64_t bytes);
// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string rfc3339_utc(std::uint64_t unix_seconds);

}  // namespace kestrun
