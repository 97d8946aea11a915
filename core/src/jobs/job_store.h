// The job list in jobs.json. Every call reads the file afresh; every change
// writes the whole list back, atomically (temporary file, flush, rename).
#pragma once

#include <string>
#include <vector>

#include "core/error_chain.h"
#include "core/records.h"

namespace kestrun {

// Absent or unreachable jobs.json reads as the empty list.
Expected<std::vector<Job>> jobs_load();
Expected<void> jobs_save(const std::vector<Job>& jobs);
// Fails with "a job named \"{}\" already exists" (the new name).
Expected<void> jobs_add(Job job);
// The first stored job with an equal name, or
// "no job named \"{}\" — see `ks job list`".
Expected<Job> jobs_find(const std::string& name);

}  // namespace kestrun
