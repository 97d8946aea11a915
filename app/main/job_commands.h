// The page's job-list commands: list_jobs, add_job and remove_job. Each reads
// jobs.json afresh and writes it back only in its last step, so a check that
// fails leaves the file untouched. `store` is the job store located for the
// call; a failed lookup is answered with its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/main/command_answer.h"
#include "core/jobs/job_store.h"
#include "core/records.h"

namespace kestrun::app {

// The stored jobs as a compact JSON array, in stored order ("[]" without a list).
CommandAnswer list_jobs(const Expected<JobStore>& store);

// Trims the name (Unicode White_Space), checks it and both folders (each a
// folder, and not one folder reached twice), then stores the job with the
// trimmed name and the folders as passed. Answers null.
// A store that could not be located is answered after the folder checks.
CommandAnswer add_job(const Expected<JobStore>& store, const std::string& name, const std::string& source,
                      const std::string& backup, bool deep);

// Removes the job the name picks (find_job, job_name.h), with any copy of it
// stored under the same bytes. Writes nothing when the name picks none.
// Answers null.
CommandAnswer remove_job(const Expected<JobStore>& store, const std::string& name);

// Removes from jobs, in place and keeping the order of the rest, every job
// whose name has exactly the bytes of `stored_name`.
void retain_jobs_not_named(std::vector<Job>& jobs, std::string_view stored_name);

}  // namespace kestrun::app
