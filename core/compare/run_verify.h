// One verification run from start to finish: canonicalise both roots
// (links resolved, so that one folder has one spelling; the walk then opens
// them by those paths), create the run folder, read back any checkpoint
// already in it (a fresh run folder holds none in normal use: the reading
// serves a run folder given again), walk both trees (one checkpoint line
// and one progress call per recorded directory), then write summary.json,
// drift.csv and report.html. The three files appear whole or not at all,
// summary.json last; a run that fails before its walk removes its run folder
// again while the folder is still empty.
#pragma once

#include <string>

#include "core/error_chain.h"
#include "core/records.h"

namespace kestrun {

// Blocks until the run is over; everything but the hashing happens on the
// calling thread. `progress` is called on that thread once per directory
// recorded by this call.
Expected<RunOutcome> run_verify(const std::string& source, const std::string& backup, bool deep,
                                const std::string& run_folder, const std::string& run_id,
                                const ProgressCallback& progress);

}  // namespace kestrun
