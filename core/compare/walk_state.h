// What one walk of the two trees shares between its steps: the run's state
// (done set, open checkpoint, totals, drift list), which the walk changes,
// the settings every directory is compared with, which it only reads, and
// where progress goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/records.h"
#include "platform/fs.h"
#include "platform/invariant.h"

namespace kestrun {

// What a run keeps while its walk goes on; only the walking thread touches it.
struct RunState {
  // The dir texts recorded by a checkpoint read back before the walk; the
  // walk skips them and adds nothing.
  std::unordered_set<std::string> done;
  std::unique_ptr<platform::AppendableFile> checkpoint;  // open for appending
  Counts totals;
  std::vector<Drift> drifts;                           // in the order recorded
  [[no_unique_address]] platform::OwningThread owner;  // the walking thread
};

// The settings of one walk, the same for every directory.
struct WalkContext {
  std::uint64_t tolerance_seconds = 2;
  bool deep = false;
  std::string source_root;  // canonical (run_verify resolved it); the walk opens it
  std::string backup_root;  // canonical (run_verify resolved it); the walk opens it
};

// The run's progress callback and the counts of the directories this walk
// has recorded (zero at the start).
struct ProgressSink {
  Counts counts;
  ProgressCallback callback;
};

}  // namespace kestrun
