// The JSON forms of the records: compact and pretty writers with members in
// declared order (absent optionals as null), and strict readers that accept
// a record as an object or as an array of its values, refuse repeated
// members, name the first missing one, and allow only white space after the
// value. A failed read yields no partial value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error_chain.h"
#include "core/records.h"

namespace kestrun {

// Value writers: append one compact JSON object to out.
void write_counts_json(std::string& out, const Counts& counts);
void write_drift_json(std::string& out, const Drift& drift);
void write_dir_record_json(std::string& out, const DirRecord& record);
void write_job_json(std::string& out, const Job& job);
void write_run_summary_json(std::string& out, const RunSummary& summary);
// Appends s as a JSON string (quotes, escapes of '"', '\\' and controls).
void write_json_string(std::string& out, std::string_view s);

// Document writers.
std::string checkpoint_line(const DirRecord& record);            // compact + "\n"
std::string summary_json_pretty(const RunSummary& summary);      // summary.json
std::string job_list_json_pretty(const std::vector<Job>& jobs);  // jobs.json

// Document readers. The error's top message is the reader's text, e.g.
// "missing field `drifts`" or "invalid length 4, expected struct Drift with 5 elements".
Expected<DirRecord> read_checkpoint_line(std::string_view line);
Expected<RunSummary> read_summary_json(std::string_view text);
Expected<std::vector<Job>> read_job_list_json(std::string_view text);

}  // namespace kestrun
