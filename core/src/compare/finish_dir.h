// Recording a finished directory: its checkpoint line first, then the run's
// totals, drift list and done set, then the progress counts and callback.
#pragma once

#include <string>

#include "core/error_chain.h"
#include "core/records.h"
#include "core/src/compare/tree_walk.h"

namespace kestrun {

// A failed checkpoint write comes back as the system error, unchanged, and
// nothing else happens: the directory counts nowhere.
Expected<void> finish_dir(RunState& state, DirRecord record, ProgressSink& sink);

// A directory that could not be listed: a record with one unreadable drift
// (path "." for the root). Nothing when rel is already in the done set.
Expected<void> record_unreadable_dir(RunState& state, const std::string& rel, std::string detail,
                                     ProgressSink& sink);

}  // namespace kestrun
