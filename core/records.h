// The plain value types that cross module boundaries: counters, findings,
// per-directory records, run summaries, stored jobs and a run's outcome.
// All text is UTF-8; every counter is unsigned 64-bit and wraps at 2^64.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

struct Counts {
  std::uint64_t files_compared = 0;
  std::uint64_t files_ok = 0;
  std::uint64_t missing = 0;
  std::uint64_t extra = 0;
  std::uint64_t modified = 0;
  std::uint64_t unreadable = 0;
  std::uint64_t bytes_hashed = 0;
  std::uint64_t dirs_done = 0;

  // Adds each counter to its namesake, wrapping.
  Counts& operator+=(const Counts& other);
  // missing + extra + modified + unreadable, wrapping.
  std::uint64_t drift_total() const;

  bool operator==(const Counts&) const = default;
};

// The eight counters in declared order, each with its member name; every
// place that goes through all of them (sums, JSON forms, progress) uses this.
struct CountsMember {
  std::string_view name;  // a string literal: valid for the whole program
  std::uint64_t Counts::*value;
};
inline constexpr std::array<CountsMember, 8> kCountsMembers{{
    {"files_compared", &Counts::files_compared},
    {"files_ok", &Counts::files_ok},
    {"missing", &Counts::missing},
    {"extra", &Counts::extra},
    {"modified", &Counts::modified},
    {"unreadable", &Counts::unreadable},
    {"bytes_hashed", &Counts::bytes_hashed},
    {"dirs_done", &Counts::dirs_done},
}};
static_assert(sizeof(Counts) == kCountsMembers.size() * sizeof(std::uint64_t),
              "a new Counts member belongs in kCountsMembers");

enum class DriftKind { missing, extra, modified, unreadable };

// "missing", "extra", "modified", "unreadable".
std::string_view drift_kind_name(DriftKind kind);
// Exact (case-sensitive) match of one of the four names.
std::optional<DriftKind> drift_kind_from_name(std::string_view name);

struct Drift {
  std::string path;  // relative, "/"-joined; "." for the root itself
  DriftKind kind = DriftKind::missing;
  std::string detail;
  std::optional<std::uint64_t> size_source;
  std::optional<std::uint64_t> size_backup;

  bool operator==(const Drift&) const = default;
};

struct DirRecord {
  std::string dir;  // relative path, "" for the root
  Counts counts;
  std::vector<Drift> drifts;

  bool operator==(const DirRecord&) const = default;
};

struct RunSummary {
  std::string run_id;
  std::string source;
  std::string backup;
  bool deep = false;
  std::uint64_t started_unix = 0;
  std::optional<std::uint64_t> finished_unix;
  bool resumed = false;
  Counts counts;

  bool operator==(const RunSummary&) const = default;
};

struct Job {
  std::string name;
  std::string source;
  std::string backup;
  bool deep = false;

  bool operator==(const Job&) const = default;
};

struct RunOutcome {
  RunSummary summary;
  std::string summary_path;
  std::string csv_path;
  std::string report_path;
  std::uint64_t drift = 0;
};

// Called on the walking thread after each finished directory with that
// directory's record and the cumulative counts of this run's directories.
using ProgressCallback = std::function<void(const DirRecord&, const Counts&)>;

}  // namespace kestrun
