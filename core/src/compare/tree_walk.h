// The tree comparison: walks a source and a backup tree together, one
// directory at a time, depth first in byte order of names, and turns every
// finished directory into one DirRecord (a checkpoint line, then totals,
// drift list and done set, then a progress call). A directory's hash batch
// runs while the walk lists and compares the folders after it; records still
// come in pre-order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error_chain.h"
#include "core/records.h"
#include "platform/fs.h"

namespace kestrun {

// What a run keeps while its walk goes on; only the walking thread touches it.
struct RunState {
  std::unordered_set<std::string> done;  // dir texts already recorded
  std::unique_ptr<platform::AppendableFile> checkpoint;  // open for appending
  Counts totals;
  std::vector<Drift> drifts;  // in the order recorded
};

struct WalkContext {
  std::uint64_t tolerance_seconds = 2;
  bool deep = false;
  std::string source_root;  // canonical
  std::string backup_root;  // canonical
  RunState* state = nullptr;
};

// The run's progress callback and the counts of the directories this walk
// has finished (zero at the start).
struct ProgressSink {
  Counts counts;
  ProgressCallback callback;
};

// Walks the directory pair at rel ("" for the two roots) and everything
// below it. Only a failed checkpoint write ends the walk; that error comes
// back unchanged. Every other failure becomes a drift.
Expected<void> compare_dir(const WalkContext& context, const std::string& rel, ProgressSink& sink);

}  // namespace kestrun
