// job_history: the summaries of a job's runs, newest first, read from the
// summary.json of every folder in the job's runs folder.
#pragma once

#include <string>

#include "platform/result.h"

namespace kestrun::app {

// Success: a compact JSON array of RunSummary objects. Failure: the text the
// page is answered with.
Result<std::string, std::string> job_history(const std::string& name);

}  // namespace kestrun::app
