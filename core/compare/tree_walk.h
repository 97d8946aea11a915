// The tree comparison: walks a source and a backup tree together, one
// directory at a time, depth first in byte order of names, and turns every
// directory into one DirRecord (a checkpoint line, then totals and drift
// list, then a progress call). A directory's hash batch runs while the walk
// lists and classifies the folders after it; records still come in
// pre-order.
//
// Threads and owners:
// - Everything but the hash jobs runs on the walking thread (the caller of
//   compare_dir): it lists every folder, classifies the listings, records
//   every directory and alone touches the run's state, its stack of frames
//   and the waiting directories. The jobs run on the pool and touch only
//   what their batch owns (hashing.h).
// - A frame (one per directory on the current path) owns its subfolder
//   names and shares its two open folders, from its listing until its last
//   subdirectory is walked; only the newest frames and the first keep their
//   folders open, the others let them go and reopen them when needed.
// - A listing is the walk's while its directory is classified; then it
//   moves into the hash batch, which keeps it until its results are taken,
//   or is let go at once when the batch has nothing to read.
// - A hash batch shares its directory's folders with the frame: a folder
//   closes when the last of the two lets it go, never under a reading job.
// - A waiting directory (classified, not yet recorded) owns its record and
//   batch until it is recorded; they are recorded in the order classified.
// - Descriptors: the frames that keep their folders open, the waiting
//   batches and the files of the hash jobs that read at once (as many as the
//   rest leaves room for; hashing.h's HashPool bounds them) together take
//   at most half the process's open-file limit.
#pragma once

#include "core/compare/walk_state.h"
#include "core/error_chain.h"

namespace kestrun {

// Walks the two roots of the context and everything below them, recording
// each directory into the run's state. Only a failed checkpoint write ends
// the walk; that error comes back unchanged. An open-file limit too low for
// the walk's least folders and one hash job fails it before it opens
// anything. Every other failure becomes a drift.
Expected<void> compare_dir(const WalkContext& context, RunState& state, ProgressSink& sink);

}  // namespace kestrun
