// When two job names name the same job, and which stored job a name picks.
#pragma once

#include <string_view>
#include <vector>

#include "core/error_chain.h"
#include "core/records.h"

namespace kestrun {

// Same length in bytes and bytes equal after mapping ASCII A-Z to a-z.
bool job_names_equal(std::string_view a, std::string_view b);

// The job a name picks from a list, the one rule of every lookup by name:
// the first job whose name has the same bytes; otherwise the only job whose
// name is equal ignoring ASCII case. No such job is nullptr. Two or more
// equal ignoring case and none the same bytes (a hand-written list) fails
// with "more than one job is named \"{}\" ignoring letter case": picking one
// would run or change a job the user may not have meant.
// The pointer points into `jobs`.
Expected<const Job*> pick_job(const std::vector<Job>& jobs, std::string_view name);

// pick_job, with no such job failing as "no job named \"{}\"".
Expected<const Job*> find_job(const std::vector<Job>& jobs, std::string_view name);

}  // namespace kestrun
