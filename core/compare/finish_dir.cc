/*
 * Records a finished directory into the run, checkpoint line first, then totals, drift list,
 * progress counts and callback, and builds the record of a directory that could not be listed.
 */
#include "core/compare/finish_dir.h"

#include "core/records_json.h"
#include "platform/invariant.h"

namespace kestrun {

Expected<void> finish_dir(RunState& state, DirRecord record, ProgressSink& sink) {
  KS_INVARIANT(state.owner.is_current(), "only the walking thread touches the run's state");
  KS_INVARIANT(state.checkpoint != nullptr, "the checkpoint is open while directories are recorded");
  // The line is in the file before anything else learns of the directory.
  if (auto written = state.checkpoint->append(checkpoint_line(record)); !written) {
    return ErrorChain::from_os(written.error());
  }
  state.totals += record.counts;
  state.drifts.insert(state.drifts.end(), record.drifts.begin(), record.drifts.end());
  sink.counts += record.counts;
  // The callback sees the sink's running counts, which already include this directory.
  if (sink.callback) sink.callback(record, sink.counts);
  return {};
}

DirRecord unreadable_dir_record(const std::string& rel, std::string detail) {
  DirRecord record;
  record.dir = rel;
  record.counts.unreadable = 1;
  // dirs_done is 1, so an unlistable directory still counts as done in the totals.
  record.counts.dirs_done = 1;
  record.drifts.push_back(
      Drift{rel.empty() ? "." : rel, DriftKind::unreadable, std::move(detail), std::nullopt, std::nullopt});
  return record;
}

}  // namespace kestrun
