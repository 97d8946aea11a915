// One verification run from start to finish: resolve both roots, create the
// run folder, read back any checkpoint already in it, walk both trees
// (one checkpoint line and one progress call per finished directory), then
// write summary.json, drift.csv and report.html. The three files appear whole
// or not at all, summary.json last; a run that fails before its walk removes
// its run folder again while the folder is still empty.
#pragma once

#include <string>

#include "core/error_chain.h"
#include "core/records.h"

namespace kestrun {

// Blocks until the run is over; everything but the hashing happens on the
// calling thread. `progress` is called on that thread once per directory
// finished by this call.
Expected<RunOutcome> run_verify(const std::string& source, const std::string& backup, bool deep,
                                const std::string& run_folder, const std::string& run_id,
                                const ProgressCallback& progress);

// Chooses and reserves a new run folder inside runs_folder: "run-T" for the
// current Unix seconds T, else "run-T-2", "run-T-3", ... The folder (with its
// parents) is created with an exclusive mkdir so that two runs started in the
// same second never share one. Returns the id (the folder's name).
Expected<std::string> new_run_id(const std::string& runs_folder);

// The path's text (invalid UTF-8 as U+FFFD) with a leading "\\?\" removed.
std::string display_path(std::string_view path);

}  // namespace kestrun
