// job_history: the summaries of a job's runs, newest first, read from the
// summary.json of every folder in the job's runs folder.
#pragma once

#include <string>

#include "app/main/command_answer.h"
#include "core/src/jobs/job_store.h"

namespace kestrun::app {

// A compact JSON array of RunSummary objects, from the runs folder of `name`
// in the store's data folder.
CommandAnswer job_history(const Expected<JobStore>& store, const std::string& name);

}  // namespace kestrun::app
