// job_history: the summaries of a job's runs, newest first, read from the
// summary.json of every folder in the job's runs folder.
#pragma once

#include <string>

#include "app/main/command_answer.h"

namespace kestrun::app {

// A compact JSON array of RunSummary objects.
CommandAnswer job_history(const std::string& name);

}  // namespace kestrun::app
