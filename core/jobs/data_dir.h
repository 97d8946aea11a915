// Where Kestrun keeps its data: the user's data home, then "Morrowfen",
// then "Kestrun"; jobs.json and the runs folders live below it. data_dir is
// the one place that reads the environment for it: a command or run resolves
// the folder once and passes it on. Nothing is cached and nothing is created
// here.
#pragma once

#include <string>

#include "core/error_chain.h"

namespace kestrun {

// Fails with "could not determine the user data directory".
Expected<std::string> data_dir();
// data folder / "jobs.json".
std::string jobs_path(const std::string& data_folder);
// data folder / "runs" / name. Refuses a name that is empty, holds a NUL
// byte, or has an empty, "." or ".." component (so no leading, doubled or
// trailing "/"), with
// "job name cannot be used as a folder name: {}"; "a/b" nests below runs.
Expected<std::string> runs_dir(const std::string& data_folder, const std::string& job_name);

}  // namespace kestrun
