// Recording a directory once its batch is done: its checkpoint line first,
// then the run's totals and drift list, then the progress counts and
// callback. Nothing of it is kept per directory beyond its drifts: a run of
// millions of folders must not grow with every one it has recorded.
#pragma once

#include <string>

#include "core/compare/walk_state.h"
#include "core/error_chain.h"
#include "core/records.h"

namespace kestrun {

// A failed checkpoint write comes back as the system error, unchanged, and
// nothing else happens: the directory counts nowhere, and the part of its
// line that did reach the file is cut off again, so the checkpoint still
// ends with its last whole line.
Expected<void> finish_dir(RunState& state, DirRecord record, ProgressSink& sink);

// The record of a directory that could not be listed: one unreadable drift
// (path "." for the root).
DirRecord unreadable_dir_record(const std::string& rel, std::string detail);

}  // namespace kestrun
