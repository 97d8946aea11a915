// Naming and reserving the folder of a new run.
#pragma once

#include <string>

#include "core/error_chain.h"

namespace kestrun {

// Chooses and reserves a new run folder inside runs_folder: "run-T" for the
// current Unix seconds T, else "run-T-2", "run-T-3", ... The folder (with its
// parents) is created with an exclusive mkdir so that two runs started in the
// same second never share one. Returns the id (the folder's name).
Expected<std::string> new_run_id(const std::string& runs_folder);

}  // namespace kestrun
