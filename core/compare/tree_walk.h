// The tree comparison: walks a source and a backup tree together, one
// directory at a time, depth first in byte order of names, and turns every
// finished directory into one DirRecord (a checkpoint line, then totals,
// drift list and done set, then a progress call). A directory's hash batch
// runs while the walk lists and compares the folders after it; records still
// come in pre-order.
#pragma once

#include <string>

#include "core/compare/walk_state.h"
#include "core/error_chain.h"

namespace kestrun {

// Walks the directory pair at rel ("" for the two roots) and everything
// below it. Only a failed checkpoint write ends the walk; that error comes
// back unchanged. Every other failure becomes a drift.
Expected<void> compare_dir(const WalkContext& context, const std::string& rel, ProgressSink& sink);

}  // namespace kestrun
