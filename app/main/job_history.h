// job_history: the summaries of a job's runs, newest first, read from the
// summary.json of every folder in the job's runs folder. A summary.json
// larger than kMaxSummaryBytes is skipped unread, like a damaged one.
#pragma once

#include <cstdint>
#include <string>

#include "app/main/command_answer.h"
#include "core/jobs/job_store.h"

namespace kestrun::app {

// A real summary is a few KiB; a larger file is no summary, and reading it
// whole would hold up the window and its memory.
inline constexpr std::uint64_t kMaxSummaryBytes = std::uint64_t{1} << 20;

// A compact JSON array of RunSummary objects, from the runs folder of the job
// `name` picks (pick_job, job_name.h) in the store's data folder. A name no
// stored job has (a job removed meanwhile) reads the runs folder of `name`
// as given; a name that picks no single job is refused with its text.
CommandAnswer job_history(const Expected<JobStore>& store, const std::string& name);

}  // namespace kestrun::app
