#include "app/main/run_headless.h"

#include "app/main/prepared_run.h"
#include "core/compare/run_verify.h"
#include "core/jobs/job_store.h"

namespace kestrun::app {

namespace {

int run_headless_job(const std::string& name) {
  const auto run = prepare_run(JobStore::locate(), name);
  if (!run) return 2;
  const auto outcome = run_verify(run->job.source, run->job.backup, run->job.deep, run->run_folder, run->run_id,
                                  [](const DirRecord&, const Counts&) {});
  if (!outcome) return 2;
  return outcome->drift != 0 ? 1 : 0;
}

}  // namespace

// Every error ends as status 2 without a word: a scheduled run has nobody
// to show it to, and its run folder holds whatever the run got to write.
// Anything thrown is such an error too, never a crash or a false verdict.
int run_headless(const std::string& name) {
  try {
    return run_headless_job(name);
  } catch (...) {
    return 2;
  }
}

}  // namespace kestrun::app
