/*
 * Chains the store, the lookup, the runs folder and the run id, returning the first error as it
 * came.
 */
#include "app/main/prepared_run.h"

#include <utility>

#include "core/compare/run_id.h"
#include "core/jobs/data_dir.h"
#include "platform/fs.h"

namespace kestrun::app {

Expected<PreparedRun> prepare_run(const Expected<JobStore>& store, const std::string& name) {
  if (!store) return store.error();
  auto job = store->find(name);
  if (!job) return std::move(job).error();
  // The folder follows the stored spelling, not the name asked for.
  auto runs = runs_dir(store->data_folder, job->name);
  if (!runs) return std::move(runs).error();
  auto run_id = new_run_id(*runs);
  if (!run_id) return std::move(run_id).error();
  PreparedRun run;
  run.job = std::move(*job);
  // Built before run_id is moved from.
  run.run_folder = platform::path_join(*runs, *run_id);
  run.run_id = std::move(*run_id);
  return run;
}

}  // namespace kestrun::app
